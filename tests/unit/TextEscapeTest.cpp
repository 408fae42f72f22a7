// The one escaping of rtm's text output: control bytes shown as \xHH everywhere, and rtm ini's
// stricter dump that also names every byte outside printable ASCII.
#include "output/TextEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;  // Escaping::ControlBytes
    std::string dumped; // Escaping::Dump
};

const EscapeCase kEscapeCases[] = {
    {"plainTextStaysAsItIs", "C:\\Program Files\\App 1.0", "C:\\Program Files\\App 1.0",
     "C:\\\\Program Files\\\\App 1.0"},
    {"terminalEscapeIsShownNotSent", "a\x1b[31mb", "a\\x1b[31mb", "a\\x1b[31mb"},
    {"lineEndsAndTabsCannotBreakALine", "x\r\ny\tz", "x\\x0d\\x0ay\\x09z", "x\\x0d\\x0ay\\x09z"},
    {"nulAndDelAreControlBytes", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
    // The system's code page is text in a path; the dump names the bytes.
    {"bytesAboveAsciiStayInTextOutput", "caf\xe9", "caf\xe9", "caf\\xe9"},
    {"emptyStaysEmpty", "", "", ""},
};

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscape, showsControlBytesAsHexAndTheDumpEveryByteOutsidePrintableAscii) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(Escaped(c.text), c.shown);
    EXPECT_EQ(Escaped(c.text, Escaping::Dump), c.dumped);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
