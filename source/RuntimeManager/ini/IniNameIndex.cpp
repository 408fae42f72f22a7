// Name index: open addressing with linear probing, at most three quarters full, so that a
// lookup looks at a few slots of one cache line or two whatever the list's length. The whole
// hash that a slot keeps tells nearly all other names apart without reading them.
#include "ini/IniNameIndex.h"

#include "ini/IniAlloc.h"
#include "ini/IniDocument.h"

#include <cstring>
#include <limits>
#include <x86intrin.h>

namespace {
uint32_t gHashMask = 0xFFFFFFFFU;

constexpr uint32_t kFirstSlotCount = 32;

struct HashKey {
    uint64_t k0;
    uint64_t k1;
};

// SplitMix64's step: turns a seed of a few varying bits into well-spread words.
uint64_t SplitMix(uint64_t* state) noexcept {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// From what differs between processes without asking the system for anything: the time-stamp
// counter, and where the stack and this code lie once the address space is laid out at random.
HashKey MakeHashKey() noexcept {
    int onStack = 0;
    uint64_t state = __rdtsc();
    state ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&onStack)) * 0x9E3779B97F4A7C15ULL;
    state ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&gHashMask)) << 17;
    const uint64_t k0 = SplitMix(&state);
    return {k0, SplitMix(&state)};
}

// Made once, when the module is initialised, and never changed, so every table of the process
// agrees with every probe. Not a function-local static: its thread-safe guard takes the thread
// library's allocations, which crash the process when they fail and outlive the call.
const HashKey gProcessHashKey = MakeHashKey();

const HashKey& ProcessHashKey() noexcept {
    return gProcessHashKey;
}

constexpr uint64_t Rotl(uint64_t x, int bits) noexcept {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    uint64_t v0;
    uint64_t v1;
    uint64_t v2;
    uint64_t v3;

    void round() noexcept {
        v0 += v1;
        v1 = Rotl(v1, 13) ^ v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotl(v1, 17) ^ v2;
        v2 = Rotl(v2, 32);
    }
    template <int Rounds> void absorb(uint64_t word) noexcept {
        v3 ^= word;
        for (int i = 0; i < Rounds; ++i) {
            round();
        }
        v0 ^= word;
    }
};

constexpr uint64_t kByteLows = 0x0101010101010101ULL;

// The eight bytes of a little-endian word with the ASCII lower-case letters among them folded
// to upper case, all at once: a byte below 0x80 whose low seven bits lie from 'a' to 'z' loses
// its 0x20 bit. No sum below carries out of its byte.
constexpr uint64_t FoldWord(uint64_t word) noexcept {
    const uint64_t low7 = word & (kByteLows * 0x7F);
    const uint64_t atLeastA = low7 + kByteLows * (0x80 - 'a');
    const uint64_t pastZ = low7 + kByteLows * (0x80 - 'z' - 1);
    const uint64_t letters = atLeastA & ~pastZ & ~word & (kByteLows * 0x80);
    return word ^ (letters >> 2);
}

