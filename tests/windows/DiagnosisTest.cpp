// One diagnosis told three ways: planted installations run through a real host with the
// library's trace on, through rtm explain --host and through rtm check --host, each of which
// must name the same cause; and rtm explain --no-load, which must run no engine code.
#include "RtmScenarioSupport.h"
#include "ThirtyTwoBitView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr char kNoSetting[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n";

std::string Utf16(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct Planted {
    MachineState& machine;
    Scenario& scenario;
    ThirtyTwoBitView& view32;
};

struct DiagnosisCase {
    const char* name;
    std::function<void(Planted&)> plant;
    const char* version; // asked for with LoadLatestCompatibleRTE
    // A line that the trace and rtm explain both print, in full or as its start.
    std::function<std::string(const Scenario&)> causeLine;
    // What rtm explain adds from what only rtm reads, and rtm check also says; empty for none.
    std::function<std::string(const Scenario&)> explainAlso;
    const char* checkKind; // the rtm check finding that names the cause; null where none does
    const char* checkHas;  // a part of that finding's text
};

const DiagnosisCase kDiagnosisCases[] = {
    {"utf16HostIniThatSaysNo",
     [](Planted& at) {
         at.scenario.hostIni(Utf16(kNoSetting));
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     "18.0",
     [](const Scenario& scenario) {
         return "setting: " + scenario.path("host.ini") +
                " begins with a UTF-16 or UTF-32 byte-order mark (INI reader result -3): no "
                "setting is read from it, so on";
     },
     nullptr, "ini-encoding", "begins with a UTF-16 or UTF-32 byte-order mark"},
    {"oldEngineBesideTheHostAnswersANewerRequest",
     [](Planted& at) { at.scenario.engine("zbrt.dll", "17.0"); }, "18.0",
     [](const Scenario& scenario) {
         return "warning: " + scenario.path("zbrt.dll") +
                " is version 17.0, which this request did not ask for (21.0, 20.0, 19.0, 18.0); "
                "it was found in the host executable's folder (exe-folder), a place that does "
                "not depend on the version, so it is returned for every version asked for. Run "
                "rtm check --host \"" +
                scenario.hostPath() + "\" to see how to fix it.";
     },
     nullptr, "answers-every-version", "returned for every version asked for"},
    {"keyOnlyInThe32BitRegistryView",
     [](Planted& at) {
         at.view32.registryPath("18.0", at.scenario.path("zb18"));
         at.scenario.engine("zb18\\zbrt.dll", "18.0");
     },
     "18.0",
     [](const Scenario&) {
         return std::string("    6 registry-path      skipped (key-missing): HKLM\\SOFTWARE\\"
                            "Ostrevia\\Zorbel Run-Time\\18.0, value Path");
     },
     [](const Scenario& scenario) {
         return "/v Path /d \"" + scenario.path("zb18") + "\" /reg:64";
     },
     "registry-32-bit-view", "exists only in the 32-bit registry view"},
    {"registeredFileThatIsNoEngine",
     [](Planted& at) {
         at.machine.registryPath("20.0", at.scenario.path("zb20"));
         at.scenario.engine("zb20\\zbrt.dll", "20.0", EngineKind::WithoutVersion);
     },
     "20.0",
     [](const Scenario& scenario) {
         return "warning: " + scenario.path("zb20\\zbrt.dll") +
                " is not an engine (it reports no version); it was found at registry-path: the "
                "library does not check that a file it loads from disk is an engine. Run rtm "
                "check --host \"" +
                scenario.hostPath() + "\" to see how to fix it.";
     },
     nullptr, "not-an-engine", "not an engine"},
    {"fileThatDoesNotLoad",
     [](Planted&) { InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll); }, "21.0",
     [](const Scenario&) {
         return "  -> " + SharedDll("21.0") + " did not load: error 193 (not a 64-bit Windows DLL";
     },
     nullptr, "not-a-64-bit-dll", "error 193"},
    {"engineWhoseDependencyIsMissing",
     [](Planted& at) {
         at.machine.registryPath("19.0", at.scenario.path("zb19"));
         at.scenario.engine("zb19\\zbrt.dll", "19.0", EngineKind::WithDependency);
         DeleteFileA(at.scenario.path("zb19\\zbdep.dll").c_str());
     },
     "19.0",
     [](const Scenario& scenario) {
         return "  -> " + scenario.path("zb19\\zbrt.dll") +
                " did not load: error 126 (a DLL it needs is missing";
     },
     nullptr, nullptr, nullptr},
};

void PrintTo(const DiagnosisCase& c, std::ostream* out) {
    *out << c.name;
}

const std::regex kPrefix(R"(^\[RuntimeManager pid \d+ tid \d+ [^\]]+\] )");

std::vector<std::string> TraceFileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::regex_replace(line, kPrefix, ""));
    }
    return lines;
}

