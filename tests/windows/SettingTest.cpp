// The backward-compatibility setting read from INI files: on request and lazily from the host's
// own INI file on the first engine load.
#include "Scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

std::string SettingIni(const std::string& value) {
    return "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=" + value +
           "\r\n";
}

std::vector<std::string> SwitchLines(const HostRun& run) {
    return LinesStartingWith(run, "switch ");
}

// Each value is read from its own file in one host process; reading keeps no state of its own.
struct ValueCase {
    std::string value;
    int expected;
};

TEST(Setting, falseWordsInAnyCaseSwitchOffAndEverythingElseLeavesOn) {
    const std::vector<ValueCase> cases = {
        {"No", 0},       {"FALSE", 0},     {"n", 0},       {"F", 0},       {"0", 0},
        {"  no  ", 0},   {"\"no\"", 0},    {" \"F\" ", 0}, {"false", 0},   {"off", 1},
        {"disabled", 1}, {"none", 1},      {"00", 1},      {"0.0", 1},     {"nope", 1},
        {"yes", 1},      {"1", 1},         {"true", 1},    {"\" no\"", 1}, {"no way", 1},
        {"\"\"", 1},     {"\"\"no\"\"", 1}};
    Scenario scenario;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string name = "value" + std::to_string(i) + ".ini";
        scenario.file(name, SettingIni(cases[i].value));
        // Flip the switch first so that every read has to set it.
        arguments.insert(arguments.end(),
                         {"set", cases[i].expected ? "0" : "1", "setini", name, "switch"});
        expected.push_back("switch " + std::to_string(cases[i].expected));
    }
    HostRun run = scenario.run(arguments);
    ASSERT_EQ(SwitchLines(run).size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(SwitchLines(run)[i], expected[i]) << "value <" << cases[i].value << ">";
    }
}

TEST(Setting, missingFileSectionKeyOrValueMeansOn) {
    Scenario scenario;
    scenario.file("other-section.ini", "[Other]\r\nAllowLoadingBinariesInLatestCompatibleZB=no\r\n")
        .file("other-key.ini", "[ZBBackwardCompatibility]\r\nAllow=no\r\n")
        .file("no-value.ini", "[ZBBackwardCompatibility]\r\n"
                              "AllowLoadingBinariesInLatestCompatibleZB=   \r\n");
    HostRun run = scenario.run({"set",
                                "0",
                                "setini",
                                "missing.ini",
                                "switch",
                                "set",
                                "0",
                                "setini",
                                "other-section.ini",
                                "switch",
                                "set",
                                "0",
                                "setini",
                                "other-key.ini",
                                "switch",
                                "set",
                                "0",
                                "setini",
                                "no-value.ini",
                                "switch",
                                "set",
                                "0",
                                "setini",
                                "null",
                                "switch"});
    EXPECT_THAT(SwitchLines(run),
                ElementsAre("switch 1", "switch 1", "switch 1", "switch 1", "switch 1"));
}

TEST(Setting, sectionAndKeyNamesAreFoundInAnyLetterCase) {
    Scenario scenario;
    scenario.file("lower.ini",
                  "[zbbackwardcompatibility]\nallowloadingbinariesinlatestcompatiblezb = no\n");
    HostRun run = scenario.run({"setini", "lower.ini", "switch"});
    EXPECT_THAT(SwitchLines(run), ElementsAre("switch 0"));
}

TEST(Setting, settingFromFileForwardsTheValueLikeTheSetter) {
    Scenario scenario;
    scenario.engineHost("20.0").file("off.ini", SettingIni("n"));
    HostRun run = scenario.run({"setini", "off.ini"});
    EXPECT_THAT(run.lines,
                ElementsAre("setini off.ini", "forward 20.0 " + scenario.hostPath() + " 0"));
}

// The first loader call reads the host's INI file, named after the executable.
class LazySetting : public ::testing::TestWithParam<std::string> {};

TEST_P(LazySetting, firstLoaderCallReadsTheHostIniNamedAfterTheExecutable) {
    Scenario scenario;
    scenario.hostName(GetParam()).hostIni(SettingIni("No"));
    HostRun run = scenario.run({"switch", "exact", "zbrt.dll", "19.0", "0", "switch"});
    EXPECT_THAT(SwitchLines(run), ElementsAre("switch 1", "switch 0"));
}

