// INI document records, string helpers and name lookups.
#include "ini/IniDocument.h"

#include "ini/IniAlloc.h"

#include <cstring>

namespace {
// The folds of all bytes, so that the lookup scans compare without branching per letter.
struct FoldTable {
    unsigned char fold[256];
};

constexpr FoldTable MakeFoldTable() noexcept {
    FoldTable table{};
    for (int c = 0; c < 256; ++c) {
        table.fold[c] = IniFoldCase(static_cast<unsigned char>(c));
    }
    return table;
}

constexpr FoldTable kFold = MakeFoldTable();

// A record goes back to the slab it was carved from, or to the heap.
void FreeRecord(void* record, IniSlab* slab) noexcept {
    if (slab != nullptr) {
        IniSlabRelease(slab);
    } else {
        IniFree(record);
    }
}

bool AllSpace(const char* text) noexcept {
    return *IniSkipSpace(text) == '\0';
}

// Copies length bytes of text into a new terminated string.
char* DupRange(const char* text, std::size_t length) noexcept {
    auto* copy = static_cast<char*>(IniMalloc(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The lists hold record pointers (all object pointers are one size here), so their items are
// as large as a pointer.
constexpr int32_t kRecordPointerSize = static_cast<int32_t>(sizeof(void*));

// An item address may be unaligned, so the record pointer is read by copy.
template <typename Record> Record* RecordAt(const void* itemAddress) noexcept {
    Record* record = nullptr;
    std::memcpy(&record, itemAddress, kRecordPointerSize);
    return record;
}

// First position of the list whose record's name equals name, or 0. The records are read in
// place rather than through a comparator call per item, and most are told apart by their
// first byte: a name that does not begin with whitespace can only equal the probe when that
// byte folds to the probe's first non-whitespace byte (NUL for an all-whitespace probe).
template <typename Record> int32_t FindByName(const ItemList* list, const char* name) noexcept {
    const int32_t count = ListCount(list);
    if (count == 0) {
        return 0;
    }
    const unsigned char first = kFold.fold[static_cast<unsigned char>(*IniSkipSpace(name))];
    const auto* item = static_cast<const unsigned char*>(ListItemAt(list, 1));
    for (int32_t position = 1; position <= count; ++position, item += kRecordPointerSize) {
        const char* candidate = RecordAt<Record>(item)->name;
        if (candidate != nullptr) {
            const auto lead = static_cast<unsigned char>(*candidate);
            if (kFold.fold[lead] != first && !IniIsSpace(lead)) {
                continue;
            }
        }
        if (IniNamesEqual(name, candidate)) {
            return position;
        }
    }
    return 0;
}

// The index when the list has one that is in line with it and not given up, else the plain
// scan. hashOf gives the probe's hash, asked for only when the index is used.
template <typename Record, typename HashOf>
int32_t FindPosition(const ItemList* list, IniNameIndex* index, const char* name,
                     IniItemNameFn nameAt, HashOf hashOf) noexcept {
    if (index != nullptr && IniIndexSync(index, list, nameAt) != 0) {
        const int32_t position = IniIndexFind(index, list, name, hashOf(), nameAt);
        if (position != kIniIndexUnanswered) {
            return position;
        }
    }
    return FindByName<Record>(list, name);
}
} // namespace

bool IniNamesEqual(const char* a, const char* b) noexcept {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    a = IniSkipSpace(a);
    b = IniSkipSpace(b);
    // Names are most often written alike: the bytes that are the same need no folding.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    while (*a != '\0' && kFold.fold[static_cast<unsigned char>(*a)] ==
                             kFold.fold[static_cast<unsigned char>(*b)]) {
        ++a;
        ++b;
    }
    if (*a == '\0') {
        return AllSpace(b);
    }
    return *b == '\0' && AllSpace(a);
}

const char* IniSectionNameAt(const void* itemAddress) noexcept {
    return RecordAt<IniSection>(itemAddress)->name;
}

const char* IniKeyNameAt(const void* itemAddress) noexcept {
    return RecordAt<IniKey>(itemAddress)->name;
}

char* IniDupString(const char* text) noexcept {
    return text == nullptr ? nullptr : DupRange(text, std::strlen(text));
}

char* IniDupTrimmed(const char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const char* begin = IniSkipSpace(text);
    const char* end = begin + std::strlen(begin);
    while (end > begin && IniIsSpace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    return DupRange(begin, static_cast<std::size_t>(end - begin));
}

int32_t IniCompareNames(const char* a, const char* b) noexcept {
    a = IniSkipSpace(a);
    b = IniSkipSpace(b);
    if (a == nullptr) {
        return b == nullptr ? 0 : -1;
    }
    if (b == nullptr) {
        return 1;
    }
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const unsigned char ca = IniFoldCase(static_cast<unsigned char>(*a));
        const unsigned char cb = IniFoldCase(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (*a == '\0') {
        return AllSpace(b) ? 0 : -1;
    }
    return AllSpace(a) ? 0 : 1;
}

IniFile* IniCreate() noexcept {
    auto* doc = static_cast<IniFile*>(IniMalloc(sizeof(IniFile)));
    if (doc == nullptr) {
        return nullptr;
    }
    doc->currentSection = nullptr;
    doc->sectionIndex = nullptr;
    doc->sections = ListCreate(kRecordPointerSize);
    if (doc->sections == nullptr) {
        IniFree(doc);
        return nullptr;
    }
    return doc;
}

void IniDestroy(IniFile* doc) noexcept {
    if (doc == nullptr) {
        return;
    }
    const int32_t count = ListCount(doc->sections);
    for (int32_t position = 1; position <= count; ++position) {
        IniFreeSection(RecordAt<IniSection>(ListItemAt(doc->sections, position)));
    }
    ListDestroy(doc->sections);
    IniIndexDestroy(doc->sectionIndex);
    IniFree(doc);
}

IniSection* IniSectionCreate(const char* name) noexcept {
    auto* block = static_cast<IniSectionBlock*>(IniMalloc(kIniSectionRecordSize));
    if (block == nullptr) {
        return nullptr;
    }
    block->slab = nullptr;
    block->inlineParts = 0;
    IniSection* section = &block->section;
    section->keyIndex = nullptr;
    section->keys = ListCreate(kRecordPointerSize);
    section->name = section->keys == nullptr ? nullptr : IniDupTrimmed(name);
    if (section->name == nullptr) {
        ListDestroy(section->keys);
        IniFree(section);
        return nullptr;
    }
    return section;
}

IniKey* IniKeyCreate(const char* name, const char* value) noexcept {
    auto* block = static_cast<IniKeyBlock*>(IniMalloc(kIniKeyBlockHeader));
    if (block == nullptr) {
        return nullptr;
    }
    block->slab = nullptr;
    block->inlineParts = 0;
    IniKey* key = &block->key;
    key->name = IniDupTrimmed(name);
    key->value = key->name == nullptr ? nullptr : IniDupTrimmed(value);
    if (key->value == nullptr) {
        IniFree(key->name);
        IniFree(key);
        return nullptr;
    }
    IniStripQuotes(key);
    return key;
}

void IniStripQuotes(IniKey* key) noexcept {
    if (key == nullptr || key->value == nullptr) {
        return;
    }
    char* value = key->value;
    const std::size_t length = std::strlen(value);
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        std::memmove(value, value + 1, length - 2);
        value[length - 2] = '\0';
    }
}

void IniFreeKey(IniKey* key) noexcept {
    if (key == nullptr) {
        return;
    }
    IniKeySetName(key, nullptr);
    IniKeySetValue(key, nullptr);
    FreeRecord(key, IniKeyBlockOf(key)->slab);
}

void IniKeySetName(IniKey* key, char* name) noexcept {
    IniKeyBlock* block = IniKeyBlockOf(key);
    if ((block->inlineParts & kIniKeyNameInline) == 0) {
        IniFree(key->name);
    }
    key->name = name;
    block->inlineParts &= static_cast<uint8_t>(~(kIniKeyNameInline | kIniKeyPlainName));
}

void IniKeySetValue(IniKey* key, char* value) noexcept {
    IniKeyBlock* block = IniKeyBlockOf(key);
    if ((block->inlineParts & kIniKeyValueInline) == 0) {
        IniFree(key->value);
    }
    key->value = value;
    block->inlineParts &= static_cast<uint8_t>(~kIniKeyValueInline);
}

void IniFreeSection(IniSection* section) noexcept {
    if (section == nullptr) {
        return;
    }
    const int32_t count = ListCount(section->keys);
    for (int32_t position = 1; position <= count; ++position) {
        IniFreeKey(RecordAt<IniKey>(ListItemAt(section->keys, position)));
    }
    const uint8_t inlineParts = IniSectionBlockOf(section)->inlineParts;
    if ((inlineParts & kIniSectionKeysInline) != 0) {
        ListReleaseStorage(section->keys);
    } else {
        ListDestroy(section->keys);
    }
    IniIndexDestroy(section->keyIndex);
    if ((inlineParts & kIniSectionNameInline) == 0) {
        IniFree(section->name);
    }
    FreeRecord(section, IniSectionBlockOf(section)->slab);
}

namespace {
template <typename HashOf>
IniSection* FindSection(IniFile* doc, const char* name, HashOf hashOf) noexcept {
    if (doc == nullptr || name == nullptr) {
        return nullptr;
    }
    if (doc->currentSection != nullptr && IniNamesEqual(name, doc->currentSection->name)) {
        return doc->currentSection;
    }
    const int32_t position =
        FindPosition<IniSection>(doc->sections, doc->sectionIndex, name, IniSectionNameAt, hashOf);
    if (position == 0) {
        return nullptr;
    }
    doc->currentSection = RecordAt<IniSection>(ListItemAt(doc->sections, position));
    return doc->currentSection;
}
} // namespace

IniSection* IniFindSection(IniFile* doc, const char* name) noexcept {
    return FindSection(doc, name, [name] { return IniNameHash(name); });
}

IniSection* IniFindSectionHashed(IniFile* doc, const char* name, uint32_t hash) noexcept {
    return FindSection(doc, name, [hash] { return hash; });
}

IniKey* IniFindKey(const IniSection* section, const char* name) noexcept {
    if (section == nullptr || name == nullptr) {
        return nullptr;
    }
    const int32_t position = FindPosition<IniKey>(
        section->keys, section->keyIndex, name, IniKeyNameAt, [name] { return IniNameHash(name); });
    return position == 0 ? nullptr : RecordAt<IniKey>(ListItemAt(section->keys, position));
}

IniKey* IniFindKeyHashed(const IniSection* section, const char* name, uint32_t hash) noexcept {
    if (section == nullptr || name == nullptr) {
        return nullptr;
    }
    const int32_t position = FindPosition<IniKey>(section->keys, section->keyIndex, name,
                                                  IniKeyNameAt, [hash] { return hash; });
    return position == 0 ? nullptr : RecordAt<IniKey>(ListItemAt(section->keys, position));
}

int32_t IniKeyExists(IniFile* doc, const char* sectionName, const char* keyName) noexcept {
    return IniFindKey(IniFindSection(doc, sectionName), keyName) != nullptr ? 1 : 0;
}

int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    const char** outValue) noexcept {
    const IniKey* key = IniFindKey(IniFindSection(doc, sectionName), keyName);
    if (outValue != nullptr) {
        *outValue = key != nullptr ? key->value : nullptr;
    }
    return key != nullptr ? 1 : 0;
}

int32_t IniGetValue(IniFile* doc, const char* sectionName, const char* keyName,
                    char** outValue) noexcept {
    const char* value = nullptr;
    const int32_t found = IniGetValue(doc, sectionName, keyName, &value);
    if (outValue != nullptr) {
        *outValue = const_cast<char*>(value);
    }
    return found;
}
