// The one escaping of rtm's text output; rtm ini's dump is the same rule made stricter.
#include "output/TextEscape.h"

std::string Escaped(std::string_view text, Escaping escaping) {
    constexpr char kHex[] = "0123456789abcdef";
    const bool dump = escaping == Escaping::Dump;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' && dump) {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || (dump && byte > 0x7F)) {
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
            out += c;
        }
    }
    return out;
}
