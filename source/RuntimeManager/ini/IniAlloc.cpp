// Heap seam of the INI reader: plain malloc/realloc/free behind a failure-injection counter
// and an optional byte count for the memory benchmark.
#include "ini/IniAlloc.h"

#include <cstdlib>
#include <malloc.h>

namespace {
std::int64_t gAllocCount = 0;
std::int64_t gAllocFailAt = 0;
bool gTrackBytes = false;
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;

// Counts one attempt and says whether the test hook wants it to fail.
bool ShouldFail() noexcept {
    ++gAllocCount;
    return gAllocFailAt != 0 && gAllocCount == gAllocFailAt;
}

std::size_t BlockBytes(void* block) noexcept {
    if (block == nullptr) {
        return 0;
    }
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void Track(std::size_t released, void* taken) noexcept {
    gLiveBytes = gLiveBytes - released + BlockBytes(taken);
    if (gLiveBytes > gPeakBytes) {
        gPeakBytes = gLiveBytes;
    }
}
} // namespace

void* IniMalloc(std::size_t size) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null; the reader never asks for 0 bytes, but keep null meaning failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (gTrackBytes) {
        Track(0, block);
    }
    return block;
}

void* IniRealloc(void* block, std::size_t size) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    const std::size_t before = gTrackBytes ? BlockBytes(block) : 0;
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (gTrackBytes && grown != nullptr) {
        Track(before, grown);
    }
    return grown;
}

void IniFree(void* block) noexcept {
    if (gTrackBytes) {
        Track(BlockBytes(block), nullptr);
    }
    std::free(block);
}

void IniAllocFailAt(std::int64_t failAt) noexcept {
    gAllocCount = 0;
    gAllocFailAt = failAt;
}

std::int64_t IniAllocCount() noexcept {
    return gAllocCount;
}

void IniAllocTrackBytes(bool on) noexcept {
    gTrackBytes = on;
    gLiveBytes = 0;
    gPeakBytes = 0;
}

std::size_t IniAllocPeakBytes() noexcept {
    return gPeakBytes;
}
