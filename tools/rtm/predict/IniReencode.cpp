// Only ASCII is converted, so the result is the same on every ANSI code page.
#include "predict/IniReencode.h"

std::optional<std::string> AnsiFromUtf16(std::string_view bytes) {
    const bool littleEndian = bytes.substr(0, 2) == "\xFF\xFE";
    if (bytes.size() % 2 != 0 || (!littleEndian && bytes.substr(0, 2) != "\xFE\xFF")) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(bytes.size() / 2 - 1);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
        if (high != 0 || low >= 0x80) {
            return std::nullopt;
        }
        text += static_cast<char>(low);
    }
    return text;
}
