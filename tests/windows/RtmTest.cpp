// rtm under Wine, run as the host the way users run it: rtm explain and rtm load agree with
// each other and with the expected engine over the loader scenarios; usage errors, exit
// statuses, --json output, list, setting and version.
#include "RtmScenarioSupport.h"
#include "trace/TraceFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::vector<std::string> WithArguments(std::vector<std::string> head,
                                       const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// ---- explain and load choose the same engine ------------------------------------------------

struct ChoiceCase {
    const char* name;
    // Lays out the machine and the scenario folder; returns extra arguments (such as preloads).
    std::function<std::vector<std::string>(MachineState&, Scenario&)> setUp;
    std::vector<std::string> request; // options, DLLNAME and VERSION
    std::string expectedPath;         // relative to the scenario folder unless absolute; "" none
    bool expectedLoaded;
    int expectedError;
    std::vector<std::string> triedVersions; // the compatibility walk's, in order
    // The engine loaded is not what the request asked for: the warning's kind and place.
    const char* warningKind = nullptr;
    const char* warningPlace = nullptr;
};

const ChoiceCase kChoiceCases[] = {
    {"newestInstalledVersionWins",
     [](MachineState& machine, Scenario& scenario) {
         machine.registryPath("19.0", scenario.path("zb19"));
         scenario.engine("zb19\\zbrt.dll", "19.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "18.0"},
     SharedDll("21.0"),
     true,
     0,
     {"21.0"}},
    {"registeredOlderVersionServesWhenNothingNewerIs",
     [](MachineState& machine, Scenario& scenario) {
         machine.registryPath("19.0", scenario.path("zb19"));
         scenario.engine("zb19\\zbrt.dll", "19.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "18.0"},
     "zb19\\zbrt.dll",
     true,
     0,
     {"21.0", "20.0", "19.0"}},
    {"nothingInstalled",
     [](MachineState&, Scenario&) { return std::vector<std::string>{}; },
     {"zbrt.dll", "18.0"},
     "",
     false,
     1157,
     {"21.0", "20.0", "19.0", "18.0"}},
    {"engineBesideRtmServesAnyVersion",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "18.0"},
     "zbrt.dll",
     true,
     0,
     {"21.0"},
     "wrong-version",
     "exe-folder"},
    {"fileBesideRtmThatIsNoEngineIsReported",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("zbrt.dll", "", EngineKind::WithoutVersion);
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "20.0"},
     "zbrt.dll",
     true,
     0,
     {"21.0"},
     "not-an-engine",
     "exe-folder"},
    {"registeredFolderHoldingAnotherVersionIsReported",
     [](MachineState& machine, Scenario& scenario) {
         machine.registryPath("21.0", scenario.path("zb21"));
         scenario.engine("zb21\\zbrt.dll", "17.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "19.0"},
     "zb21\\zbrt.dll",
     true,
     0,
     {"21.0"},
     "wrong-version",
     "registry-path"},
    {"dllPathInRtmIniWins",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("zbrt.dll", "17.0").engine("pinned\\zbrt.dll", "19.0");
         scenario.hostIni("[ZBRT]\r\nDLLPath=" + scenario.path("pinned") + "\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "18.0"},
     "pinned\\zbrt.dll",
     true,
     0,
     {"21.0"}},
    {"loadedOlderEngineServesWhenNothingNewerIsInstalled",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("held\\zbrt.dll", "19.0");
         return std::vector<std::string>{"--preload", scenario.path("held\\zbrt.dll")};
     },
     {"zbrt.dll", "18.0"},
     "held\\zbrt.dll",
     true,
     0,
     {"21.0", "20.0", "19.0"}},
    {"newerOnDiskBeatsALoadedOlderEngine",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("held\\zbrt.dll", "19.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         return std::vector<std::string>{"--preload", scenario.path("held\\zbrt.dll")};
     },
     {"zbrt.dll", "18.0"},
     SharedDll("21.0"),
     true,
     0,
     {"21.0"}},
    {"switchOffInRtmIniLoadsTheExactVersion",
     [](MachineState&, Scenario& scenario) {
         scenario.hostIni(
             "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
         InstallEngine(SharedDll("18.0"), "18.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "18.0"},
     SharedDll("18.0"),
     true,
     0,
     {}},
    {"ffRequestUsesTheFFRegistryKey",
     [](MachineState& machine, Scenario& scenario) {
         machine.registryPath("20.0", scenario.path("zbff20"), true);
         scenario.engine("zbff20\\zbffrt.dll", "20.0");
         InstallEngine(SharedDll("21.0", "zbffrt.dll"), "21.0");
         return std::vector<std::string>{};
     },
     {"--ff", "zbffrt.dll", "20.0"},
     "zbff20\\zbffrt.dll",
     true,
     0,
     {}},
    {"exactRequestTakesNoNewerVersion",
     [](MachineState&, Scenario&) {
         InstallEngine(SharedDll("21.0"), "21.0");
         return std::vector<std::string>{};
     },
     {"--exact", "zbrt.dll", "20.0"},
     "",
     false,
     1157,
     {}},
    {"failedLoadOfANewerVersionLetsTheWalkGoOn",
     [](MachineState&, Scenario&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll);
         InstallEngine(SharedDll("20.0"), "20.0");
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "19.0"},
     SharedDll("20.0"),
     true,
     0,
     {"21.0", "20.0"}},
    {"fileThatDoesNotLoadGivesItsErrorAndPath",
     [](MachineState&, Scenario&) {
         InstallEngine(SharedDll("19.0"), "19.0", EngineKind::NotADll);
         return std::vector<std::string>{};
     },
     {"zbrt.dll", "19.0"},
     SharedDll("19.0"),
     false,
     193,
     {"21.0", "20.0", "19.0"}},
    {"fallbackTakesALoadedFFEngineAndKeepsTheWalksError",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("ff\\zbffrt.dll", "18.0");
         return std::vector<std::string>{"--preload", scenario.path("ff\\zbffrt.dll")};
     },
     {"zbrt.dll", "18.0"},
     "ff\\zbffrt.dll",
     true,
     1157,
     {"21.0", "20.0", "19.0", "18.0"}},
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class RtmChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RtmChoice, explainAndTheDllsExportsChooseTheSameEngine) {
    const ChoiceCase& c = GetParam();
    MachineState machine;
    Scenario scenario = RtmScenario();
    const std::vector<std::string> request = WithArguments(c.setUp(machine, scenario), c.request);

    const HostRun explainRun = scenario.run(WithArguments({"explain", "--json"}, request));
    const HostRun loadRun = scenario.run(WithArguments({"load", "--json"}, request));
    const JsonValue explain = JsonOutput(explainRun);
    const JsonValue load = JsonOutput(loadRun);

    const std::string expectedPath = c.expectedPath.empty() ? "" : scenario.path(c.expectedPath);
    for (const JsonValue* result : {&explain, &load}) {
        EXPECT_EQ((*result)["loaded"].boolean(), c.expectedLoaded);
        EXPECT_EQ((*result)["path"].string(), expectedPath);
        EXPECT_EQ((*result)["error"].number(), c.expectedError);
    }
    for (const JsonValue* result : {&explain, &load}) {
        const JsonValue& warning = (*result)["warning"];
        if (c.warningKind == nullptr) {
            EXPECT_TRUE(warning.isNull());
        } else {
            EXPECT_EQ(warning["kind"].string(), c.warningKind);
            EXPECT_EQ(warning["place"].string(), c.warningPlace);
            EXPECT_THAT(warning["text"].string(), HasSubstr(expectedPath));
        }
        // The DLL beside rtm.exe is the same build as rtm.
        EXPECT_TRUE((*result)["libraryNote"].isNull());
    }
    EXPECT_EQ(explain["engineVersion"].string(), load["engineVersion"].string());
    EXPECT_EQ(explain["switch"].boolean(), load["switch"].boolean());
    const unsigned expectedExit = c.warningKind != nullptr ? 3u : c.expectedLoaded ? 0u : 1u;
    EXPECT_EQ(explainRun.exitCode, expectedExit);
    EXPECT_EQ(loadRun.exitCode, explainRun.exitCode);

    std::vector<std::string> tried;
    for (const JsonValue& step : explain["steps"].items()) {
        if (step["step"].string() == "try-version") {
            tried.push_back(step["version"].string());
        }
    }
    EXPECT_THAT(tried, ElementsAreArray(c.triedVersions));
}

INSTANTIATE_TEST_SUITE_P(LoaderScenarios, RtmChoice, ::testing::ValuesIn(kChoiceCases), CaseName());

// The readable form names every place of the disk search and what was there.
TEST(RtmExplain, readableOutputShowsEachPlaceAndTheChoice) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    machine.registryPath("20.0", scenario.path("zb20"));
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll);
    scenario.engine("zb20\\zbrt.dll", "20.0");
    const HostRun run = scenario.run({"explain", "zbrt.dll", "19.0"});
    EXPECT_EQ(run.exitCode, 0u);
    const std::string ini = scenario.path("rtm.ini");
    EXPECT_THAT(run.lines, Contains("host executable: " + scenario.path("rtm.exe")));
    EXPECT_THAT(run.lines, Contains("setting: " + ini +
                                    " does not exist (INI reader result -22): no setting is read "
                                    "from it, so on"));
    EXPECT_THAT(run.lines, Contains("try 21.0"));
    EXPECT_THAT(run.lines, Contains("  1 host executable: not an engine of 21.0"));
    EXPECT_THAT(run.lines, Contains("  2 loaded zbrt.dll: none of 21.0"));
    EXPECT_THAT(run.lines, Contains("  disk search for zbrt.dll 21.0:"));
    // Every skip names what it looked at: the INI file and section, the registry key.
    EXPECT_THAT(run.lines, Contains("    4 host-ini           skipped (no-ini-value): [ZBRT] "
                                    "DLLPath in " +
                                    ini));
    EXPECT_THAT(run.lines,
                Contains("    5 exe-folder         " + scenario.path("zbrt.dll") + ": not there"));
    EXPECT_THAT(run.lines, Contains("    6 registry-path      skipped (key-missing): "
                                    "HKLM\\SOFTWARE\\Ostrevia\\Zorbel Run-Time\\21.0, "
                                    "value Path"));
    EXPECT_THAT(run.lines, Contains(StartsWith("  -> " + SharedDll("21.0") + " did not load")));
    EXPECT_THAT(run.lines, Contains("    6 registry-path      " + scenario.path("zb20\\zbrt.dll") +
                                    ": found"));
    EXPECT_THAT(run.lines, Contains("engine:  " + scenario.path("zb20\\zbrt.dll")));
    EXPECT_THAT(run.lines, Contains("version: 20.0"));
    EXPECT_THAT(run.lines, Contains(StartsWith("error:   0")));
    EXPECT_THAT(run.lines, Contains("switch:  on"));
}

TEST(RtmLoad, readableOutputNamesTheEngineItsVersionTheErrorAndTheSwitch) {
    MachineState machine;
    InstallEngine(SharedDll("18.0"), "18.0", EngineKind::NotADll);
    Scenario scenario = RtmScenario();
    scenario.hostIni("[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=0\n");
    const HostRun run = scenario.run({"load", "zbrt.dll", "18.0"});
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "engine:  none (" + SharedDll("18.0") + " was found but did not load)");
    // The system's message with the file's path in place of its insert.
    char message[1024];
    SystemMessageText(ERROR_BAD_EXE_FORMAT, SharedDll("18.0").c_str(), message, sizeof(message));
    EXPECT_EQ(run.lines[1],
              "error:   193 (not a 64-bit Windows DLL: " + std::string(message) + ")");
    EXPECT_THAT(run.lines[1], HasSubstr(SharedDll("18.0")));
    EXPECT_EQ(run.lines[2], "switch:  off");
    // In a user's words, with the system's message filled in for the file that failed.
    EXPECT_THAT(run.lines[3], StartsWith("meaning: " + SharedDll("18.0") +
                                         ": not a 64-bit Windows DLL (not a Windows DLL at all); "
                                         "the system says: "));
    // The path once as the subject, once in place of the system message's insert.
    const std::string& meaning = run.lines[3];
    const std::size_t first = meaning.find(SharedDll("18.0"));
    EXPECT_NE(meaning.find(SharedDll("18.0"), first + 1), std::string::npos) << meaning;
    for (const std::string& line : run.lines) {
        EXPECT_THAT(line, ::testing::Not(HasSubstr("%1")));
    }
}

TEST(RtmLoad, nothingFoundEndsWithWhatIsInstalledAndWhatWouldSatisfyTheRequest) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    machine.registryPath("18.0", scenario.path("zb18"));
    scenario.engine("zb18\\zbrt.dll", "18.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    for (const char* command : {"load", "explain"}) {
        SCOPED_TRACE(command);
        const HostRun run = scenario.run({command, "--exact", "zbrt.dll", "20.0"});
        EXPECT_EQ(run.exitCode, 1u);
        const auto installed = std::find(run.lines.begin(), run.lines.end(), "installed:");
        ASSERT_NE(installed, run.lines.end());
        EXPECT_THAT(std::vector<std::string>(installed + 1, run.lines.end()),
                    ::testing::IsSupersetOf(std::vector<std::string>{
                        "  18.0  " + scenario.path("zb18\\zbrt.dll"),
                        "  21.0  " + SharedDll("21.0"), "to satisfy this request:",
                        "  put zbrt.dll 20.0 into " + MachineState::SharedRuntimeFolder("20.0"),
                        "  or set HKLM\\SOFTWARE\\Ostrevia\\Zorbel "
                        "Run-Time\\20.0, value Path, to the folder that "
                        "holds zbrt.dll 20.0"}));
    }
    const JsonValue json =
        JsonOutput(scenario.run({"load", "--json", "--exact", "zbrt.dll", "20.0"}));
    ASSERT_EQ(json["installed"].items().size(), 2u);
    EXPECT_EQ(json["installed"].items()[0]["version"].string(), "18.0");
    EXPECT_EQ(json["installed"].items()[1]["path"].string(), SharedDll("21.0"));
    EXPECT_FALSE(json["toSatisfy"].items().empty());
}

// What the engines write to standard output while rtm runs them never mixes into its own.
TEST(RtmLoad, jsonStaysOneLineWhileTheEngineWritesToStandardOutput) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    scenario.separateErrors();
    InstallEngine(SharedDll("21.0"), "21.0");
    scenario.engine("held\\zbrt.dll", "19.0");
    for (const char* command : {"load", "explain"}) {
        SCOPED_TRACE(command);
        const HostRun run = scenario.run(
            {command, "--json", "--preload", scenario.path("held\\zbrt.dll"), "zbrt.dll", "18.0"});
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
        EXPECT_TRUE(JsonValue::Parse(run.lines[0]).has_value());
        // The engine was told the switch, and said so on standard error instead.
        EXPECT_THAT(run.errorLines, Contains(Forward("21.0", SharedDll("21.0"), 1)));
    }
}

