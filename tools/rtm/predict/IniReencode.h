// A UTF-16 INI file saved again as ANSI text with every line kept: the one conversion that rtm
// check's view proves a fix with and rtm fix carries out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes of a UTF-16 file (its byte-order mark first, either byte order) as ANSI text: the
// mark dropped and each code unit one byte, line breaks and all. nullopt when the bytes are not
// such a file or a code unit is not ASCII, which may have no ANSI form, or another on another
// code page.
std::optional<std::string> AnsiFromUtf16(std::string_view bytes);
