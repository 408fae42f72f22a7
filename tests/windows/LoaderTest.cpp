// The two loaders end to end: engines in the process, on disk, the compatibility walk, the
// fallback, references and the forwarded switch. One fresh host process per scenario.
#include "Scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr char kUntouched[] = "err=12345";

// The line a host prints after a loader call.
std::string Loaded(const std::string& path, const std::string& version,
                   const std::string& error = "err=0") {
    return "result " + path + " " + error + " path=" + path + " version=" + version;
}

std::string NotFound(const std::string& error = "err=1157", const std::string& path = "untouched") {
    return "result null " + error + " path=" + path + " version=-";
}

std::vector<std::string> Results(const HostRun& run) {
    return LinesStartingWith(run, "result ");
}

std::string SharedDll(const std::string& version, const std::string& name = "zbrt.dll") {
    return MachineState::SharedRuntimeFolder(version) + "\\" + name;
}

// ---- LoadExactRTE ------------------------------------------------------------------------

TEST(LoadExact, hostExecutableOfTheVersionIsReturnedWithErrorUntouched) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.engineHost("20.0");
    HostRun run = scenario.run({"set", "1", "exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(scenario.hostPath(), "20.0", kUntouched)));
    // Once from the setter, once from the loader.
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("20.0", scenario.hostPath(), 1),
                            Forward("20.0", scenario.hostPath(), 1)));
}

TEST(LoadExact, hostExecutableOfAnotherVersionIsPassedOver) {
    MachineState machine;
    InstallEngine(SharedDll("19.0"), "19.0");
    Scenario scenario;
    scenario.engineHost("20.0");
    HostRun run = scenario.run({"exact", "zbrt.dll", "19.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("19.0"), "19.0")));
}

TEST(LoadExact, loadedEngineOfAnotherVersionDoesNotStopTheSearch) {
    MachineState machine;
    machine.registryPath("20.0", "C:\\zb20");
    InstallEngine("C:\\zb20\\zbrt.dll", "20.0");
    Scenario scenario;
    scenario.engine("old\\zbrt.dll", "19.0");
    HostRun run = scenario.run({"loadlib", "old\\zbrt.dll", "exact", "zbrt.dll", "20.0", "0"});
    RemoveTree("C:\\zb20");
    EXPECT_THAT(Results(run), ElementsAre(Loaded("C:\\zb20\\zbrt.dll", "20.0")));
}

TEST(LoadExact, firstMatchingModuleInModuleOrderWins) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("a\\zbrt.dll", "19.0")
        .engine("b\\zbrt.dll", "20.0")
        .engine("c\\zbrt.dll", "20.0");
    HostRun run = scenario.run({"loadlib", "a\\zbrt.dll", "loadlib", "b\\zbrt.dll", "loadlib",
                                "c\\zbrt.dll", "exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run),
                ElementsAre(Loaded(scenario.path("b\\zbrt.dll"), "20.0", kUntouched)));
}

TEST(LoadExact, loadedFFEngineServesThePlainRequestOnlyWithoutFF) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("ff\\zbffrt.dll", "20.0");
    HostRun run = scenario.run({"loadlib", "ff\\zbffrt.dll", "exact", "zbrt.dll", "20.0", "0",
                                "exact", "zbrt.dll", "20.0", "1"});
    EXPECT_THAT(
        Results(run),
        ElementsAre(Loaded(scenario.path("ff\\zbffrt.dll"), "20.0", kUntouched), NotFound()));
}

TEST(LoadExact, versionsMatchByteForByte) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("a\\zbrt.dll", "20.0.1")
        .engine("b\\zbrt.dll", "20")
        .engine("c\\zbrt.dll", "20.0 ")
        .engine("d\\zbrt.dll", "20.0", EngineKind::WithoutVersion)
        .engine("e\\zbrt.dll", "20.0", EngineKind::NullVersion);
    HostRun run = scenario.run({"loadlib", "a\\zbrt.dll", "loadlib", "b\\zbrt.dll", "loadlib",
                                "c\\zbrt.dll", "loadlib", "d\\zbrt.dll", "loadlib", "e\\zbrt.dll",
                                "exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound()));
}

TEST(LoadExact, nothingAnywhereGives1157AndLeavesThePathBuffer) {
    MachineState machine;
    Scenario scenario;
    HostRun run = scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound()));
}

TEST(LoadExact, fileThatFailsToLoadGivesTheLoadErrorAndItsPath) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0", EngineKind::NotADll);
    Scenario scenario;
    HostRun run = scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound("err=193", SharedDll("20.0"))));
}