// rtm load calls the DLL beside rtm.exe, rtm explain its own copy of the library's code: when
// the two are different builds, both say so.
TEST(RtmLoad, dllOfAnotherBuildBesideRtmIsNamed) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("21.0"), "21.0");
    std::ifstream in(BinFolder() + "\\RuntimeManager.dll", std::ios::binary);
    std::string dll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t fixedInfo = dll.find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(fixedInfo, std::string::npos);
    dll[fixedInfo + 12] = static_cast<char>(dll[fixedInfo + 12] + 1); // the build number
    scenario.file("RuntimeManager.dll", dll);
    for (const char* command : {"load", "explain"}) {
        SCOPED_TRACE(command);
        const HostRun run = scenario.run({command, "zbrt.dll", "21.0"});
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_THAT(run.lines, Contains(StartsWith("note: " + scenario.path("RuntimeManager.dll") +
                                                   " is file version ")));
        const JsonValue json = JsonOutput(scenario.run({command, "--json", "zbrt.dll", "21.0"}));
        EXPECT_THAT(json["libraryNote"].string(), HasSubstr("but rtm.exe is "));
    }
}

// A file that is no engine is called that, not another version.
TEST(RtmExplain, fileThatIsNoEngineInAVersionsPlaceIsCalledNoEngine) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    machine.registryPath("21.0", scenario.path("zb21"));
    scenario.engine("zb21\\zbrt.dll", "21.0", EngineKind::WithoutVersion);
    const JsonValue explain = JsonOutput(scenario.run({"explain", "--json", "zbrt.dll", "19.0"}));
    const JsonValue& warning = explain["warning"];
    EXPECT_EQ(warning["kind"].string(), "not-an-engine");
    EXPECT_THAT(warning["text"].string(), HasSubstr("is not an engine"));
    EXPECT_THAT(warning["text"].string(), HasSubstr("does not check that a file it loads"));
    EXPECT_THAT(warning["text"].string(), Not(HasSubstr("holds another")));
}