// The line that begins with `start`, or an empty string.
std::string LineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return std::string();
}

class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(Diagnosis, traceExplainAndCheckNameTheSameCause) {
    const DiagnosisCase& c = GetParam();
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario;
    Planted at{machine, scenario, view32};
    c.plant(at);
    const std::string cause = c.causeLine(scenario);

    const std::string traceFile = scenario.path("trace.log");
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    scenario.run({"latest", "zbrt.dll", c.version, "0"});
    const std::string traced = LineStartingWith(TraceFileLines(traceFile), cause);
    ASSERT_FALSE(traced.empty()) << "the trace does not say: " << cause;

    scenario.env("RUNTIMEMANAGER_TRACE_FILE", std::nullopt);
    const HostRun explain = scenario.runFromBin(
        "rtm.exe", {"explain", "--host", scenario.hostPath(), "zbrt.dll", c.version});
    EXPECT_THAT(explain.lines, Contains(traced)) << "rtm explain says it otherwise";
    if (c.explainAlso) {
        EXPECT_THAT(explain.lines, Contains(HasSubstr(c.explainAlso(scenario))));
    }
    // Stopping before the load, the same search names the same cause, but for a failed load,
    // which only a load shows.
    if (cause.rfind("  -> ", 0) != 0) {
        const HostRun noLoad =
            scenario.runFromBin("rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(),
                                            "zbrt.dll", c.version});
        EXPECT_THAT(noLoad.lines, Contains(traced)) << "rtm explain --no-load says it otherwise";
    }
    if (cause.rfind("setting: ", 0) == 0) {
        // rtm check sums the setting up in the same words.
        const HostRun plain =
            scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath()});
        EXPECT_THAT(plain.lines, Contains(traced));
    }
    if (c.checkKind == nullptr) {
        return;
    }
    const HostRun check =
        scenario.runFromBin("rtm.exe", {"check", "--json", "--host", scenario.hostPath()});
    bool named = false;
    const JsonValue findings = CheckedHostOf(JsonOutput(check));
    for (const JsonValue& finding : findings["findings"].items()) {
        if (finding["kind"].string() == c.checkKind) {
            named = true;
            EXPECT_THAT(finding["text"].string(), HasSubstr(c.checkHas));
            if (c.explainAlso) {
                EXPECT_THAT(finding["fix"].string(), HasSubstr(c.explainAlso(scenario)));
            }
        }
    }
    EXPECT_TRUE(named) << "rtm check has no " << c.checkKind << " finding";
}

INSTANTIATE_TEST_SUITE_P(Installations, Diagnosis, ::testing::ValuesIn(kDiagnosisCases),
                         CaseName());

