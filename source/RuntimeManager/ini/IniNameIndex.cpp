// Name index: open addressing with linear probing, at most three quarters full, so that a
// lookup looks at a few slots of one cache line or two whatever the list's length. A slot is
// four bytes; the hash bits it keeps tell nearly all other names apart without reading them.
#include "ini/IniNameIndex.h"

#include "ini/IniAlloc.h"
#include "ini/IniDocument.h"

#include <cstring>
#include <limits>

namespace {
uint32_t gHashMask = 0xFFFFFFFFU;

constexpr uint32_t kFirstSlotCount = 32;

// Murmur3's finaliser: spreads the last bytes of names that differ only at their end (Key1,
// Key2, ...) over the low bits that pick a slot.
constexpr uint32_t Mix(uint32_t h) noexcept {
    h ^= h >> 16;
    h *= 0x85EBCA6BU;
    h ^= h >> 13;
    h *= 0xC2B2AE35U;
    h ^= h >> 16;
    return h;
}

uint32_t SlotCount(const IniNameIndex* index) noexcept {
    return index->slots == nullptr ? 0 : index->mask + 1;
}

void Place(uint32_t* slots, uint32_t mask, uint32_t hash, int32_t position) noexcept {
    uint32_t at = hash & mask;
    while (slots[at] != 0) {
        at = (at + 1) & mask;
    }
    slots[at] = (hash & ~mask) | static_cast<uint32_t>(position);
}

// Puts every covered position into a new table of slotCount slots. The slots keep only part
// of each hash, so the names are hashed again.
int32_t Rehash(IniNameIndex* index, const ItemList* list, IniItemNameFn nameAt,
               uint32_t slotCount) noexcept {
    auto* slots = static_cast<uint32_t*>(IniMalloc(sizeof(uint32_t) * slotCount));
    if (slots == nullptr) {
        return 0;
    }
    std::memset(slots, 0, sizeof(uint32_t) * slotCount);
    for (int32_t position = 1; position <= index->covered; ++position) {
        Place(slots, slotCount - 1, IniNameHash(nameAt(ListItemAt(list, position))), position);
    }
    IniFree(index->slots);
    index->slots = slots;
    index->mask = slotCount - 1;
    return 1;
}

void Clear(IniNameIndex* index) noexcept {
    if (index->slots != nullptr) {
        std::memset(index->slots, 0, sizeof(uint32_t) * SlotCount(index));
    }
    index->covered = 0;
}
} // namespace

uint32_t IniNameHash(const char* name) noexcept {
    if (name == nullptr) {
        return 0; // matches nothing: IniNamesEqual never takes a null name for a string
    }
    const char* begin = IniSkipSpace(name);
    const char* end = begin + std::strlen(begin);
    while (end > begin && IniIsSpace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    return IniNameHashTrimmed(begin, static_cast<std::size_t>(end - begin));
}

uint32_t IniNameHashTrimmed(const char* name, std::size_t length) noexcept {
    uint32_t h = 0x811C9DC5U; // FNV-1a over the folded bytes
    for (std::size_t i = 0; i < length; ++i) {
        h = (h ^ IniFoldCase(static_cast<unsigned char>(name[i]))) * 0x01000193U;
    }
    return Mix(h) & gHashMask;
}

IniNameIndex* IniIndexCreate() noexcept {
    auto* index = static_cast<IniNameIndex*>(IniMalloc(sizeof(IniNameIndex)));
    if (index != nullptr) {
        *index = IniNameIndex{nullptr, 0, 0, 0};
    }
    return index;
}

void IniIndexDestroy(IniNameIndex* index) noexcept {
    if (index != nullptr) {
        IniFree(index->slots);
        IniFree(index);
    }
}

void IniIndexForget(IniNameIndex* index) noexcept {
    if (index != nullptr) {
        Clear(index);
    }
}

int32_t IniIndexReserve(IniNameIndex* index, const ItemList* list, IniItemNameFn nameAt,
                        int32_t count) noexcept {
    if (count < 0 || count > std::numeric_limits<int32_t>::max() / 4) {
        return 0;
    }
    uint32_t slotCount = SlotCount(index) == 0 ? kFirstSlotCount : SlotCount(index);
    while (uint64_t{slotCount} * 3 < uint64_t{static_cast<uint32_t>(count)} * 4) {
        slotCount *= 2;
    }
    return slotCount == SlotCount(index) ? 1 : Rehash(index, list, nameAt, slotCount);
}

void IniIndexAdd(IniNameIndex* index, uint32_t hash) noexcept {
    ++index->covered;
    Place(index->slots, index->mask, hash, index->covered);
}

int32_t IniIndexSync(IniNameIndex* index, const ItemList* list, IniItemNameFn nameAt) noexcept {
    const int32_t count = ListCount(list);
    if (index->removals != ListRemovals(list) || index->covered > count) {
        Clear(index);
        index->removals = ListRemovals(list);
    }
    if (index->covered == count) {
        return 1;
    }
    if (IniIndexReserve(index, list, nameAt, count) == 0) {
        return 0;
    }
    while (index->covered < count) {
        IniIndexAdd(index, IniNameHash(nameAt(ListItemAt(list, index->covered + 1))));
    }
    return 1;
}

int32_t IniIndexFind(const IniNameIndex* index, const ItemList* list, const char* name,
                     uint32_t hash, IniItemNameFn nameAt) noexcept {
    if (index->slots == nullptr) {
        return 0;
    }
    // Names of one hash lie in one run of occupied slots; the earliest position that truly
    // compares equal is the answer, as a scan of the list from its start would find it.
    const uint32_t mask = index->mask;
    int32_t first = 0;
    for (uint32_t at = hash & mask; index->slots[at] != 0; at = (at + 1) & mask) {
        const uint32_t slot = index->slots[at];
        const auto position = static_cast<int32_t>(slot & mask);
        if ((slot & ~mask) == (hash & ~mask) && (first == 0 || position < first) &&
            IniNamesEqual(name, nameAt(ListItemAt(list, position)))) {
            first = position;
        }
    }
    return first;
}

void IniIndexHashMask(uint32_t mask) noexcept {
    gHashMask = mask;
}