// ---- the command line ----------------------------------------------------------------------

TEST(RtmUsage, wrongUsageExitsWithTwoAndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"load", "zbrt.dll"},
        {"load", "--bogus", "zbrt.dll", "18.0"},
        {"load", "zbrt.dll", "18.0", "--preload"},
        {"explain", "zbrt.dll", "18.0", "extra"},
        {"explain", "--no-load", "--preload", "x.dll", "zbrt.dll", "18.0"},
        {"list", "zbrt.dll", "extra"},
        {"list", "--exact"},
        {"setting", "a.ini", "b.ini"},
        {"version"},
        {"ini"},
    };
    Scenario scenario = RtmScenario();
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const HostRun run = scenario.run(arguments);
        EXPECT_EQ(run.exitCode, 2u);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_THAT(run.lines[0], AnyOf(StartsWith("rtm"), StartsWith("usage: rtm")));
    }
}

// With --json a script reads standard output only: a wrong command line is a JSON object there
// too, beside the one line on standard error.
TEST(RtmUsage, withJsonAUsageErrorIsAlsoAJsonObjectOnStandardOutput) {
    Scenario scenario = RtmScenario();
    scenario.separateErrors().file("afile.txt", "text");
    struct Case {
        std::vector<std::string> arguments;
        const char* command; // the JSON object's "command"; null for none
        std::string error;
    };
    const Case cases[] = {
        {{"explain", "--json", "--cwd", scenario.path("afile.txt"), "zbrt.dll", "18.0"},
         "explain",
         "--cwd " + scenario.path("afile.txt") + " is not a folder"},
        {{"load", "--json", "--bogus", "zbrt.dll", "18.0"}, "load", "unknown option --bogus"},
        {{"explain", "--json", "--no-load", "--preload", "x.dll", "zbrt.dll", "18.0"},
         "explain",
         "--no-load runs no engine code, --preload loads a DLL and runs its code: give one of "
         "them"},
        {{"check", "--json", "--host", scenario.path("missing.exe")},
         "check",
         "--host " + scenario.path("missing.exe") + " does not exist"},
        {{"list", "--json", "--host", "a.exe", "--host", "b.exe"},
         "list",
         "--host may be given once"},
        {{"setting", "--json", "a.ini", "b.ini"}, "setting", "unexpected argument b.ini"},
        {{"hosts", "--json", scenario.path("afile.txt")},
         "hosts",
         scenario.path("afile.txt") + " is not a folder"},
        {{"version", "--json"}, "version", "missing DLLPATH"},
        {{"--version", "--json", "--all"},
         "--version",
         "unknown argument --all (it takes only --json)"},
        {{"bogus", "--json"}, nullptr, "unknown subcommand bogus"},
    };
    const std::string rtmVersion =
        JsonOutput(scenario.run({"--version", "--json"}))["rtm"]["version"].string();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const HostRun run = scenario.run(c.arguments);
        EXPECT_EQ(run.exitCode, 2u);
        ASSERT_EQ(run.lines.size(), 1u);
        const JsonValue result = JsonOutput(run);
        EXPECT_EQ(result["error"].string(), c.error);
        EXPECT_EQ(result["exit"].number(), 2);
        EXPECT_EQ(result["schema"].number(), 2);
        EXPECT_EQ(result["rtmVersion"].string(), rtmVersion);
        if (c.command != nullptr) {
            EXPECT_EQ(result["command"].string(), c.command);
        } else {
            EXPECT_TRUE(result["command"].isNull());
        }
        // The same message, for a person, on standard error.
        ASSERT_EQ(run.errorLines.size(), 1u);
        EXPECT_THAT(run.errorLines[0], HasSubstr(": " + c.error));
    }
    // Without --json, standard output stays empty.
    const HostRun plain = scenario.run({"load", "--bogus", "zbrt.dll", "18.0"});
    EXPECT_EQ(plain.exitCode, 2u);
    EXPECT_TRUE(plain.lines.empty());
    EXPECT_EQ(plain.errorLines.size(), 1u);
}

