// The path rules: which paths are full, which are plainly relative, which names stay one path
// component, and the INI file name derived from an executable's path.
#include "locator/PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    const char* path;
    bool fullyQualified;
    bool plainRelative;
};

constexpr PathCase kPathCases[] = {
    {"C:\\engines", true, false},
    {"c:/engines", true, false},
    {"Z:\\", true, false},
    {"\\\\server\\share\\engines", true, false},
    {"//server/share", true, false},
    {"engines", false, true},
    {".", false, true},
    {".\\engines", false, true},
    {"..\\engines", false, true},
    {"%VAR%\\engines", false, true},
    {"\"engines\"", false, true},
    {"C:engines", false, false},
    {"C:", false, false},
    {"\\engines", false, false},
    {"/engines", false, false},
    {"\\\\", false, false},
    {"\\\\\\share", false, false},
    {"1:\\engines", false, true},
    {"", false, false},
};

class PathRulesPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRulesPath, tellsFullAndPlainRelativePathsApart) {
    const PathCase& c = GetParam();
    EXPECT_EQ(IsFullyQualifiedPath(c.path), c.fullyQualified);
    EXPECT_EQ(IsPlainRelativePath(c.path), c.plainRelative);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathRulesPath, ::testing::ValuesIn(kPathCases));

struct ComponentCase {
    const char* name;
    bool single;
};

// Windows drops trailing dots and spaces when it opens a path, so "19.0." opens the folder
// 19.0, and "" or "." the folder above: such names name no file of their own.
constexpr ComponentCase kComponentCases[] = {
    {"21.0", true},       {"zbrt.dll", true}, {"..x", true},      {" 21.0", true},
    {"21.0.1", true},     {"..", false},      {"..\\x", false},   {"a/b", false},
    {"21.0\\..", false},  {"C:zbrt", false},  {"x:", false},      {"\\", false},
    {"/", false},         {"", false},        {".", false},       {"...", false},
    {"19.0.", false},     {"19.0 ", false},   {"19.0. .", false}, {"zbrt.dll.", false},
    {"zbrt.dll ", false},
};

class PathRulesComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(PathRulesComponent, acceptsOnlyNamesThatStayInTheirFolder) {
    EXPECT_EQ(IsSinglePathComponent(GetParam().name), GetParam().single) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, PathRulesComponent, ::testing::ValuesIn(kComponentCases));

struct DllPathCase {
    const char* value;
    DllPathForm form;
};

// A bare drive is taken (its candidate X:\zbrt.dll is a full path); a root-relative value
// belongs to the INI file's drive; only a value relative to a drive's working folder is not.
constexpr DllPathCase kDllPathCases[] = {
    {"C:\\engines", DllPathForm::Full},
    {"C:", DllPathForm::Full},
    {"z:", DllPathForm::Full},
    {"C:\\", DllPathForm::Full},
    {"\\\\server\\share", DllPathForm::Full},
    {"engines", DllPathForm::Relative},
    {".\\engines", DllPathForm::Relative},
    {"..\\engines", DllPathForm::Relative},
    {"\\engines", DllPathForm::RootRelative},
    {"/engines", DllPathForm::RootRelative},
    {"\\", DllPathForm::RootRelative},
    {"C:engines", DllPathForm::WorkingFolder},
    {"C:.", DllPathForm::WorkingFolder},
    {"\\\\", DllPathForm::WorkingFolder},
    {"\\\\\\share", DllPathForm::WorkingFolder},
    {"", DllPathForm::WorkingFolder},
};

class PathRulesDllPath : public ::testing::TestWithParam<DllPathCase> {};

TEST_P(PathRulesDllPath, tellsTheFormsOfADllPathValueApart) {
    EXPECT_EQ(DllPathFormOf(GetParam().value), GetParam().form) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, PathRulesDllPath, ::testing::ValuesIn(kDllPathCases));

TEST(PathRules, rootOfAFullPathIsItsDriveOrItsShare) {
    EXPECT_EQ(RootOf("C:\\app\\host.ini"), "C:");
    EXPECT_EQ(RootOf("d:/host.ini"), "d:");
    EXPECT_EQ(RootOf("\\\\server\\share\\app\\host.ini"), "\\\\server\\share");
    EXPECT_EQ(RootOf("//server/share/host.ini"), "//server/share");
    EXPECT_EQ(RootOf("\\\\server\\host.ini"), "") << "no share below the server";
    EXPECT_EQ(RootOf("\\app\\host.ini"), "");
    EXPECT_EQ(RootOf("C:host.ini"), "");
    EXPECT_EQ(RootOf("\\\\?\\UNC\\server\\share\\app\\host.ini"), "\\\\?\\UNC\\server\\share");
    EXPECT_EQ(RootOf("\\\\?\\unc\\server\\share\\host.ini"), "\\\\?\\unc\\server\\share");
    EXPECT_EQ(RootOf("\\\\?\\UNC\\server\\host.ini"), "") << "no share below the server";
    EXPECT_EQ(RootOf("\\\\?\\UNC\\\\share\\host.ini"), "") << "no server";
    EXPECT_EQ(RootOf("\\\\?\\C:\\app\\host.ini"), "\\\\?\\C:");
    EXPECT_EQ(RootOf("\\\\?\\UNCLE\\share\\host.ini"), "\\\\?\\UNCLE") << "a volume named UNCLE";
}

struct DriveCase {
    const char* iniPath;
    char drive;           // DriveLetterOf(iniPath)
    const char* onDriveC; // DriveRelativeFolder("c:engines", iniPath)
};

