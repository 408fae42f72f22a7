// Size-bounded string copy and append that build every path of the locator in fixed buffers.
// Both always leave `dst` terminated within `size` bytes and return `dst`, so calls can chain.
#pragma once

#include <cstddef>

// Copies `src` into `dst`, cut to size - 1 characters. With size 0 nothing is written.
char* BoundedCopy(char* dst, std::size_t size, const char* src) noexcept;

// Appends `src` to the text in `dst`. The text already there is first cut to size - 1
// characters (it may fill the buffer without a terminator), and the whole result is cut to
// size - 1 characters. With size 0 nothing is written.
char* BoundedAppend(char* dst, std::size_t size, const char* src) noexcept;