// Every JSON document says which schema it follows and which rtm wrote it.
TEST(RtmUsage, everyJsonDocumentCarriesTheSchemaAndRtmsVersion) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario = RtmScenario();
    const JsonValue tool = JsonOutput(scenario.run({"--version", "--json"}));
    const std::string rtmVersion = tool["rtm"]["version"].string();
    ASSERT_FALSE(rtmVersion.empty());
    const std::vector<std::vector<std::string>> commands = {
        {"load", "--json", "zbrt.dll", "21.0"},
        {"explain", "--json", "zbrt.dll", "21.0"},
        {"explain", "--json", "--no-load", "zbrt.dll", "21.0"},
        {"check", "--json"},
        {"list", "--json"},
        {"setting", "--json"},
        {"version", "--json", SharedDll("21.0")},
        {"hosts", "--json", scenario.folderPath()},
    };
    EXPECT_EQ(tool["schema"].number(), 2);
    EXPECT_EQ(tool["rtmVersion"].string(), rtmVersion);
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(arguments[0]);
        const JsonValue result = JsonOutput(scenario.run(arguments));
        EXPECT_EQ(result["command"].string(), arguments[0]);
        EXPECT_EQ(result["schema"].number(), 2);
        EXPECT_EQ(result["rtmVersion"].string(), rtmVersion);
    }
}

