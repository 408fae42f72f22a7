// Heap seam of the INI reader as the library ships it: plain malloc, realloc and free, with no
// state, so that concurrent readings share nothing here.
#include "ini/IniAlloc.h"

#include <cstdlib>

// Only these three are defined here: a test program that links IniAllocHooks.cpp defines them
// itself, and the linker then never takes this file's object from the library.
void* IniMalloc(std::size_t size) noexcept {
    // malloc(0) may return null; the reader never asks for 0 bytes, but keep null meaning failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* IniRealloc(void* block, std::size_t size) noexcept {
    return std::realloc(block, size == 0 ? 1 : size);
}

void IniFree(void* block) noexcept {
    std::free(block);
}