INSTANTIATE_TEST_SUITE_P(HostNames, LazySetting,
                         ::testing::Values("host.exe", "host.setup.exe", "hostprog"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

// A host whose path is exactly 259 characters with a one-letter name "h": its folder part (256
// characters) is too long for a 256-byte folder buffer. The working folder holds ".ini", the
// file a split that gave up on the folder would name.
struct LongFolderCase {
    const char* name;
    bool hostIniSaysNo;
    bool workingFolderIniSaysNo;
    const char* expected;
};

void PrintTo(const LongFolderCase& c, std::ostream* out) {
    *out << c.name;
}

class LazySettingLongFolder : public ::testing::TestWithParam<LongFolderCase> {};

TEST_P(LazySettingLongFolder, readsTheIniBesideTheHostAndNeverOneInTheWorkingFolder) {
    const LongFolderCase& c = GetParam();
    MachineState machine;
    Scenario scenario;
    const std::size_t folderLength = 256 - scenario.folderPath().size();
    scenario.folder("cwd").workingFolder("cwd").hostName(std::string(folderLength, 'd') + "\\h");
    ASSERT_EQ(scenario.hostPath().size(), 259u);
    if (c.hostIniSaysNo) {
        scenario.hostIni(SettingIni("No"));
    }
    if (c.workingFolderIniSaysNo) {
        scenario.file("cwd\\.ini", SettingIni("No"));
    }
    HostRun run = scenario.run({"exact", "zbrt.dll", "19.0", "0", "switch"});
    EXPECT_THAT(SwitchLines(run), ElementsAre(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LazySettingLongFolder,
    ::testing::Values(LongFolderCase{"hostIni", true, false, "switch 0"},
                      LongFolderCase{"workingFolderIni", false, true, "switch 1"}),
    [](const ::testing::TestParamInfo<LongFolderCase>& info) { return info.param.name; });

// The INI file of a host whose path does not fit 260 bytes is never read, not even the one the
// path cut to 259 characters would name: the setting is on. (Wine starts no program from such a
// path, so the host has its loader entry report one.)
TEST(LazySetting, executablePathLongerThan260CharactersLeavesTheSettingOn) {
    MachineState machine;
    Scenario scenario;
    const std::size_t shown = MAX_PATH - 1 - (scenario.folderPath().size() + 1);
    scenario.file(std::string(shown, 'x') + ".ini", SettingIni("No"))
        .file(std::string(shown - 4, 'x') + ".ini", SettingIni("No"));
    HostRun run = scenario.run(
        {"longexe", std::string(300, 'x'), "exact", "zbrt.dll", "19.0", "0", "switch"});
    EXPECT_THAT(run.lines,
                ElementsAre("longexe 1", "exact zbrt.dll 19.0 0",
                            "result null err=1157 path=untouched version=-", "switch 1"));
}

// The host executable told the lazy setting hands a loader call to another thread and waits for
// it: the reading is over by then, so that call returns, with the setting read.
TEST(LazySetting, hostToldTheSettingMayWaitForALoaderCallOnAnotherThread) {
    MachineState machine;
    InstallEngine(MachineState::SharedRuntimeFolder("21.0") + "\\zbrt.dll", "21.0");
    Scenario scenario;
    scenario.hostProgram("waiting_host.exe").hostIni(SettingIni("no"));
    const std::string engine = MachineState::SharedRuntimeFolder("21.0") + "\\zbrt.dll";
    const HostRun run = scenario.run({"exact", "21.0"});
    EXPECT_THAT(LinesStartingWith(run, "told "),
                ElementsAre("told 0: the other thread's call returned " + engine + " err=0"));
    EXPECT_THAT(LinesStartingWith(run, "exact "),
                ElementsAre("exact returned " + engine + " err=0"));
}

TEST(LazySetting, runsOnlyOnTheFirstLoaderCall) {
    Scenario scenario;
    scenario.engineHost("20.0").hostIni(SettingIni("0"));
    HostRun run = scenario.run({"latest", "zbrt.dll", "19.0", "0", "setini", "missing.ini", "exact",
                                "zbrt.dll", "19.0", "0", "switch"});
    // One forward of 0 from the lazy reading, one of 1 from the explicit one, none later.
    std::vector<std::string> forwards = LinesStartingWith(run, "forward ");
    EXPECT_THAT(forwards, ElementsAre("forward 20.0 " + scenario.hostPath() + " 0",
                                      "forward 20.0 " + scenario.hostPath() + " 1"));
    EXPECT_THAT(SwitchLines(run), ElementsAre("switch 1"));
}

TEST(LazySetting, neverRunsWhenTheHostSetTheSwitchFirst) {
    Scenario scenario;
    scenario.hostIni(SettingIni("true"));
    HostRun run = scenario.run({"set", "0", "latest", "zbrt.dll", "19.0", "0", "switch"});
    EXPECT_THAT(SwitchLines(run), ElementsAre("switch 0"));
}

TEST(LazySetting, noIniFileLeavesTheSwitchOnAndTellsTheHost) {
    MachineState machine; // no engine installed anywhere
    Scenario scenario;
    scenario.engineHost("20.0");
    HostRun run = scenario.run({"exact", "zbrt.dll", "19.0", "0", "switch"});
    EXPECT_THAT(run.lines,
                ElementsAre("exact zbrt.dll 19.0 0", "forward 20.0 " + scenario.hostPath() + " 1",
                            "result null err=1157 path=untouched version=-", "switch 1"));
}

} // namespace