// A version without a row in the compatibility map is loaded exactly as written by the library
// (see LoadLatestWithoutMapRow); rtm asks for it the same way and says so in a note, so that a
// typing error still shows.
TEST(RtmVersionOutsideTheMap, isLookedUpExactlyAsWrittenWithANote) {
    MachineState machine;
    InstallEngine(SharedDll("22.0"), "22.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario = RtmScenario();
    struct Case {
        const char* version;
        bool loaded; // only 22.0 is installed under its own name
    };
    for (const char* command : {"load", "explain"}) {
        for (const Case& c : {Case{"22.0", true}, Case{"15.0", false}, Case{"18", false}}) {
            SCOPED_TRACE(std::string(command) + " " + c.version);
            const std::string note = std::string("\"") + c.version +
                                     "\" is looked up exactly as written; the library knows "
                                     "16.0 to 21.0";
            const HostRun json = scenario.run({command, "--json", "zbrt.dll", c.version});
            const JsonValue result = JsonOutput(json);
            EXPECT_EQ(result["versionNote"].string(), note);
            EXPECT_EQ(result["loaded"].boolean(), c.loaded);
            EXPECT_EQ(result["path"].isNull() ? "" : result["path"].string(),
                      c.loaded ? SharedDll("22.0") : "");
            EXPECT_EQ(result["error"].number(), c.loaded ? 0 : 1157);
            EXPECT_EQ(result["asked"].items().size(), 1u);
            EXPECT_EQ(json.exitCode, c.loaded ? 0u : 1u);
            const HostRun text = scenario.run({command, "zbrt.dll", c.version});
            EXPECT_EQ(text.exitCode, json.exitCode);
            EXPECT_THAT(text.lines, Contains(AnyOf("note: " + note, "  note: " + note)));
        }
        // A version of the map gets no note.
        const JsonValue known = JsonOutput(scenario.run({command, "--json", "zbrt.dll", "21.0"}));
        EXPECT_TRUE(known["versionNote"].isNull());
    }
}

// A version the library's search cannot join into a path is still the library's to take: the
// places that need none (the host INI's DLLPath, the executable's folder) serve it, and load and
// explain find the same engine there, with a note instead of a usage error.
TEST(RtmVersionOutsideTheMap, aVersionNoFolderCanBeNamedAfterIsServedWhereNoneIsNeeded) {
    Scenario scenario = RtmScenario();
    scenario.engine("zbrt.dll", "18.0");
    for (const char* version : {"18.0\\..\\21.0", "..", "a/b", "C:18", "18.0 ", "18.0.", ""}) {
        JsonValue results[2];
        int at = 0;
        for (const char* command : {"load", "explain"}) {
            SCOPED_TRACE(std::string(command) + " '" + version + "'");
            const HostRun run = scenario.run({command, "--json", "zbrt.dll", version});
            EXPECT_NE(run.exitCode, 2u);
            results[at] = JsonOutput(run);
            const JsonValue& result = results[at++];
            EXPECT_TRUE(result["loaded"].boolean());
            EXPECT_EQ(result["path"].string(), scenario.path("zbrt.dll"));
            EXPECT_THAT(result["versionNote"].string(),
                        HasSubstr("skips every place that joins the version into a path"));
        }
        EXPECT_EQ(results[0]["error"].number(), results[1]["error"].number());
        EXPECT_EQ(results[0]["engineVersion"].string(), results[1]["engineVersion"].string());
    }
}

// rtm load asks the DLL beside rtm.exe; without one it says so, rather than quote a load error.
TEST(RtmLoad, noLibraryBesideRtmIsSaidPlainly) {
    Scenario scenario;
    scenario.builtFile("rtm.exe", "alone\\rtm.exe");
    const HostRun run =
        scenario.runFromBin(scenario.path("alone\\rtm.exe"), {"load", "zbrt.dll", "18.0"});
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_THAT(run.lines[0],
                StartsWith("rtm load: there is no RuntimeManager.dll beside rtm.exe (" +
                           scenario.path("alone\\RuntimeManager.dll") + ")"));
    EXPECT_THAT(run.lines[0], ::testing::Not(HasSubstr("126")));
}

TEST(RtmUsage, everySubcommandHasHelp) {
    Scenario scenario = RtmScenario();
    const HostRun overview = scenario.run({"--help"});
    EXPECT_EQ(overview.exitCode, 0u);
    for (const char* name : {"load", "explain", "check", "list", "setting", "version", "ini"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(overview.lines, Contains(StartsWith(std::string("  rtm ") + name)));
        const HostRun run = scenario.run({name, "--help"});
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_THAT(run.lines[0], StartsWith(std::string("usage: rtm ") + name));
        EXPECT_GT(run.lines.size(), 2u);
    }
}

// rtm --version answers as text or, with --json, as one JSON object with the same versions.
TEST(RtmUsage, toolVersionsAsTextOrJson) {
    Scenario scenario = RtmScenario();
    const HostRun text = scenario.run({"--version"});
    EXPECT_EQ(text.exitCode, 0u);
    ASSERT_EQ(text.lines.size(), 2u);
    const HostRun json = scenario.run({"--version", "--json"});
    EXPECT_EQ(json.exitCode, 0u);
    ASSERT_EQ(json.lines.size(), 1u);
    const JsonValue result = JsonOutput(json);
    EXPECT_EQ(result["command"].string(), "--version");
    const char* keys[] = {"rtm", "dll"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(keys[i]);
        const JsonValue& file = result[keys[i]];
        EXPECT_TRUE(file["exists"].boolean());
        EXPECT_EQ(text.lines[i], file["name"].string() + " " + file["version"].string() + " (" +
                                     file["path"].string() + ")");
    }
    EXPECT_EQ(result["dll"]["path"].string(), scenario.path("RuntimeManager.dll"));

    const HostRun wrong = scenario.run({"--version", "--all"});
    EXPECT_EQ(wrong.exitCode, 2u);
    EXPECT_THAT(wrong.lines, ElementsAreArray({"rtm --version: unknown argument --all (it takes "
                                               "only --json)"}));
    const HostRun help = scenario.run({"--version", "--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_THAT(help.lines, Contains("usage: rtm --version [--json]"));
}

// ---- rtm list -------------------------------------------------------------------------------

TEST(RtmList, showsWhereEachVersionIsFoundOrThatNoneIs) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("18.0"), "18.0");
    machine.registryPath("19.0", scenario.path("zb19"));
    scenario.engine("zb19\\zbrt.dll", "19.0");

    const HostRun run = scenario.run({"list", "--json"});
    EXPECT_EQ(run.exitCode, 0u);
    const JsonValue list = JsonOutput(run);
    const std::vector<JsonValue>& versions = list["versions"].items();
    ASSERT_EQ(versions.size(), 6u);
    std::vector<std::string> names;
    for (const JsonValue& entry : versions) {
        names.push_back(entry["version"].string());
        const bool expected =
            entry["version"].string() == "18.0" || entry["version"].string() == "19.0";
        EXPECT_EQ(entry["found"].boolean(), expected) << entry["version"].string();
        EXPECT_FALSE(entry.has("empty"));
    }
    EXPECT_THAT(names, ElementsAreArray({"16.0", "17.0", "18.0", "19.0", "20.0", "21.0"}));
    EXPECT_EQ(versions[2]["path"].string(), SharedDll("18.0"));
    EXPECT_EQ(versions[3]["place"].string(), "registry-path");
    EXPECT_EQ(versions[3]["path"].string(), scenario.path("zb19\\zbrt.dll"));
    EXPECT_TRUE(versions[0]["path"].isNull());

    const HostRun all = scenario.run({"list", "--all"});
    EXPECT_THAT(all.lines, Contains("16.0  none"));
    EXPECT_THAT(all.lines, Contains("19.0  6 registry-path      " +
                                    scenario.path("zb19\\zbrt.dll") + "  file is 19.0  *"));
    EXPECT_THAT(all.lines, Contains("      6 registry-path      skipped (key-missing): HKLM\\"
                                    "SOFTWARE\\Ostrevia\\Zorbel Run-Time\\16.0, value Path"));
    EXPECT_THAT(all.lines, Contains("      5 exe-folder         " + scenario.path("zbrt.dll") +
                                    ": not there"));
    EXPECT_THAT(scenario.run({"list"}).lines, ::testing::Not(Contains(HasSubstr("skipped"))));

    // After the copy taken, every place of 19.0 in the order the library searches them.
    std::vector<std::string> places;
    bool in19 = false;
    for (const std::string& line : all.lines) {
        if (line.rfind("19.0 ", 0) == 0 || line.rfind("20.0 ", 0) == 0) {
            in19 = line.rfind("19.0 ", 0) == 0;
            continue;
        }
        if (in19 && line.rfind("      ", 0) == 0 && line.size() > 6 && line[6] != ' ') {
            places.push_back(line.substr(6, line.find(' ', 6) - 6));
        }
    }
    EXPECT_THAT(places, ElementsAreArray({"4", "5", "6", "7", "8", "9"}));
}

TEST(RtmList, ffListUsesTheFFRegistryKeyAndNothingFoundExitsWithOne) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    machine.registryPath("20.0", scenario.path("zb20"));
    scenario.engine("zb20\\zbffrt.dll", "20.0");
    const HostRun ff = scenario.run({"list", "--ff"});
    EXPECT_EQ(ff.exitCode, 1u);
    EXPECT_THAT(ff.lines, Contains("20.0  none"));
    const HostRun plain = scenario.run({"list", "--json", "zbffrt.dll"});
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_EQ(JsonOutput(plain)["versions"].items().at(4)["path"].string(),
              scenario.path("zb20\\zbffrt.dll"));
}

// Each copy's load is predicted from the files: one whose import is nowhere would fail with 126,
// one that sets its version when loaded holds none in the file.
TEST(RtmList, saysWhichCopiesWouldNotLoadAndWhichSetTheirVersionWhenLoaded) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
    DeleteFileA((MachineState::SharedRuntimeFolder("21.0") + "\\zbdep.dll").c_str());
    InstallEngine(SharedDll("20.0"), "20.0", EngineKind::VersionInDllMain);
    const HostRun run = scenario.run({"list"});
    EXPECT_THAT(run.lines, Contains(AllOf(HasSubstr(SharedDll("21.0")),
                                          HasSubstr("! would not load: error 126, it imports "
                                                    "zbdep.dll"))));
    EXPECT_THAT(run.lines, Contains(AllOf(HasSubstr(SharedDll("20.0")),
                                          HasSubstr("holds no version text in the file"))));
    const JsonValue list = JsonOutput(scenario.run({"list", "--json"}));
    const JsonValue& copy21 = list["versions"].items().at(5)["copies"].items().at(0);
    EXPECT_EQ(copy21["loadError"].number(), 126.0);
    EXPECT_EQ(copy21["missingDll"].string(), "zbdep.dll");
    const JsonValue& copy20 = list["versions"].items().at(4)["copies"].items().at(0);
    EXPECT_FALSE(copy20["versionKnown"].boolean());
}