TEST(LoadExact, engineInTheExecutableFolderServesAnyVersion) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.engine("zbrt.dll", "17.0");
    HostRun run = scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(scenario.path("zbrt.dll"), "17.0")));
}

TEST(LoadExact, engineDependenciesResolveFromTheEngineFolder) {
    MachineState machine;
    machine.registryPath("20.0", "C:\\zbdep20");
    InstallEngine("C:\\zbdep20\\zbrt.dll", "20.0", EngineKind::WithDependency);
    Scenario scenario;
    // A plain load by full path looks for zbdep.dll beside the host, not beside the engine.
    HostRun run =
        scenario.run({"loadlib", "C:\\zbdep20\\zbrt.dll", "exact", "zbrt.dll", "20.0", "0"});
    RemoveTree("C:\\zbdep20");
    EXPECT_THAT(run.lines, Contains("loadlib C:\\zbdep20\\zbrt.dll failed"));
    EXPECT_THAT(Results(run), ElementsAre(Loaded("C:\\zbdep20\\zbrt.dll", "20.0")));
}

TEST(LoadExact, ffRequestUsesTheFFRegistryKey) {
    MachineState machine;
    machine.registryPath("20.0", "C:\\zbff20", true);
    InstallEngine("C:\\zbff20\\zbffrt.dll", "20.0");
    Scenario scenario;
    HostRun run =
        scenario.run({"exact", "zbffrt.dll", "20.0", "0", "exact", "zbffrt.dll", "20.0", "1"});
    RemoveTree("C:\\zbff20");
    EXPECT_THAT(Results(run), ElementsAre(NotFound(), Loaded("C:\\zbff20\\zbffrt.dll", "20.0")));
}

TEST(LoadExact, everySuccessfulCallTakesOneReference) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.engine("loaded\\zbrt.dll", "19.0");
    HostRun run = scenario.run({"exact", "zbrt.dll",        "20.0",    "0",
                                "exact", "zbrt.dll",        "20.0",    "0",
                                "exact", "zbrt.dll",        "20.0",    "0",
                                "refs",  SharedDll("20.0"), "loadlib", "loaded\\zbrt.dll",
                                "exact", "zbrt.dll",        "19.0",    "0",
                                "exact", "zbrt.dll",        "19.0",    "0",
                                "refs",  "loaded\\zbrt.dll"});
    EXPECT_THAT(LinesStartingWith(run, "refs"),
                ElementsAre("refs " + SharedDll("20.0") + " 3", "refs loaded\\zbrt.dll 3"));
}

