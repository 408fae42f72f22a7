// Reading a backward-compatibility value the way a person meant it, to warn where the library
// reads it otherwise; and the byte-order marks that make the library's INI reader refuse a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// "UTF-16" or "UTF-32" when `firstBytes` (the file's first bytes, up to four) begin with a
// byte-order mark of that encoding; nullopt otherwise.
std::optional<std::string> UnicodeMarkOf(std::string_view firstBytes);

// The words that switch the setting off, compared after ASCII lower-casing.
struct NoWords {
    const std::string_view* words;
    std::size_t count;
};

// True when `value`, as the library stores it, means on to the library but reads as "no" to a
// person: a word such as off or disabled, a zero written another way, or one of `libraryWords`
// carrying a comment or extra quotes.
bool LooksLikeNo(std::string_view value, NoWords libraryWords);