// ---- rtm setting ----------------------------------------------------------------------------

struct SettingCase {
    const char* name;
    const char* contents; // of the INI file; null for no file
    bool besideRtm;       // the default file, rtm.ini, rather than one named on the command line
    const char* value;    // null when none is found
    bool enabled;
    // A part of the warning that the file is not read as it is meant; null for none.
    const char* warningHas = nullptr;
};

const SettingCase kSettingCases[] = {
    {"noInRtmIniIsOff",
     "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n", true, "No",
     false},
    {"quotedFalseInOtherCaseNamesIsOff",
     "[zbbackwardcompatibility]\nallowloadingbinariesinlatestcompatiblezb = \"FALSE\"\n", false,
     "FALSE", false},
    {"zeroIsOff", "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=0\n", false,
     "0", false},
    {"otherWordsAreOn", "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=off\n",
     false, "off", true, "=off in"},
    {"noWithACommentIsOn",
     "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=No ; old engines\n", true,
     "No ; old engines", true, "means on"},
    // Its byte-order mark alone makes the library's reader refuse the file.
    {"utf16FileIsRefusedSoOn", "\xFF\xFE[", true, nullptr, true, "saved as UTF-16"},
    {"missingFileIsOn", nullptr, false, nullptr, true},
    {"missingDefaultFileIsOn", nullptr, true, nullptr, true},
};

void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.name;
}

class RtmSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(RtmSetting, reportsTheRawValueAndTheVerdict) {
    const SettingCase& c = GetParam();
    Scenario scenario = RtmScenario();
    const std::string file = scenario.path(c.besideRtm ? "rtm.ini" : "conf\\named.ini");
    if (c.contents != nullptr) {
        WriteTextFile(file, c.contents);
    }
    std::vector<std::string> arguments = {"setting"};
    if (!c.besideRtm) {
        arguments.push_back(file);
    }
    const HostRun json = scenario.run(WithArguments(arguments, {"--json"}));
    const HostRun plain = scenario.run(arguments);

    const JsonValue result = JsonOutput(json);
    EXPECT_EQ(result["file"].string(), file);
    EXPECT_EQ(result["exists"].boolean(), c.contents != nullptr);
    if (c.value != nullptr) {
        EXPECT_EQ(result["value"].string(), c.value);
        EXPECT_THAT(plain.lines, Contains(std::string("value:   ") + c.value));
    } else {
        EXPECT_TRUE(result["value"].isNull());
        EXPECT_THAT(plain.lines, Contains("value:   none"));
    }
    EXPECT_EQ(result["enabled"].boolean(), c.enabled);
    EXPECT_THAT(plain.lines, Contains(std::string("verdict: ") + (c.enabled ? "on" : "off")));
    // What the library's reader made of the file, in the words of its trace.
    if (c.contents == nullptr) {
        EXPECT_EQ(result["result"].number(), -22);
        EXPECT_EQ(result["resultText"].string(), "does not exist");
        EXPECT_THAT(plain.lines, Contains("file:    " + file + " (does not exist)"));
    } else if (c.value != nullptr) {
        EXPECT_EQ(result["result"].number(), 0);
        EXPECT_TRUE(result["resultText"].isNull());
        EXPECT_THAT(plain.lines, Contains("file:    " + file));
    }
    EXPECT_EQ(plain.exitCode, c.value != nullptr ? 0u : 1u);
    EXPECT_EQ(json.exitCode, plain.exitCode);
    if (c.warningHas != nullptr) {
        ASSERT_EQ(result["warnings"].items().size(), 1u);
        EXPECT_THAT(result["warnings"].items()[0].string(), HasSubstr(c.warningHas));
        EXPECT_THAT(plain.lines, Contains("warning: " + result["warnings"].items()[0].string()));
    } else {
        EXPECT_TRUE(result["warnings"].items().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RtmSetting, ::testing::ValuesIn(kSettingCases), CaseName());

// A setting file that is not read as it says gets the same severity and words from rtm setting
// as from rtm check.
TEST(RtmSetting, givesTheSameSeverityAsCheck) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("21.0"), "21.0");
    const std::string bodies[] = {
        "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=off\r\n",
        std::string("\xFF\xFE[\0", 4),
    };
    for (const std::string& body : bodies) {
        scenario.hostIni(body);
        const HostRun setting = scenario.run({"setting"});
        const JsonValue check = CheckedHostOf(JsonOutput(scenario.run({"check", "--json"})));
        ASSERT_EQ(check["findings"].items().size(), 1u);
        const JsonValue& finding = check["findings"].items()[0];
        EXPECT_EQ(finding["severity"].string(), "warning");
        EXPECT_THAT(setting.lines,
                    Contains(finding["severity"].string() + ": " + finding["text"].string()));
        // The reader's result, in the words of the library's trace, as rtm setting gives it.
        const JsonValue settingJson = JsonOutput(scenario.run({"setting", "--json"}));
        EXPECT_EQ(check["setting"]["result"].number(), settingJson["result"].number());
        EXPECT_EQ(check["setting"]["resultText"].isNull(), settingJson["resultText"].isNull());
        if (body[0] == '\xFF') {
            EXPECT_EQ(check["setting"]["result"].number(), -3);
            EXPECT_EQ(check["setting"]["resultText"].string(),
                      "begins with a UTF-16 or UTF-32 byte-order mark");
        }
    }
}

// ---- text read from the machine -------------------------------------------------------------