TEST(LoadExact, forwardsTheSwitchOnceToTheEngineItReturns) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    HostRun run = scenario.run({"set", "0", "exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("20.0", SharedDll("20.0"), 0)));
}

TEST(LoadExact, nullVersionMatchesNothingInTheProcessAndSearchesTheFirstPlaces) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.engineHost("20.0").engine("sub\\zbrt.dll", "20.0");
    HostRun run = scenario.run({"loadlib", "sub\\zbrt.dll", "exact", "zbrt.dll", "null", "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound()));
}

TEST(Loaders, nullRequiredArgumentsReturnNullAndChangeNothing) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.engineHost("20.0").hostIni(
        "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=no\n");
    HostRun run = scenario.run({"nullargs", "switch"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.lines, ElementsAre("nullargs module=0 err=12345 path=untouched",
                                       "nullargs module=0 err=12345 path=untouched", "switch 1"));
}

// ---- Names that name no engine ----

struct NoEngineCase {
    const char* name;
    const char* dllName;
    const char* version;
};

void PrintTo(const NoEngineCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadersNamingNoEngine : public ::testing::TestWithParam<NoEngineCase> {};

// Windows drops trailing dots and spaces, so "19.0." opens the folder 19.0, and "" or "." the
// folder above the versions; "" also opens the registry key above the versions. And "" and "."
// are in every module's path. Each request below would find a 19.0 engine that way.
TEST_P(LoadersNamingNoEngine, findNothingInTheProcessOrOnDisk) {
    const NoEngineCase& c = GetParam();
    MachineState machine;
    const std::string shared = MachineState::SharedRuntimeFolder("19.0");
    InstallEngine(shared + "\\zbrt.dll", "19.0");
    InstallEngine(shared.substr(0, shared.rfind('\\')) + "\\zbrt.dll", "19.0");
    Scenario scenario;
    scenario.engine("loaded\\zbrt.dll", "19.0").engine("regparent\\zbrt.dll", "19.0");
    machine.registryRaw("SOFTWARE\\Ostrevia\\Zorbel Run-Time", "Path", REG_SZ,
                        scenario.path("regparent") + '\0');
    HostRun run = scenario.run({"loadlib", "loaded\\zbrt.dll", "exact", c.dllName, c.version, "0",
                                "latest", c.dllName, c.version, "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound(), NotFound()));
}

constexpr NoEngineCase kNoEngineCases[] = {
    {"versionEmpty", "zbrt.dll", ""},
    {"versionDot", "zbrt.dll", "."},
    {"versionTrailingDot", "zbrt.dll", "19.0."},
    {"versionTrailingSpace", "zbrt.dll", "19.0 "},
    {"dllNameEmpty", "", "19.0"},
    {"dllNameDot", ".", "19.0"},
    {"dllNameTrailingDot", "zbrt.dll.", "19.0"},
};

INSTANTIATE_TEST_SUITE_P(Names, LoadersNamingNoEngine, ::testing::ValuesIn(kNoEngineCases),
                         [](const ::testing::TestParamInfo<NoEngineCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- LoadLatestCompatibleRTE --------------------------------------------------------------

TEST(LoadLatest, newestInstalledCompatibleVersionWins) {
    MachineState machine;
    machine.registryPath("19.0", "C:\\zb19");
    InstallEngine("C:\\zb19\\zbrt.dll", "19.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbrt.dll", "18.0", "0", "refs", SharedDll("21.0")});
    RemoveTree("C:\\zb19");
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("21.0"), "21.0")));
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("21.0", SharedDll("21.0"), 1)));
    EXPECT_THAT(LinesStartingWith(run, "refs"), ElementsAre("refs " + SharedDll("21.0") + " 1"));
}

TEST(LoadLatest, loadedOlderCompatibleEngineServesWhenNothingNewerIsInstalled) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("sub\\zbrt.dll", "19.0");
    HostRun run = scenario.run({"loadlib", "sub\\zbrt.dll", "latest", "zbrt.dll", "18.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(scenario.path("sub\\zbrt.dll"), "19.0")));
}

TEST(LoadLatest, newerVersionOnDiskBeatsAnOlderOneInTheProcess) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario;
    scenario.engineHost("19.0").engine("sub\\zbrt.dll", "19.0");
    HostRun run = scenario.run({"loadlib", "sub\\zbrt.dll", "latest", "zbrt.dll", "18.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("21.0"), "21.0")));
}

TEST(LoadLatest, engineInTheExecutableFolderIsTakenByTheFirstDiskSearch) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario;
    scenario.engine("zbrt.dll", "17.0");
    HostRun run = scenario.run({"latest", "zbrt.dll", "18.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(scenario.path("zbrt.dll"), "17.0")));
}

struct OnlyItselfCase {
    const char* requested;
    const char* installed;
};

class LoadLatestOnlyItself : public ::testing::TestWithParam<OnlyItselfCase> {};

TEST_P(LoadLatestOnlyItself, triesNoOtherVersion) {
    MachineState machine;
    InstallEngine(SharedDll(GetParam().installed), GetParam().installed);
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbrt.dll", GetParam().requested, "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound()));
}

INSTANTIATE_TEST_SUITE_P(Versions, LoadLatestOnlyItself,
                         ::testing::Values(OnlyItselfCase{"16.0", "21.0"},
                                           OnlyItselfCase{"16.0", "17.0"},
                                           OnlyItselfCase{"21.0", "20.0"}),
                         [](const ::testing::TestParamInfo<OnlyItselfCase>& info) {
                             std::string name = std::string("request") + info.param.requested +
                                                "_installed" + info.param.installed;
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

TEST(LoadLatest, switchOffLoadsTheExactVersionAndForwardsZeroOnce) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("18.0"), "18.0");
    Scenario scenario;
    HostRun run = scenario.run({"set", "0", "latest", "zbrt.dll", "18.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("18.0"), "18.0")));
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("18.0", SharedDll("18.0"), 0)));
}

TEST(LoadLatest, hostIniThatSwitchesOffGivesTheExactVersionOnTheFirstCall) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("18.0"), "18.0");
    Scenario scenario;
    scenario.hostIni(
        "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n");
    HostRun run = scenario.run({"latest", "zbrt.dll", "18.0", "0", "switch"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("18.0"), "18.0")));
    EXPECT_THAT(LinesStartingWith(run, "switch"), ElementsAre("switch 0"));
}