// Every byte value folds as IniFoldCase folds it, in every place of a word, among neighbours
// that are all 0x00 or all 0xFF.
constexpr bool FoldWordFoldsEveryByte() noexcept {
    for (int pass = 0; pass < 2; ++pass) {
        const uint64_t background = pass == 0 ? 0 : ~uint64_t{0};
        for (int c = 0; c < 256; ++c) {
            for (int place = 0; place < 8; ++place) {
                const uint64_t mask = uint64_t{0xFF} << (8 * place);
                const uint64_t word = (background & ~mask) | (uint64_t(c) << (8 * place));
                const uint64_t folded =
                    (background & ~mask) |
                    (uint64_t{IniFoldCase(static_cast<unsigned char>(c))} << (8 * place));
                if (FoldWord(word) != folded) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(FoldWordFoldsEveryByte(), "the word fold is the byte fold");

// The words are read as the machine lays them out; the reader is built for x86 only, where
// that is little-endian, as SipHash reads its input.
uint64_t Load8(const char* bytes) noexcept {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

uint64_t Load4(const char* bytes) noexcept {
    uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// The last count bytes (0 to 7) of a name as a little-endian word with zeros above them, read
// without a byte-by-byte loop and without touching a byte outside [bytes, bytes + count): two
// reads that overlap where count is not a whole 4 or 2.
uint64_t LoadTail(const char* bytes, std::size_t count) noexcept {
    if (count >= 4) {
        return Load4(bytes) | (Load4(bytes + count - 4) << (8 * (count - 4)));
    }
    if (count == 0) {
        return 0;
    }
    const auto at = [bytes](std::size_t i) {
        return uint64_t{static_cast<unsigned char>(bytes[i])};
    };
    return at(0) | (at(count / 2) << (8 * (count / 2))) | (at(count - 1) << (8 * (count - 1)));
}

// SipHash over the case-folded bytes, read as little-endian words.
template <int CompressionRounds, int FinalRounds>
uint64_t FoldedSipHash(const HashKey& key, const char* bytes, std::size_t length) noexcept {
    SipState s{key.k0 ^ 0x736F6D6570736575ULL, key.k1 ^ 0x646F72616E646F6DULL,
               key.k0 ^ 0x6C7967656E657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = length - length % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        s.absorb<CompressionRounds>(FoldWord(Load8(bytes + i)));
    }
    const uint64_t last = FoldWord(LoadTail(bytes + whole, length - whole));
    s.absorb<CompressionRounds>(last | (uint64_t{length & 0xFF} << 56));
    s.v2 ^= 0xFF;
    for (int i = 0; i < FinalRounds; ++i) {
        s.round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint32_t SlotCount(const IniNameIndex* index) noexcept {
    return index->slots == nullptr ? 0 : index->mask + 1;
}

// Puts the entry into the first free slot from the one its hash picks; false, with nothing
// changed, when that lies more than kIniIndexLongestWalk slots further.
bool Place(IniIndexSlot* slots, uint32_t mask, uint32_t hash, int32_t position,
           uint32_t* longestWalk) noexcept {
    uint32_t at = hash & mask;
    uint32_t walked = 0;
    while (slots[at].position != 0) {
        if (++walked > kIniIndexLongestWalk) {
            return false;
        }
        at = (at + 1) & mask;
    }
    slots[at] = IniIndexSlot{hash, position};
    *longestWalk = walked > *longestWalk ? walked : *longestWalk;
    return true;
}

// The list is scanned from now on; the table's memory goes back at once.
void Abandon(IniNameIndex* index) noexcept {
    IniFree(index->slots);
    index->slots = nullptr;
    index->mask = 0;
    index->covered = 0;
    index->longestWalk = 0;
    index->abandoned = true;
}

// Moves every entry into a new table of slotCount slots. Names that compare equal share a
// hash and so one run of the old table, earliest first; reading the old table around from a
// free slot meets every run from its start, so they keep that order in the new table.
int32_t Rehash(IniNameIndex* index, uint32_t slotCount) noexcept {
    auto* slots = static_cast<IniIndexSlot*>(IniMalloc(sizeof(IniIndexSlot) * slotCount));
    if (slots == nullptr) {
        return 0;
    }
    std::memset(slots, 0, sizeof(IniIndexSlot) * slotCount);
    const uint32_t oldMask = index->mask;
    uint32_t start = 0;
    while (index->covered > 0 && index->slots[start].position != 0) {
        ++start; // the table is at most three quarters full, so a free slot comes
    }
    uint32_t longestWalk = 0;
    for (uint32_t step = 1; index->covered > 0 && step <= oldMask + 1; ++step) {
        const IniIndexSlot& slot = index->slots[(start + step) & oldMask];
        if (slot.position != 0 &&
            !Place(slots, slotCount - 1, slot.hash, slot.position, &longestWalk)) {
            IniFree(slots);
            Abandon(index);
            return 1;
        }
    }
    IniFree(index->slots);
    index->slots = slots;
    index->mask = slotCount - 1;
    index->longestWalk = longestWalk;
    return 1;
}

void Clear(IniNameIndex* index) noexcept {
    if (index->slots != nullptr) {
        std::memset(index->slots, 0, sizeof(IniIndexSlot) * SlotCount(index));
    }
    index->covered = 0;
    index->longestWalk = 0;
    index->abandoned = false;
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
    const uint64_t hash = FoldedSipHash<1, 3>(ProcessHashKey(), name, length);
    return static_cast<uint32_t>(hash ^ (hash >> 32)) & gHashMask;
}

uint64_t IniFoldedSipHash24(uint64_t k0, uint64_t k1, const char* bytes,
                            std::size_t length) noexcept {
    return FoldedSipHash<2, 4>(HashKey{k0, k1}, bytes, length);
}

IniNameIndex* IniIndexCreate() noexcept {
    auto* index = static_cast<IniNameIndex*>(IniMalloc(sizeof(IniNameIndex)));
    if (index != nullptr) {
        *index = IniNameIndex{nullptr, 0, 0, 0, 0, false};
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

int32_t IniIndexReserve(IniNameIndex* index, int32_t count) noexcept {
    if (count < 0 || count > std::numeric_limits<int32_t>::max() / 4) {
        return 0;
    }
    if (index->abandoned) {
        return 1;
    }
    uint32_t slotCount = SlotCount(index) == 0 ? kFirstSlotCount : SlotCount(index);
    while (uint64_t{slotCount} * 3 < uint64_t{static_cast<uint32_t>(count)} * 4) {
        slotCount *= 2;
    }
    return slotCount == SlotCount(index) ? 1 : Rehash(index, slotCount);
}

void IniIndexAdd(IniNameIndex* index, uint32_t hash) noexcept {
    if (index->abandoned) {
        return;
    }
    ++index->covered;
    if (!Place(index->slots, index->mask, hash, index->covered, &index->longestWalk)) {
        Abandon(index);
    }
}

int32_t IniIndexSync(IniNameIndex* index, const ItemList* list, IniItemNameFn nameAt) noexcept {
    const int32_t count = ListCount(list);
    if (index->removals != ListRemovals(list) || index->covered > count) {
        Clear(index);
        index->removals = ListRemovals(list);
    }
    if (index->abandoned || index->covered == count) {
        return 1;
    }
    if (IniIndexReserve(index, count) == 0) {
        return 0;
    }
    while (!index->abandoned && index->covered < count) {
        IniIndexAdd(index, IniNameHash(nameAt(ListItemAt(list, index->covered + 1))));
    }
    return 1;
}

int32_t IniIndexFind(const IniNameIndex* index, const ItemList* list, const char* name,
                     uint32_t hash, IniItemNameFn nameAt) noexcept {
    if (index->abandoned) {
        return kIniIndexUnanswered;
    }
    if (index->slots == nullptr) {
        return 0;
    }
    // Entries are placed in position order and never removed one by one, so of the names that
    // compare equal (one hash, one starting slot) the earliest lies first on the walk. No entry
    // lies further than longestWalk from its slot, which bounds a miss as well.
    const uint32_t mask = index->mask;
    uint32_t at = hash & mask;
    for (uint32_t walked = 0; walked <= index->longestWalk && index->slots[at].position != 0;
         ++walked) {
        const IniIndexSlot& slot = index->slots[at];
        if (slot.hash == hash && IniNamesEqual(name, nameAt(ListItemAt(list, slot.position)))) {
            return slot.position;
        }
        at = (at + 1) & mask;
    }
    return 0;
}

void IniIndexHashMask(uint32_t mask) noexcept {
    gHashMask = mask;
}
