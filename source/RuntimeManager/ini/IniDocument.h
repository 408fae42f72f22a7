// The INI document: sections holding keys, their constructors and destructors, the string
// helpers of the reader, and lookups by case-insensitive, whitespace-tolerant name.
#pragma once

#include "ini/IniNameIndex.h"
#include "ini/IniSlab.h"
#include "ini/ItemList.h"

#include <cstddef>
#include <cstdint>

struct IniKey {
    char* name;  // trimmed, owned
    char* value; // trimmed, one pair of surrounding double quotes removed, owned, never null
};

// Bits of IniKeyBlock::inlineParts.
constexpr uint8_t kIniKeyNameInline = 1;
constexpr uint8_t kIniKeyValueInline = 2;
// The name, as the block was made with it, is no continuation name: the joining of
// continuation keys passes over the key without reading its name. IniKeySetName clears it.
constexpr uint8_t kIniKeyPlainName = 4;

// The block that every key record lives in: the record, the slab it was carved from (null for
// a heap block of its own), then one byte that says which of name and value lie in the block's
// own text (the parser makes its keys so) rather than in blocks of their own, then that text.
// IniFreeKey frees only the latter; change name and value with IniKeySetName and
// IniKeySetValue.
struct IniKeyBlock {
    IniKey key;
    IniSlab* slab;
    uint8_t inlineParts;
    char text[1];
};

constexpr std::size_t kIniKeyBlockHeader = offsetof(IniKeyBlock, text);

inline IniKeyBlock* IniKeyBlockOf(IniKey* key) noexcept {
    return reinterpret_cast<IniKeyBlock*>(key); // the record is the block's first member
}

// The indexes are accelerators over the lists, made by the parser for long lists and brought
// in line with changes made through the List functions. A name changed in place while its
// record is in a list must be followed by IniIndexForget on that list's index.
struct IniSection {
    char* name;                       // trimmed, owned
    ItemList* keys;                   // IniKey pointers in order of first appearance, owned
    IniNameIndex* keyIndex = nullptr; // over keys, owned, or null: keys are then scanned
};

// Bits of IniSectionBlock::inlineParts.
constexpr uint8_t kIniSectionNameInline = 1;
constexpr uint8_t kIniSectionKeysInline = 2;

// Keys a section made by the parser holds before its list needs a block of its own.
constexpr int32_t kIniSectionKeyRoom = 4;

// The block that every section record lives in: the record, then one byte that says which of
// name and keys list lie in the block itself (the parser makes its sections so: one
// allocation for the record, its list handle, room for its first keys and its name) rather
// than in blocks of their own. IniSectionCreate allocates only the record and that byte.
struct IniSectionBlock {
    IniSection section;
    IniSlab* slab; // carved from, or null for a heap block of its own
    uint8_t inlineParts;
    ItemList keyList;
    ItemListStorage keyStorage;
    unsigned char keyRoom[kIniSectionKeyRoom * sizeof(void*)]; // the items follow the header
    char text[1];
};

static_assert(offsetof(IniSectionBlock, keyRoom) ==
                  offsetof(IniSectionBlock, keyStorage) + sizeof(ItemListStorage),
              "a list's items follow its storage header directly");

constexpr std::size_t kIniSectionRecordSize = offsetof(IniSectionBlock, keyList);
constexpr std::size_t kIniSectionBlockHeader = offsetof(IniSectionBlock, text);

inline IniSectionBlock* IniSectionBlockOf(IniSection* section) noexcept {
    return reinterpret_cast<IniSectionBlock*>(section); // the record is the first member
}

struct IniFile {
    ItemList* sections;         // IniSection pointers in order of first appearance, owned
    IniSection* currentSection; // borrowed: the section IniFindSection found last, or null
    IniNameIndex* sectionIndex = nullptr; // over sections, owned, or null
};

// Whitespace as isspace of the "C" locale; only ASCII letters fold.
constexpr bool IniIsSpace(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr unsigned char IniFoldCase(unsigned char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Inline: the parser skips whitespace several times on every line.
inline const char* IniSkipSpace(const char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    while (IniIsSpace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    return text;
}

inline char* IniSkipSpace(char* text) noexcept {
    return const_cast<char*>(IniSkipSpace(static_cast<const char*>(text)));
}
char* IniDupString(const char* text) noexcept;
char* IniDupTrimmed(const char* text) noexcept;
// -1, 0 or 1; ignores leading whitespace, trailing whitespace and ASCII letter case.
int32_t IniCompareNames(const char* a, const char* b) noexcept;
// IniCompareNames(a, b) == 0, without the ordering that lookups never use.
bool IniNamesEqual(const char* a, const char* b) noexcept;

IniFile* IniCreate() noexcept;
void IniDestroy(IniFile* doc) noexcept;
IniSection* IniSectionCreate(const char* name) noexcept;
IniKey* IniKeyCreate(const char* name, const char* value) noexcept;
void IniStripQuotes(IniKey* key) noexcept;
void IniFreeKey(IniKey* key) noexcept;
void IniFreeSection(IniSection* section) noexcept;
// Free the key's old name or value (unless it lies in the record's block) and store the given
// one, which the key then owns.
void IniKeySetName(IniKey* key, char* name) noexcept;
void IniKeySetValue(IniKey* key, char* value) noexcept;

// The names of the records whose pointers are stored at an item address of a sections list
// or of a keys list.
const char* IniSectionNameAt(const void* itemAddress) noexcept;
const char* IniKeyNameAt(const void* itemAddress) noexcept;

IniSection* IniFindSection(IniFile* doc, const char* name) noexcept;
// IniFindSection for a caller that has IniNameHash(name) already.
IniSection* IniFindSectionHashed(IniFile* doc, const char* name, uint32_t hash) noexcept;
IniKey* IniFindKey(const IniSection* section, const char* name) noexcept;
// IniFindKey for a caller that has IniNameHash(name) already.
IniKey* IniFindKeyHashed(const IniSection* section, const char* name, uint32_t hash) noexcept;
int32_t IniKeyExists(IniFile* doc, const char* sectionName, const char* keyName) noexcept;
// On success *outValue borrows the key's value until the document is destroyed.
int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    const char** outValue) noexcept;
int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    char** outValue) noexcept;