TEST(LoadLatest, ffRequestLoadsTheExactFFVersion) {
    MachineState machine;
    machine.registryPath("20.0", "C:\\zbff20", true);
    InstallEngine("C:\\zbff20\\zbffrt.dll", "20.0");
    InstallEngine(SharedDll("21.0", "zbffrt.dll"), "21.0");
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbffrt.dll", "20.0", "2"});
    RemoveTree("C:\\zbff20");
    EXPECT_THAT(Results(run), ElementsAre(Loaded("C:\\zbff20\\zbffrt.dll", "20.0")));
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("20.0", "C:\\zbff20\\zbffrt.dll", 1)));
}

TEST(LoadLatest, walkUsesThePlainRegistryKeyAndNeverALoadedFFEngine) {
    MachineState machine;
    machine.registryPath("21.0", "C:\\zbff21", true);
    InstallEngine("C:\\zbff21\\zbrt.dll", "21.0");
    Scenario scenario;
    scenario.engine("ff\\zbffrt.dll", "21.0");
    HostRun run = scenario.run({"loadlib", "ff\\zbffrt.dll", "latest", "zbrt.dll", "20.0", "0"});
    RemoveTree("C:\\zbff21");
    EXPECT_THAT(Results(run), ElementsAre(NotFound()));
}

TEST(LoadLatest, fallbackTakesALoadedFFEngineForwardsTwiceAndKeepsTheWalksError) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("ff\\zbffrt.dll", "18.0");
    // The switch is set before the engine loads, so only the loader's forwards reach it.
    HostRun run =
        scenario.run({"set", "1", "loadlib", "ff\\zbffrt.dll", "latest", "zbrt.dll", "18.0", "0"});
    std::string ff = scenario.path("ff\\zbffrt.dll");
    EXPECT_THAT(Results(run), ElementsAre(Loaded(ff, "18.0", "err=1157")));
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward("18.0", ff, 1), Forward("18.0", ff, 1)));
}

class LoadLatestWithoutMapRow : public ::testing::TestWithParam<std::string> {};

TEST_P(LoadLatestWithoutMapRow, goesStraightToTheExactFallback) {
    MachineState machine;
    InstallEngine(SharedDll(GetParam()), GetParam());
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbrt.dll", GetParam(), "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll(GetParam()), GetParam())));
    EXPECT_THAT(LinesStartingWith(run, "forward"),
                ElementsAre(Forward(GetParam(), SharedDll(GetParam()), 1),
                            Forward(GetParam(), SharedDll(GetParam()), 1)));
}

INSTANTIATE_TEST_SUITE_P(Versions, LoadLatestWithoutMapRow, ::testing::Values("15.0", "22.0"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "version" + info.param.substr(0, 2);
                         });

TEST(LoadLatest, nullVersionGoesToTheFallbackWhichSearchesTheFirstPlaces) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario;
    scenario.engine("zbrt.dll", "19.0");
    HostRun run = scenario.run({"latest", "zbrt.dll", "null", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(scenario.path("zbrt.dll"), "19.0")));
}

TEST(LoadLatest, failedLoadOfANewerVersionLeavesNoReferenceAndTheWalkGoesOn) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll);
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbrt.dll", "19.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(Loaded(SharedDll("20.0"), "20.0")));
}

// The error is that of the last disk search (the exact fallback's); the path buffer keeps the
// last file that failed to load, even when a later search found no file at all.
struct LastSearchCase {
    const char* name;
    const char* failing; // the version whose file does not load
    const char* error;
};

void PrintTo(const LastSearchCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr LastSearchCase kLastSearchCases[] = {
    {"askedVersionFailsToLoad", "19.0", "err=193"},
    {"newerVersionFailsToLoad", "21.0", "err=1157"},
};

class LoadLatestNothingLoads : public ::testing::TestWithParam<LastSearchCase> {};

TEST_P(LoadLatestNothingLoads, reportsTheLastDiskSearchAndTheLastFileThatFailed) {
    const LastSearchCase& c = GetParam();
    MachineState machine;
    InstallEngine(SharedDll(c.failing), c.failing, EngineKind::NotADll);
    Scenario scenario;
    HostRun run = scenario.run({"latest", "zbrt.dll", "19.0", "0"});
    EXPECT_THAT(Results(run), ElementsAre(NotFound(c.error, SharedDll(c.failing))));
    EXPECT_THAT(LinesStartingWith(run, "forward"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadLatestNothingLoads, ::testing::ValuesIn(kLastSearchCases),
                         [](const ::testing::TestParamInfo<LastSearchCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
