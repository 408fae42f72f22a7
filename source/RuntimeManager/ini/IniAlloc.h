// The one place where the INI reader takes and returns heap memory, with a hook that lets
// tests fail a chosen allocation to prove every out-of-memory path.
#pragma once

#include <cstddef>
#include <cstdint>

void* IniMalloc(std::size_t size) noexcept;
void* IniRealloc(void* block, std::size_t size) noexcept;
void IniFree(void* block) noexcept;

// Test hook: counting restarts at 0; the allocation numbered failAt (1-based, IniMalloc and
// IniRealloc alike) returns null; 0 fails nothing. Not thread-safe, like the reader itself.
void IniAllocFailAt(std::int64_t failAt) noexcept;
// Allocations attempted since the last IniAllocFailAt call.
std::int64_t IniAllocCount() noexcept;

// Measuring hook: while on, the bytes of the live blocks (as the heap sizes them) and their
// peak are kept; turning it on starts both at 0. Blocks taken before it was on must not be
// freed while it is on.
void IniAllocTrackBytes(bool on) noexcept;
std::size_t IniAllocPeakBytes() noexcept;