TEST(ListThirtyTwoBitKey, showsTheKeyAndTheFolderItNamesInTheFix) {
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario = RtmScenario();
    view32.registryPath("19.0", scenario.path("zb19"));
    scenario.engine("zb19\\zbrt.dll", "19.0");
    const std::string key = "HKLM\\SOFTWARE\\Ostrevia\\Zorbel Run-Time\\19.0";
    const std::string fix = "      to fix: create the key with its Path value in the 64-bit view "
                            "(reg add \"" +
                            key + "\" /v Path /d \"" + scenario.path("zb19") + "\" /reg:64)";
    const HostRun run = scenario.run({"list"});
    EXPECT_THAT(run.lines, Contains("19.0  none"));
    EXPECT_THAT(run.lines,
                Contains("      note: " + key +
                         " exists only in the 32-bit registry view (WOW6432Node), as a 32-bit "
                         "installer writes it: the library reads the 64-bit view and does not "
                         "see it (its Path there is " +
                         scenario.path("zb19") + ")"));
    EXPECT_THAT(run.lines, Contains(fix));
    EXPECT_THAT(run.lines, Not(Contains(HasSubstr("Run-Time\\18.0 exists only"))));
    const JsonValue json = JsonOutput(scenario.run({"list", "--json"}));
    const JsonValue& v19 = json["versions"].items().at(3);
    EXPECT_EQ(v19["registry32"]["key"].string(), key);
    EXPECT_EQ(v19["registry32"]["path"].string(), scenario.path("zb19"));
    EXPECT_TRUE(json["versions"].items().at(2)["registry32"].isNull());
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ExplainNoLoad, namesTheFileItWouldLoadAndItsVersionWithoutRunningItsCode) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zbrt.dll", "17.0", EngineKind::MarksLoad);
    const std::string engine = scenario.path("zbrt.dll");
    const std::string mark = engine + ".loaded";

    const HostRun run = scenario.runFromBin(
        "rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(), "zbrt.dll", "18.0"});
    EXPECT_FALSE(Exists(mark)) << "the engine's code ran";
    EXPECT_EQ(run.exitCode, 3u) << "a 17.0 engine for an 18.0 request is warned about";
    EXPECT_THAT(run.lines, Contains("    5 exe-folder         " + engine + ": found"));
    EXPECT_THAT(run.lines, Contains("  -> would load " + engine +
                                    "; stopped before loading it: none of its code runs"));
    EXPECT_THAT(run.lines,
                Contains("  -> the file holds version 17.0 (read as data), asked for 21.0"));
    EXPECT_THAT(run.lines, Contains(HasSubstr("warning: " + engine + " is version 17.0")));
    EXPECT_THAT(run.lines,
                Contains("engine:  none loaded (--no-load); the library would load " + engine));
    EXPECT_THAT(run.lines, Contains("version: 17.0 (read from the file)"));
    EXPECT_THAT(run.lines, Not(Contains(HasSubstr("forward ")))) << "no engine was told the switch";

    const HostRun json = scenario.runFromBin("rtm.exe", {"explain", "--no-load", "--json", "--host",
                                                         scenario.hostPath(), "zbrt.dll", "18.0"});
    const JsonValue result = JsonOutput(json);
    EXPECT_TRUE(result["noLoad"].boolean());
    EXPECT_FALSE(result["loaded"].boolean());
    EXPECT_EQ(result["wouldLoad"].string(), engine);
    EXPECT_EQ(result["engineVersion"].string(), "17.0");
    EXPECT_EQ(result["warning"]["kind"].string(), "wrong-version");
    EXPECT_FALSE(Exists(mark));

    // Without --no-load the engine is loaded, and its code runs.
    const HostRun loaded = scenario.runFromBin(
        "rtm.exe", {"explain", "--host", scenario.hostPath(), "zbrt.dll", "18.0"});
    EXPECT_EQ(loaded.exitCode, 3u);
    EXPECT_TRUE(Exists(mark));
}

// A file that would not load is passed over by the roll-forward call, as the library's walk
// passes over it; the exact call ends there, with the host's null and 193.
TEST(ExplainNoLoad, endsAsTheRealCallWouldAfterAFileThatWouldNotLoad) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll);
    InstallEngine(SharedDll("20.0"), "20.0", EngineKind::MarksLoad);
    const HostRun latest = scenario.runFromBin(
        "rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(), "zbrt.dll", "20.0"});
    EXPECT_FALSE(Exists(SharedDll("20.0") + ".loaded"));
    EXPECT_EQ(latest.exitCode, 0u);
    EXPECT_THAT(latest.lines, Contains(HasSubstr(SharedDll("21.0") + " did not load: error 193")));
    EXPECT_THAT(latest.lines, Contains(HasSubstr("try 20.0")));
    EXPECT_THAT(latest.lines, Contains("engine:  none loaded (--no-load); the library would load " +
                                       SharedDll("20.0")));
    EXPECT_THAT(latest.lines, Not(Contains(HasSubstr("go on to the next version"))));

    const HostRun exact =
        scenario.runFromBin("rtm.exe", {"explain", "--no-load", "--exact", "--host",
                                        scenario.hostPath(), "zbrt.dll", "21.0"});
    EXPECT_EQ(exact.exitCode, 1u);
    EXPECT_THAT(exact.lines, Contains(HasSubstr(SharedDll("21.0") + " did not load: error 193")));
    EXPECT_THAT(exact.lines, Not(Contains(HasSubstr("next version"))));
    const JsonValue json = JsonOutput(
        scenario.runFromBin("rtm.exe", {"explain", "--no-load", "--exact", "--json", "--host",
                                        scenario.hostPath(), "zbrt.dll", "21.0"}));
    EXPECT_EQ(json["error"].number(), 193.0);
    EXPECT_EQ(json["path"].string(), SharedDll("21.0"));
    EXPECT_TRUE(json["wouldLoad"].isNull());
}

