// Document building for the parser: amortised list growth, index upkeep and one-block keys.
#include "ini/IniBuilder.h"

#include "ini/IniAlloc.h"
#include "ini/IniContinuation.h"

#include <cstring>
#include <limits>

namespace {
// The room a parsed section's block has for its first keys.
constexpr int32_t kFirstCapacity = kIniSectionKeyRoom;

// Room for one more item, growing a full storage by half: amortised constant cost per item,
// with less room unused at the end than doubling leaves.
int32_t GrowForOneMore(ItemList* list) noexcept {
    const ItemListStorage* storage = list->storage;
    if (storage->count < storage->capacity) {
        return 1;
    }
    // ListReserve refuses a block past int32; stop growing just below that.
    const int64_t limit =
        (int64_t{std::numeric_limits<int32_t>::max()} - int64_t{sizeof(ItemListStorage)}) /
        (storage->itemSize > 0 ? storage->itemSize : 1);
    int64_t capacity = kFirstCapacity;
    if (storage->capacity >= kFirstCapacity) {
        capacity = static_cast<int64_t>(storage->capacity) * 3 / 2;
    }
    if (capacity > limit) {
        capacity = limit;
    }
    return capacity > storage->capacity && ListReserve(list, static_cast<int32_t>(capacity));
}

// Everything that can fail comes before the append, so that a failure leaves no trace.
int32_t AppendIndexed(ItemList* list, IniNameIndex** index, void* record, uint32_t hash,
                      IniItemNameFn nameAt) noexcept {
    const int32_t count = ListCount(list);
    if (*index == nullptr && count >= kIniIndexFrom) {
        *index = IniIndexCreate();
        if (*index == nullptr) {
            return 0;
        }
    }
    if (*index != nullptr &&
        (IniIndexSync(*index, list, nameAt) == 0 || IniIndexReserve(*index, count + 1) == 0)) {
        return 0;
    }
    if (GrowForOneMore(list) == 0 || ListAppend(list, &record) == 0) {
        return 0;
    }
    if (*index != nullptr) {
        IniIndexAdd(*index, hash);
    }
    return 1;
}

// The stored length of a trimmed value: without one pair of surrounding double quotes.
const char* Unquote(const char* value, std::size_t* length) noexcept {
    if (*length >= 2 && value[0] == '"' && value[*length - 1] == '"') {
        *length -= 2;
        return value + 1;
    }
    return value;
}

char* CopyTerminated(char* out, const char* text, std::size_t length) noexcept {
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}
} // namespace

int32_t IniAppendSection(IniFile* doc, IniSection* section, uint32_t hash) noexcept {
    return AppendIndexed(doc->sections, &doc->sectionIndex, section, hash, IniSectionNameAt);
}

int32_t IniAppendKey(IniSection* section, IniKey* key, uint32_t hash) noexcept {
    return AppendIndexed(section->keys, &section->keyIndex, key, hash, IniKeyNameAt);
}

IniSection* IniMakeSection(const char* name, std::size_t nameLength,
                           IniSlabCarver* carver) noexcept {
    if (nameLength > std::numeric_limits<std::size_t>::max() / 2) {
        return nullptr;
    }
    IniSlab* slab = nullptr;
    auto* block = static_cast<IniSectionBlock*>(
        IniSlabCarve(carver, kIniSectionBlockHeader + nameLength + 1, &slab));
    if (block == nullptr) {
        return nullptr;
    }
    block->slab = slab;
    // The list holds key pointers, all object pointers being one size here.
    ListInitInRoom(&block->keyList, &block->keyStorage, static_cast<int32_t>(sizeof(void*)),
                   kIniSectionKeyRoom);
    block->section.keys = &block->keyList;
    block->section.keyIndex = nullptr;
    block->section.name = CopyTerminated(block->text, name, nameLength);
    block->inlineParts = kIniSectionNameInline | kIniSectionKeysInline;
    return &block->section;
}

IniKey* IniMakeKey(const char* name, std::size_t nameLength, const char* value,
                   std::size_t valueLength, IniSlabCarver* carver) noexcept {
    value = Unquote(value, &valueLength);
    if (nameLength > std::numeric_limits<std::size_t>::max() / 4 ||
        valueLength > std::numeric_limits<std::size_t>::max() / 4) {
        return nullptr;
    }
    IniSlab* slab = nullptr;
    auto* block = static_cast<IniKeyBlock*>(
        IniSlabCarve(carver, kIniKeyBlockHeader + nameLength + valueLength + 2, &slab));
    if (block == nullptr) {
        return nullptr;
    }
    block->slab = slab;
    char* text = reinterpret_cast<char*>(block) + kIniKeyBlockHeader;
    block->key.name = CopyTerminated(text, name, nameLength);
    block->key.value = CopyTerminated(text + nameLength + 1, value, valueLength);
    block->inlineParts = kIniKeyNameInline | kIniKeyValueInline;
    if (!IniMayBeContinuationName(name, nameLength)) {
        block->inlineParts |= kIniKeyPlainName;
    }
    return &block->key;
}

int32_t IniReplaceValue(IniKey* key, const char* value, std::size_t valueLength) noexcept {
    value = Unquote(value, &valueLength);
    auto* copy = static_cast<char*>(IniMalloc(valueLength + 1));
    if (copy == nullptr) {
        return 0;
    }
    IniKeySetValue(key, CopyTerminated(copy, value, valueLength));
    return 1;
}
