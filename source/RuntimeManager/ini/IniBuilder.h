// How the parser adds to a document at a cost that does not grow with the document: lists that
// grow geometrically, a name index beside every list longer than a few items, and sections and
// keys made in one block each with their name (and a key with its value).
#pragma once

#include "ini/IniDocument.h"
#include "ini/IniSlab.h"

#include <cstddef>
#include <cstdint>

// Lists of up to this many items have no index: scanning them is as quick.
constexpr int32_t kIniIndexFrom = 8;

// Whether appending to a list with this index (or none) uses the new name's hash: short lists
// have no index and take any hash, so the parser need not make one for them.
inline bool IniAppendNeedsHash(const ItemList* list, const IniNameIndex* index) noexcept {
    return index != nullptr || ListCount(list) >= kIniIndexFrom;
}

// Append to doc->sections or section->keys and keep the list's index in line; 1, or 0 when
// memory ran out, with the record not added. hash is IniNameHash of the record's name.
int32_t IniAppendSection(IniFile* doc, IniSection* section, uint32_t hash) noexcept;
int32_t IniAppendKey(IniSection* section, IniKey* key, uint32_t hash) noexcept;

// A section whose name (trimmed already), keys list and room for its first keys lie in the
// record's own block; null when memory runs out.
// With a carver, the block is carved from its slab (see IniSlab.h) unless it is large.
IniSection* IniMakeSection(const char* name, std::size_t nameLength,
                           IniSlabCarver* carver = nullptr) noexcept;

// A key whose name and value (both trimmed already; the value loses one pair of surrounding
// double quotes) lie in the record's own block; null when memory runs out.
IniKey* IniMakeKey(const char* name, std::size_t nameLength, const char* value,
                   std::size_t valueLength, IniSlabCarver* carver = nullptr) noexcept;

// Gives the key a copy of value (trimmed already; it loses one pair of surrounding double
// quotes); 0 when memory ran out, with the key unchanged.
int32_t IniReplaceValue(IniKey* key, const char* value, std::size_t valueLength) noexcept;
