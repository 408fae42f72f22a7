// The version table and compatibility map: conversions both ways and the rows the walk uses.
#include "RTECompatibilityMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> RowAsStrings(const char* version) {
    std::vector<std::string> versions;
    const CompatibilityEntry* row = FindCompatibilityRow(VersionStringToCode(version));
    for (uint32_t i = 0; row != nullptr && i < row->compatibleCount; ++i) {
        versions.emplace_back(VersionCodeToString(row->compatibleCodes[i]));
    }
    return versions;
}

TEST(VersionTable, convertsEveryKnownVersionBothWays) {
    const std::vector<std::pair<std::string, uint32_t>> known = {{"16.0", 20160}, {"17.0", 20170},
                                                                 {"18.0", 20180}, {"19.0", 20190},
                                                                 {"20.0", 20200}, {"21.0", 20210}};
    for (const auto& [text, code] : known) {
        EXPECT_EQ(VersionStringToCode(text.c_str()), code) << text;
        EXPECT_EQ(VersionCodeToString(code), text) << code;
    }
}

TEST(VersionTable, unknownStringsHaveNoCode) {
    for (const char* text : {"22.0", "15.0", "21", "21.00", "21.0 ", " 21.0", "", "21,0"}) {
        EXPECT_EQ(VersionStringToCode(text), kNoVersionCode) << '"' << text << '"';
    }
    EXPECT_EQ(VersionStringToCode(nullptr), kNoVersionCode);
}

TEST(VersionTable, unknownCodesGiveAConstantEmptyString) {
    for (uint32_t code : {20220u, 20150u, 0u, kNoVersionCode}) {
        const char* text = VersionCodeToString(code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
}

TEST(CompatibilityMap, listsNewerVersionsFirstAndTheRequestedOneLast) {
    EXPECT_EQ(RowAsStrings("16.0"), (std::vector<std::string>{"16.0"}));
    EXPECT_EQ(RowAsStrings("17.0"),
              (std::vector<std::string>{"21.0", "20.0", "19.0", "18.0", "17.0"}));
    EXPECT_EQ(RowAsStrings("18.0"), (std::vector<std::string>{"21.0", "20.0", "19.0", "18.0"}));
    EXPECT_EQ(RowAsStrings("19.0"), (std::vector<std::string>{"21.0", "20.0", "19.0"}));
    EXPECT_EQ(RowAsStrings("20.0"), (std::vector<std::string>{"21.0", "20.0"}));
    EXPECT_EQ(RowAsStrings("21.0"), (std::vector<std::string>{"21.0"}));
}

TEST(CompatibilityMap, versionsWithoutACodeHaveNoRow) {
    EXPECT_EQ(FindCompatibilityRow(kNoVersionCode), nullptr);
    EXPECT_EQ(FindCompatibilityRow(VersionStringToCode("15.0")), nullptr);
    EXPECT_EQ(FindCompatibilityRow(20220), nullptr);
}

} // namespace
