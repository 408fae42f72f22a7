// rtm fix's INI edits: only the key's line changes, the line the reader reads, and every other
// byte stays as it was.
#include "fix/IniEdit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct EditCase {
    const char* name;
    std::string before;
    std::optional<std::string> value;
    IniReads reads;
    std::string after;
};

const EditCase kEditCases[] = {
    {"replacesTheLineKeepingItsEnding", "; note\r\n[S]\r\nK = old\r\nother=1\r\n", "new",
     IniReads::FirstOfRepeated, "; note\r\n[S]\r\nK=new\r\nother=1\r\n"},
    {"theLibraryReadsTheLastOfARepeatedKey", "[S]\r\nk=1\r\nk=2\r\n", "No",
     IniReads::LastOfRepeated, "[S]\r\nk=1\r\nK=No\r\n"},
    {"windowsReadsTheFirst", "[S]\r\nk=1\r\nk=2\r\n", "No", IniReads::FirstOfRepeated,
     "[S]\r\nK=No\r\nk=2\r\n"},
    {"aRepeatedSectionCounts", "[S]\r\n[T]\r\nk=1\r\n[s]\r\nk=2\r\n", "3", IniReads::LastOfRepeated,
     "[S]\r\n[T]\r\nk=1\r\n[s]\r\nK=3\r\n"},
    {"addedAtTheEndOfTheSection", "[S]\r\na=1\r\n[T]\r\nb=2", "v", IniReads::FirstOfRepeated,
     "[S]\r\na=1\r\nK=v\r\n[T]\r\nb=2"},
    {"aNewSectionAtTheEndOfTheFile", "[T]\nb=2", "v", IniReads::FirstOfRepeated,
     "[T]\nb=2\n[S]\nK=v\n"},
    {"aNewFile", "", "v", IniReads::FirstOfRepeated, "[S]\r\nK=v\r\n"},
    {"removingTakesEveryLineOfTheKey", "[S]\r\nk=1\r\nx=0\r\nK=2\r\n[T]\r\nk=3\r\n", std::nullopt,
     IniReads::LastOfRepeated, "[S]\r\nx=0\r\n[T]\r\nk=3\r\n"},
    {"commentsAreNotKeys", "[S]\r\n;K=1\r\n", std::nullopt, IniReads::FirstOfRepeated,
     "[S]\r\n;K=1\r\n"},
    {"aLastLineWithoutEnding", "[S]\r\nK=1", "2", IniReads::FirstOfRepeated, "[S]\r\nK=2"},
};

class IniEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, changesOnlyTheKeysLine) {
    const EditCase& c = GetParam();
    EXPECT_EQ(EditIniKey(c.before, "S", "K", c.value, c.reads), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniEdit, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
