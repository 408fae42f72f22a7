// The one place where the INI reader takes and returns heap memory, with hooks that let tests
// fail a chosen allocation to prove every out-of-memory path, and measure the reader's heap.
#pragma once

#include <cstddef>
#include <cstdint>

// The library's own definitions (IniAlloc.cpp) are plain malloc, realloc and free and keep no
// state. Test and benchmark programs link tests/unit/IniAllocHooks.cpp, which replaces these
// three with counting ones and defines the hooks below; the DLL and rtm have no hooks.
void* IniMalloc(std::size_t size) noexcept;
void* IniRealloc(void* block, std::size_t size) noexcept;
void IniFree(void* block) noexcept;

// Test hooks, per thread: they see and fail only the calling thread's allocations.
// Counting restarts at 0; the allocation numbered failAt (1-based, IniMalloc and IniRealloc
// alike) returns null; 0 fails nothing.
void IniAllocFailAt(std::int64_t failAt) noexcept;
// Allocations attempted on this thread since its last IniAllocFailAt call.
std::int64_t IniAllocCount() noexcept;

// Measuring hook: while on, the bytes of this thread's live blocks (as the heap sizes them)
// and their peak are kept; turning it on starts both at 0. Blocks taken before it was on must
// not be freed while it is on.
void IniAllocTrackBytes(bool on) noexcept;
std::size_t IniAllocPeakBytes() noexcept;
