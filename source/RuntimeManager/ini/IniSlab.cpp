// Record blocks for the parser: carved front to back, counted, freed with their last record.
#include "ini/IniSlab.h"

#include "ini/IniAlloc.h"

namespace {
// A parse's first blocks are small, so that a small file leaves little room unused in its
// last block; once that many are full, blocks are larger, so that a large file takes one
// allocation per few dozen records and its last block still wastes little beside the file.
constexpr uint32_t kSmallRoom = 512;
constexpr uint32_t kSmallBlocks = 8;
constexpr uint32_t kLargeRoom = 4 * 1024;
// Records hold pointers, sizes of at most 8 bytes, and text.
constexpr std::size_t kAlignment = alignof(void*);

static_assert(sizeof(IniSlab) % kAlignment == 0, "the room after the header stays aligned");
static_assert(kIniSlabLargestRecord <= kSmallRoom, "every carved record fits a new block");

constexpr std::size_t RoundUp(std::size_t bytes) noexcept {
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

char* RoomOf(IniSlab* slab) noexcept {
    return reinterpret_cast<char*>(slab + 1);
}

// A new block that the carver takes from; false, with the carver unchanged, when memory ran out.
bool StartBlock(IniSlabCarver* carver) noexcept {
    const uint32_t room = carver->blocks < kSmallBlocks ? kSmallRoom : kLargeRoom;
    auto* slab = static_cast<IniSlab*>(IniMalloc(sizeof(IniSlab) + room));
    if (slab == nullptr) {
        return false;
    }
    *slab = IniSlab{1, 0, room, 0};
    IniSlabCarverEnd(carver);
    carver->current = slab;
    ++carver->blocks;
    return true;
}
} // namespace

void* IniSlabCarve(IniSlabCarver* carver, std::size_t bytes, IniSlab** outSlab) noexcept {
    *outSlab = nullptr;
    if (carver == nullptr || bytes > kIniSlabLargestRecord) {
        return IniMalloc(bytes);
    }
    const std::size_t needed = RoundUp(bytes);
    IniSlab* slab = carver->current;
    if ((slab == nullptr || slab->size - slab->used < needed) && !StartBlock(carver)) {
        return nullptr;
    }
    slab = carver->current;
    char* room = RoomOf(slab) + slab->used;
    slab->used += static_cast<uint32_t>(needed);
    ++slab->live;
    *outSlab = slab;
    return room;
}

void IniSlabRelease(IniSlab* slab) noexcept {
    if (slab != nullptr && --slab->live == 0) {
        IniFree(slab);
    }
}

void IniSlabCarverEnd(IniSlabCarver* carver) noexcept {
    IniSlabRelease(carver->current);
    carver->current = nullptr;
}