// The real call gets a file that reports no version (exit 3); a version the engine sets when it
// is loaded cannot be read as data, which is said rather than called a fault.
TEST(ExplainNoLoad, saysWhatTheFileHoldsWhenItReportsNoVersionOrMaySetOne) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("20.0"), "20.0", EngineKind::WithoutVersion);
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::VersionInDllMain);
    const HostRun none =
        scenario.runFromBin("rtm.exe", {"explain", "--no-load", "--exact", "--host",
                                        scenario.hostPath(), "zbrt.dll", "20.0"});
    EXPECT_EQ(none.exitCode, 3u);
    EXPECT_THAT(none.lines, Contains(HasSubstr("is not an engine (it reports no version)")));

    const HostRun later = scenario.runFromBin(
        "rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(), "zbrt.dll", "21.0"});
    EXPECT_EQ(later.exitCode, 0u);
    EXPECT_THAT(later.lines,
                Contains(HasSubstr("holds no version text in the file; it may set one when "
                                   "loaded: run `rtm explain` without `--no-load` to see")));
    EXPECT_THAT(later.lines, Not(Contains(HasSubstr("warning:"))));
    EXPECT_THAT(later.lines, Not(Contains(HasSubstr("delete"))));

    // Loaded, it says its version.
    const HostRun loaded = scenario.runFromBin(
        "rtm.exe", {"explain", "--host", scenario.hostPath(), "zbrt.dll", "21.0"});
    EXPECT_EQ(loaded.exitCode, 0u);
}

// A missing dependency is found from the files: the load fails with 126 and the roll-forward
// call falls back to the next version.
TEST(ExplainNoLoad, namesTheDllAnEngineImportsThatIsNowhere) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
    DeleteFileA((MachineState::SharedRuntimeFolder("21.0") + "\\zbdep.dll").c_str());
    InstallEngine(SharedDll("18.0"), "18.0");
    const HostRun run = scenario.runFromBin(
        "rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(), "zbrt.dll", "18.0"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.lines, Contains(HasSubstr(SharedDll("21.0") + " did not load: error 126")));
    EXPECT_THAT(run.lines, Contains(HasSubstr("it imports zbdep.dll")));
    EXPECT_THAT(run.lines, Contains("engine:  none loaded (--no-load); the library would load " +
                                    SharedDll("18.0")));
}

TEST(ExplainNoLoad, helpSaysThatWithoutItTheEngineIsLoadedAndItsCodeRuns) {
    Scenario scenario = RtmScenario();
    const HostRun run = scenario.run({"explain", "--help"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.lines, Contains(HasSubstr("The engine chosen is loaded into rtm and its code "
                                              "runs")));
    EXPECT_THAT(run.lines, Contains(HasSubstr("missing (126)")));
    EXPECT_THAT(run.lines, Contains(HasSubstr("  --no-load ")));
}

TEST(ExplainNoLoad, cannotBeGivenWithPreload) {
    Scenario scenario = RtmScenario();
    scenario.engine("held\\zbrt.dll", "19.0", EngineKind::MarksLoad);
    const HostRun run = scenario.run(
        {"explain", "--no-load", "--preload", scenario.path("held\\zbrt.dll"), "zbrt.dll", "19.0"});
    EXPECT_EQ(run.exitCode, 2u);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_THAT(run.lines[0], HasSubstr("--no-load"));
    EXPECT_FALSE(Exists(scenario.path("held\\zbrt.dll.loaded")));
}

} // namespace