// X:engines is taken from the INI file's folder only when that file is on drive X.
constexpr DriveCase kDriveCases[] = {
    {"C:\\app\\host.ini", 'C', "engines"},
    {"c:/app/host.ini", 'c', "engines"},
    {"\\\\?\\C:\\app\\host.ini", 'C', "engines"},
    {"\\\\.\\C:\\app\\host.ini", 'C', "engines"},
    {"D:\\app\\host.ini", 'D', ""},
    {"\\\\?\\D:\\app\\host.ini", 'D', ""},
    {"\\\\server\\share\\host.ini", '\0', ""},
    {"\\\\?\\UNC\\server\\share\\host.ini", '\0', ""},
    {"C:host.ini", '\0', ""},
    {"\\app\\host.ini", '\0', ""},
    {"host.ini", '\0', ""},
};

class PathRulesDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(PathRulesDrive, driveRelativeValueBelongsOnlyToAnIniFileOnThatDrive) {
    const DriveCase& c = GetParam();
    EXPECT_EQ(DriveLetterOf(c.iniPath), c.drive) << c.iniPath;
    EXPECT_EQ(DriveRelativeFolder("c:engines", c.iniPath), c.onDriveC) << c.iniPath;
}

INSTANTIATE_TEST_SUITE_P(Paths, PathRulesDrive, ::testing::ValuesIn(kDriveCases));

TEST(PathRules, onlyADriveThenNoSeparatorIsADriveRelativeValue) {
    const char* ini = "C:\\app\\host.ini";
    EXPECT_EQ(DriveRelativeFolder("C:..\\shared", ini), "..\\shared");
    EXPECT_EQ(DriveRelativeFolder("C:.", ini), ".");
    EXPECT_EQ(DriveRelativeFolder("C:", ini), "") << "a bare drive is a full candidate";
    EXPECT_EQ(DriveRelativeFolder("C:\\engines", ini), "");
    EXPECT_EQ(DriveRelativeFolder("engines", ini), "");
    EXPECT_EQ(DriveRelativeFolder("\\engines", ini), "");
    EXPECT_EQ(DriveRelativeFolder("", ini), "");
}

TEST(PathRules, variablesNamedWithAnEqualsSignHoldWorkingFolders) {
    EXPECT_TRUE(NamesWorkingFolderVariable("%=Z:%\\sub"));
    EXPECT_TRUE(NamesWorkingFolderVariable("C:\\x\\%=C:%"));
    EXPECT_TRUE(NamesWorkingFolderVariable("%%=C:%"));
    EXPECT_TRUE(NamesWorkingFolderVariable("%=ExitCode%"));
    EXPECT_FALSE(NamesWorkingFolderVariable("%ProgramFiles%\\sub"));
    EXPECT_FALSE(NamesWorkingFolderVariable("C:\\a=b%\\c"));
    EXPECT_FALSE(NamesWorkingFolderVariable("C:\\100%=full"));
    EXPECT_TRUE(NamesWorkingFolderVariable("%=%"));
    EXPECT_TRUE(NamesWorkingFolderVariable("%ProgramFiles%%=C:%"));
    // Read in pairs: this '=' follows the closing '%' of ProgramFiles, so =x% is plain text.
    EXPECT_FALSE(NamesWorkingFolderVariable("%ProgramFiles%=x%"));
    EXPECT_TRUE(NamesWorkingFolderVariable("%ProgramFiles%=x%=C:%"));
    EXPECT_FALSE(NamesWorkingFolderVariable("%=C:"));
    EXPECT_FALSE(NamesWorkingFolderVariable(""));
}

struct IniCase {
    std::string executable;
    std::string ini;
};

class PathRulesIni : public ::testing::TestWithParam<IniCase> {};

TEST_P(PathRulesIni, replacesTheLastExtensionOfTheFileNameOnly) {
    EXPECT_EQ(IniPathBesideExecutable(GetParam().executable), GetParam().ini);
}

// A folder part of 256 characters and more is where a fixed 256-byte folder buffer gave up.
const std::string kLongFolder = "Z:\\" + std::string(252, 'd') + "\\";

INSTANTIATE_TEST_SUITE_P(
    Names, PathRulesIni,
    ::testing::Values(IniCase{"C:\\app\\host.exe", "C:\\app\\host.ini"},
                      IniCase{"C:\\app\\host.setup.exe", "C:\\app\\host.setup.ini"},
                      IniCase{"C:\\app\\hostprog", "C:\\app\\hostprog.ini"},
                      IniCase{"C:\\app.d\\hostprog", "C:\\app.d\\hostprog.ini"},
                      IniCase{"C:/app.d/host.exe", "C:/app.d/host.ini"},
                      IniCase{"\\\\server\\share\\host.exe", "\\\\server\\share\\host.ini"},
                      IniCase{kLongFolder + "h", kLongFolder + "h.ini"},
                      IniCase{kLongFolder + "h.e", kLongFolder + "h.ini"}, IniCase{"host.exe", ""},
                      IniCase{"app\\host.exe", ""}, IniCase{"\\app\\host.exe", ""},
                      IniCase{"", ""}));

TEST(PathRules, folderOfAPathEndsBeforeItsLastSeparator) {
    EXPECT_EQ(FolderOf("C:\\app\\host.ini"), "C:\\app");
    EXPECT_EQ(FolderOf("C:/app/sub/host.ini"), "C:/app/sub");
    EXPECT_EQ(FolderOf("host.ini"), "");
}

} // namespace
