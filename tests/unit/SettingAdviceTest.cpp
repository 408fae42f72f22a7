// Which backward-compatibility values rtm check warns about, and which byte-order marks it names.
#include "check/SettingAdvice.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The library's words; rtm passes its own table of them.
constexpr std::string_view kLibraryWords[] = {"f", "false", "no", "n", "0"};
constexpr NoWords kNoWords{kLibraryWords, 5};

struct ValueCase {
    const char* value; // as the INI reader stores it: trimmed, one pair of double quotes removed
    bool looksLikeNo;
};

const ValueCase kValueCases[] = {
    // Read as no by the library already: nothing to warn about.
    {"No", false},
    {"FALSE", false},
    {"n", false},
    {"0", false},
    // On to the library, no to a person.
    {"off", true},
    {"Disabled", true},
    {"none", true},
    {"No ; the old engines misbehave", true},
    {"false # comment", true},
    {"'no'", true},
    {"\"no\"", true}, // a second pair of quotes survives the reader's one
    {"00", true},
    {"0.0", true},
    // On, and meant as on or as something else.
    {"yes", false},
    {"1", false},
    {"on", false},
    {"10", false},
    {"nothing", false},
    {"", false},
};

TEST(SettingAdvice, warnsOfValuesThatReadAsNoButMeanOn) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LooksLikeNo(c.value, kNoWords), c.looksLikeNo);
    }
}

TEST(SettingAdvice, namesTheUnicodeMarksTheReaderRefuses) {
    using namespace std::string_view_literals;
    EXPECT_EQ(UnicodeMarkOf("\xFF\xFE[\0"sv), "UTF-16");
    EXPECT_EQ(UnicodeMarkOf("\xFE\xFF\0["sv), "UTF-16");
    EXPECT_EQ(UnicodeMarkOf("\xFF\xFE\0\0"sv), "UTF-32");
    EXPECT_EQ(UnicodeMarkOf("\0\0\xFE\xFF"sv), "UTF-32");
    EXPECT_EQ(UnicodeMarkOf("\xEF\xBB\xBF["sv), std::nullopt); // UTF-8 is read
    EXPECT_EQ(UnicodeMarkOf("[ZB"sv), std::nullopt);
    EXPECT_EQ(UnicodeMarkOf(""sv), std::nullopt);
}

} // namespace