bool HoldsControlByte(const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// An INI value can hold any byte; every command shows such bytes as \xHH, as rtm ini does, so
// that none can break a line or drive the terminal.
TEST(RtmEscaping, controlBytesInIniValuesAreEscapedInEveryTextOutput) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    scenario.hostIni("[ZBRT]\r\nDLLPath=C:\\Red\x1b[31mTab\tEnd\r\n"
                     "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\x07"
                     "\r\n");
    const std::string folder = "C:\\Red\\x1b[31mTab\\x09End";
    struct Case {
        std::vector<std::string> arguments;
        std::string shows;
    };
    const Case cases[] = {
        {{"setting"}, "value:   No\\x07"},
        {{"explain", "--exact", "zbrt.dll", "21.0"}, folder + "\\zbrt.dll: not there"},
        {{"explain", "--exact", "zbrt.dll", "21.0"},
         "AllowLoadingBinariesInLatestCompatibleZB=No\\x07"},
        {{"list", "--all"}, folder + "\\zbrt.dll: not there"},
        {{"check"}, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const HostRun run = scenario.run(c.arguments);
        EXPECT_THAT(run.lines, Contains(HasSubstr(c.shows)));
        for (const std::string& line : run.lines) {
            EXPECT_FALSE(HoldsControlByte(line)) << ::testing::PrintToString(line);
        }
    }
    // JSON keeps the bytes themselves, escaped as JSON escapes them.
    const JsonValue json = JsonOutput(scenario.run({"setting", "--json"}));
    EXPECT_EQ(json["value"].string(), "No\x07");
}

// ---- rtm version ----------------------------------------------------------------------------

TEST(RtmVersion, reportsAnEnginesVersionAndThatOtherDllsHaveNone) {
    Scenario scenario = RtmScenario();
    scenario.engine("zb\\zbrt.dll", "19.0")
        .engine("plain\\zbrt.dll", "19.0", EngineKind::WithoutVersion)
        .engine("broken\\zbrt.dll", "19.0", EngineKind::NotADll);
    struct Case {
        std::string path;
        unsigned exitCode;
        std::string line;
    };
    const Case cases[] = {
        {scenario.path("zb\\zbrt.dll"), 0, scenario.path("zb\\zbrt.dll") + ": 19.0"},
        {scenario.path("plain\\zbrt.dll"), 1,
         scenario.path("plain\\zbrt.dll") + ": not an engine (no gZBRTVersion export)"},
        {"RuntimeManager.dll", 1,
         scenario.path("RuntimeManager.dll") + ": not an engine (no gZBRTVersion export)"},
        {scenario.path("broken\\zbrt.dll"), 1,
         scenario.path("broken\\zbrt.dll") + ": not a 64-bit Windows DLL"},
        {scenario.path("rtm.exe"), 1,
         scenario.path("rtm.exe") + ": not an engine (no gZBRTVersion export)"},
        {scenario.path("missing.dll"), 1, scenario.path("missing.dll") + ": cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HostRun run = scenario.run({"version", c.path});
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_THAT(run.lines[0], StartsWith(c.line));
    }
    const JsonValue json = JsonOutput(scenario.run({"version", "--json", "zb\\zbrt.dll"}));
    EXPECT_EQ(json["version"].string(), "19.0");
    EXPECT_EQ(json["path"].string(), scenario.path("zb\\zbrt.dll"));
}

// ---- rtm explain --host answers as the real host does ---------------------------------------

struct HostSeatCase {
    const char* name;
    std::function<void(MachineState&, Scenario&)> setUp;
    std::string hostCommand; // the host fixture's loader command: exact or latest
    std::string dllName;
    std::string version;
    std::string useFF;
};

const HostSeatCase kHostSeatCases[] = {
    {"dllPathInTheHostsIniWins",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("zbrt.dll", "17.0").engine("pinned\\zbrt.dll", "19.0");
         scenario.hostIni("[ZBRT]\r\nDLLPath=" + scenario.path("pinned") + "\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     "latest", "zbrt.dll", "18.0", "0"},
    {"ffSectionOfTheHostsIni",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("ffpin\\zbffrt.dll", "20.0");
         scenario.hostIni("[ZBFFRT]\r\nDLLPath=" + scenario.path("ffpin") + "\r\n");
     },
     "exact", "zbffrt.dll", "20.0", "1"},
    {"engineInTheHostsFolderServesAnyVersion",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("20.0"), "20.0");
     },
     "exact", "zbrt.dll", "20.0", "0"},
    {"settingOffInTheHostsIniLoadsTheExactVersion",
     [](MachineState&, Scenario& scenario) {
         scenario.hostIni(
             "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     "latest", "zbrt.dll", "18.0", "0"},
    {"hostThatIsAnEngineServesItsOwnVersion",
     [](MachineState&, Scenario& scenario) {
         scenario.engineHost("20.0");
         InstallEngine(SharedDll("19.0"), "19.0");
     },
     "latest", "zbrt.dll", "19.0", "0"},
    {"hostThatIsAnEngineOfAnotherVersionIsPassedOver",
     [](MachineState&, Scenario& scenario) {
         scenario.engineHost("20.0");
         InstallEngine(SharedDll("19.0"), "19.0");
     },
     "exact", "zbrt.dll", "19.0", "0"},
    {"brokenEngineInTheHostsIniFolderGivesItsLoadError",
     [](MachineState&, Scenario& scenario) {
         scenario.engine("pinned\\zbrt.dll", "19.0", EngineKind::NotADll);
         scenario.hostIni("[ZBRT]\r\nDLLPath=" + scenario.path("pinned") + "\r\n");
     },
     "exact", "zbrt.dll", "19.0", "0"},
    {"nothingForTheHost", [](MachineState&, Scenario& scenario) { scenario.hostName("app.exe"); },
     "latest", "zbrt.dll", "20.0", "0"},
};

void PrintTo(const HostSeatCase& c, std::ostream* out) {
    *out << c.name;
}

// "result PATH err=E path=P version=V", as the host fixture prints it.
struct HostResult {
    std::string module;
    std::string error;
    std::string path;
    std::string version;
};

HostResult ParseHostResult(const std::string& line) {
    HostResult result;
    const std::size_t err = line.find(" err=");
    const std::size_t path = line.find(" path=", err);
    const std::size_t version = line.rfind(" version=");
    result.module = line.substr(7, err - 7);
    result.error = line.substr(err + 5, path - err - 5);
    result.path = line.substr(path + 6, version - path - 6);
    result.version = line.substr(version + 9);
    return result;
}

class RtmHostSeat : public ::testing::TestWithParam<HostSeatCase> {};

TEST_P(RtmHostSeat, explainForTheHostChoosesWhatTheHostItselfGets) {
    const HostSeatCase& c = GetParam();
    MachineState machine;
    Scenario scenario;
    c.setUp(machine, scenario);
    const HostRun host = scenario.run({c.hostCommand, c.dllName, c.version, c.useFF, "switch"});
    const std::vector<std::string> results = LinesStartingWith(host, "result ");
    ASSERT_EQ(results.size(), 1u);
    const HostResult real = ParseHostResult(results[0]);

    std::vector<std::string> arguments = {"explain", "--json", "--host", scenario.hostPath()};
    if (c.hostCommand == "exact") {
        arguments.push_back("--exact");
    }
    if (c.useFF != "0") {
        arguments.push_back("--ff");
    }
    arguments.push_back(c.dllName);
    arguments.push_back(c.version);
    const HostRun explainRun = scenario.runFromBin("rtm.exe", arguments);
    const JsonValue explain = JsonOutput(explainRun);

    EXPECT_EQ(explain["host"].string(), scenario.hostPath());
    EXPECT_EQ(explain["loaded"].boolean(), real.module != "null");
    // The host leaves a path buffer it was not given back as "untouched"; rtm starts empty.
    EXPECT_EQ(explain["path"].isNull() ? "untouched" : explain["path"].string(), real.path);
    EXPECT_EQ(explain["engineVersion"].isNull() ? "-" : explain["engineVersion"].string(),
              real.version);
    // The error is written only by a disk search: both callers then see the same code, and
    // both keep their own starting value (the host 12345, rtm 0) when it is not written.
    EXPECT_EQ(std::to_string(static_cast<long long>(explain["error"].number())),
              real.error == "12345" ? "0" : real.error);
    EXPECT_THAT(
        LinesStartingWith(host, "switch "),
        ElementsAreArray({std::string("switch ") + (explain["switch"].boolean() ? "1" : "0")}));
}

INSTANTIATE_TEST_SUITE_P(LoaderScenarios, RtmHostSeat, ::testing::ValuesIn(kHostSeatCases),
                         CaseName());

TEST(RtmHostSeat, listAndSettingReadTheHostsFolderAndIniFile) {
    MachineState machine;
    Scenario scenario;
    scenario.engineHost("20.0").engine("zbrt.dll", "17.0");
    scenario.hostIni("[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=n\r\n");
    const std::string ini = scenario.path("host.ini");

    const JsonValue list = JsonOutput(
        scenario.runFromBin("rtm.exe", {"list", "--json", "--host", scenario.hostPath()}));
    EXPECT_EQ(list["host"].string(), scenario.hostPath());
    EXPECT_EQ(list["hostEngineVersion"].string(), "20.0");
    for (const JsonValue& entry : list["versions"].items()) {
        EXPECT_EQ(entry["place"].string(), "exe-folder") << entry["version"].string();
        EXPECT_EQ(entry["path"].string(), scenario.path("zbrt.dll"));
    }
    // rtm version reads an executable's version from its file, as --host does.
    const HostRun version = scenario.runFromBin("rtm.exe", {"version", scenario.hostPath()});
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_THAT(version.lines, ElementsAreArray({scenario.hostPath() + ": 20.0"}));
    const HostRun setting =
        scenario.runFromBin("rtm.exe", {"setting", "--host", scenario.hostPath()});
    EXPECT_EQ(setting.exitCode, 0u);
    EXPECT_THAT(setting.lines, Contains("file:    " + ini));
    EXPECT_THAT(setting.lines, Contains("value:   n"));
    EXPECT_THAT(setting.lines, Contains("verdict: off"));
}

// The library tells its switch to every module whose path names an engine, and reads the version
// of every module whose path holds the DLL asked for: an image mapped without running it must
// be neither, so rtm does not map it and says so instead of crashing.
TEST(RtmHostSeat, engineHostWhosePathNamesTheDllIsNotTakenAndSaysWhy) {
    MachineState machine;
    struct Case {
        const char* hostName;
        const char* dllName;
    };
    for (const Case& c :
         {Case{"zbrt.dll.d\\host.exe", "zbrt.dll"}, Case{"apps\\host.exe", "apps"}}) {
        SCOPED_TRACE(c.hostName);
        Scenario scenario;
        scenario.engineHost("20.0").hostName(c.hostName);
        const HostRun run = scenario.runFromBin(
            "rtm.exe", {"explain", "--exact", "--host", scenario.hostPath(), c.dllName, "20.0"});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_THAT(run.lines, Contains(AllOf(StartsWith("  note: its path "),
                                              HasSubstr("it is not taken as an engine itself"))));
        EXPECT_THAT(run.lines, Contains("  1 host executable: not an engine of 20.0"));
        EXPECT_THAT(run.lines, Contains("engine:  none"));
    }
}

TEST(RtmHostSeat, aHostThatIsNoExecutableIsRefusedInOneLine) {
    Scenario scenario;
    scenario.file("notes.txt", "not a program\r\n").folder("app.exe");
    scenario.engine("engine\\zbrt.dll", "20.0");
    struct Case {
        std::string host;
        std::string says;
    };
    const Case cases[] = {
        {scenario.path("missing.exe"), "does not exist"},
        {scenario.path("app.exe"), "is a folder, not an executable"},
        {scenario.path("notes.txt"), "is not a 64-bit Windows executable"},
        {scenario.path("engine\\zbrt.dll"), "is not a 64-bit Windows executable"},
        // A relative path is taken from the current folder, here the scenario's.
        {"missing.exe", "does not exist"},
    };
    for (const char* command : {"explain", "list", "setting", "check"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.host);
            std::vector<std::string> arguments = {command, "--host", c.host};
            if (std::string(command) == "explain") {
                arguments.insert(arguments.end(), {"zbrt.dll", "20.0"});
            }
            const HostRun run = scenario.runFromBin("rtm.exe", arguments);
            EXPECT_EQ(run.exitCode, 2u);
            ASSERT_EQ(run.lines.size(), 1u);
            EXPECT_EQ(run.lines[0], "rtm " + std::string(command) + ": --host " +
                                        scenario.path(c.host) + " " + c.says);
        }
    }
}

TEST(RtmHostSeat, aSecondHostIsAUsageError) {
    Scenario scenario;
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // Checked before either path is looked at: these name nothing.
    const Case cases[] = {
        {{"explain", "--host", "a.exe", "--host", "b.exe", "zbrt.dll", "20.0"},
         "rtm explain: --host may be given once (see rtm explain --help)"},
        {{"list", "--host", "a.exe", "--host", "b.exe"},
         "rtm list: --host may be given once (see rtm list --help)"},
        {{"setting", "--host", "a.exe", "--host", "b.exe"},
         "rtm setting: give either INIFILE or --host once (see rtm setting --help)"},
        {{"setting", "--host", "a.exe", "a.ini"},
         "rtm setting: give either INIFILE or --host once (see rtm setting --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const HostRun run = scenario.runFromBin("rtm.exe", c.arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_THAT(run.lines, ElementsAreArray({c.says}));
    }
}

} // namespace
