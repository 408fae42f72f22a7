// Heap seam of the INI reader: plain malloc/realloc/free behind a failure-injection counter.
#include "ini/IniAlloc.h"

#include <cstdlib>

namespace {
std::int64_t gAllocCount = 0;
std::int64_t gAllocFailAt = 0;

// Counts one attempt and says whether the test hook wants it to fail.
bool ShouldFail() noexcept {
    ++gAllocCount;
    return gAllocFailAt != 0 && gAllocCount == gAllocFailAt;
}
} // namespace

void* IniMalloc(std::size_t size) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null; the reader never asks for 0 bytes, but keep null meaning failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* IniRealloc(void* block, std::size_t size) noexcept {
    if (ShouldFail()) {
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

void IniFree(void* block) noexcept {
    std::free(block);
}

void IniAllocFailAt(std::int64_t failAt) noexcept {
    gAllocCount = 0;
    gAllocFailAt = failAt;
}

std::int64_t IniAllocCount() noexcept {
    return gAllocCount;
}
