// Record blocks for the parser: carved front to back, counted, freed with their last record.
#include "ini/IniSlab.h"

#include "ini/IniAlloc.h"

#include <cstring>

namespace {
// Room of the first block and the most a block grows to.
constexpr uint32_t kFirstRoom = 256;
constexpr uint32_t kLargestRoom = 32 * 1024;
// Records hold pointers, sizes of at most 8 bytes, and text.
constexpr std::size_t kAlignment = alignof(void*);

static_assert(sizeof(IniSlab) % kAlignment == 0, "the room after the header stays aligned");
static_assert(kIniSlabLargestRecord <= kFirstRoom, "every carved record fits a new block");

constexpr std::size_t RoundUp(std::size_t bytes) noexcept {
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

char* RoomOf(IniSlab* slab) noexcept {
    return reinterpret_cast<char*>(slab + 1);
}

// A new block that the carver takes from; false, with the carver unchanged, when memory ran out.
bool StartBlock(IniSlabCarver* carver) noexcept {
    const uint32_t room = carver->nextSize == 0 ? kFirstRoom : carver->nextSize;
    auto* slab = static_cast<IniSlab*>(IniMalloc(sizeof(IniSlab) + room));
    if (slab == nullptr) {
        return false;
    }
    *slab = IniSlab{1, 0, room, 0};
    IniSlabCarverEnd(carver);
    carver->current = slab;
    carver->nextSize = room < kLargestRoom ? room * 2 : room;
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
