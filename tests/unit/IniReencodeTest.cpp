// A UTF-16 INI file saved again as ANSI: every line and line break kept, the mark dropped, and
// anything that is not plain ASCII text in UTF-16 left alone.
#include "predict/IniReencode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

// Turns UTF-16 bytes into ANSI text through AnsiFromUtf16 and compares the whole result for each
// case in a table. Utf16 builds the input by writing a byte order mark and pairing each character
// with a zero byte, after it for little-endian and before it for big-endian.
std::string Utf16(const std::string& text, bool littleEndian = true) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

struct ReencodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> ansi;
};

// An empty string and no value mean different things: a file holding only the mark converts to
// empty text, while an empty file has no mark and is refused. Literals with zero bytes inside need
// the s suffix, or they would end at the first zero.
const ReencodeCase kReencodeCases[] = {
    {"everyLineAndBreakKept", Utf16("; note\r\n[S]\r\nk = v \r\n\nlast"),
     "; note\r\n[S]\r\nk = v \r\n\nlast"},
    {"bigEndian", Utf16("[S]\r\nk=v\r\n", false), "[S]\r\nk=v\r\n"},
    {"onlyTheMark", "\xFF\xFE"s, ""},
    {"aNonAsciiCharacterHasNoSureAnsiForm", "\xFF\xFE[\0\xE9\0]\0"s, std::nullopt},
    {"aCharacterAbove255", "\xFF\xFEk\0=\0\x3A\x04"s, std::nullopt},
    {"anOddByteCount", "\xFF\xFEk\0="s, std::nullopt},
    {"noMarkIsNoUtf16File", "k\0=\0v\0"s, std::nullopt},
    {"ansiAlready", "[S]\r\nk=v\r\n", std::nullopt},
    {"utf8WithItsMark", "\xEF\xBB\xBF[S]\r\n", std::nullopt},
    {"empty", "", std::nullopt},
};

class IniReencode : public ::testing::TestWithParam<ReencodeCase> {};

TEST_P(IniReencode, savesUtf16AsciiTextAsAnsiOrNothing) {
    const ReencodeCase& c = GetParam();
    EXPECT_EQ(AnsiFromUtf16(c.bytes), c.ansi);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReencode, ::testing::ValuesIn(kReencodeCases),
                         [](const ::testing::TestParamInfo<ReencodeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
