// What an administrator reads: a calls table of one line per version that says each call's end
// once, FF calls only when an FF engine is there, a file named once in rtm list, hints that name
// the host, and a warning when a DLL name and its variant disagree.
#include "RtmScenarioSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::size_t CountContaining(const HostRun& run, const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(run.lines.begin(), run.lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
}

TEST(RtmCallsTable, saysEachEndOnceAndLeavesOutFfCallsWithoutAnFfEngine) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario = RtmScenario();
    const std::string engine = SharedDll("21.0");
    const HostRun plain = scenario.run({"check"});
    EXPECT_THAT(plain.lines, Contains(StartsWith("calls (switch on; FF calls left out: no FF "
                                                 "engine is installed, --all-calls shows them)")));
    EXPECT_THAT(plain.lines,
                Contains("  21.0  both calls: ok, 21.0 from expanded-base: " + engine));
    EXPECT_THAT(plain.lines, Contains("  16.0  both calls: fails, 1157 no engine file was found"));
    EXPECT_THAT(plain.lines,
                Contains("  18.0  exact: fails, 1157 no engine file was found | latest: ok, 21.0 "
                         "from expanded-base: " +
                         engine));
    EXPECT_EQ(CountContaining(plain, "exact-ff"), 0u);

    const HostRun all = scenario.run({"check", "--all-calls"});
    EXPECT_THAT(all.lines, Contains("calls (switch on):"));
    EXPECT_THAT(all.lines, Contains("  21.0  exact, latest: ok, 21.0 from expanded-base: " +
                                    engine + " | exact-ff: fails, 1157 no engine file was found"));
    EXPECT_THAT(all.lines, Contains("  16.0  all calls: fails, 1157 no engine file was found"));

    // With an FF engine installed the FF calls are shown unasked.
    InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0");
    const HostRun ff = scenario.run({"check"});
    EXPECT_THAT(ff.lines, Contains("calls (switch on):"));
    EXPECT_THAT(ff.lines, Contains(HasSubstr("exact-ff: ok, 20.0 from expanded-base: " +
                                             SharedDll("20.0", "zbffrt.dll"))));
}

// Places 7, 8 and 9 reach the same folder under Program Files: rtm list names the file once.
TEST(RtmListText, namesAFileOnceWithEveryPlaceThatReachesIt) {
    MachineState machine;
    InstallEngine(SharedDll("19.0"), "19.0");
    Scenario scenario = RtmScenario();
    const HostRun run = scenario.run({"list"});
    EXPECT_EQ(CountContaining(run, SharedDll("19.0")), 1u);
    EXPECT_THAT(run.lines, Contains(AllOf(StartsWith("19.0  7 expanded-base, 8 program-files-dir"),
                                          HasSubstr(SharedDll("19.0")))));
    const JsonValue json = JsonOutput(scenario.run({"list", "--json"}));
    const JsonValue& copy = json["versions"].items()[3]["copies"].items().front();
    ASSERT_GE(copy["places"].items().size(), 2u);
    EXPECT_EQ(copy["places"].items()[0].string(), "expanded-base");
    EXPECT_EQ(copy["places"].items()[1].string(), "program-files-dir");
}

// A call that finds nothing closes with the command that checks the host, naming it.
TEST(RtmHints, nameTheHostAndCloseACallThatFoundNothing) {
    MachineState machine;
    Scenario scenario;
    scenario.installHost();
    const HostRun explain = scenario.runFromBin(
        "rtm.exe", {"explain", "--no-load", "--host", scenario.hostPath(), "zbrt.dll", "18.0"});
    // The library's account of the call ends with it; what is installed follows.
    EXPECT_THAT(explain.lines,
                Contains("hint: no engine file was found for this call; run rtm "
                         "check --host \"" +
                         scenario.hostPath() + "\" to see what is installed and how to fix it"));
    // The trace inside the host ends alike.
    Scenario traced;
    traced.env("RUNTIMEMANAGER_TRACE", "1");
    const HostRun host = traced.run({"latest", "zbrt.dll", "18.0", "0"});
    EXPECT_THAT(host.lines, Contains(HasSubstr("hint: no engine file was found for this call; run "
                                               "rtm check --host \"" +
                                               traced.hostPath() + "\"")));
}

// zbffrt.dll without --ff reads the plain key and section: explain and load say so, naming both.
TEST(RtmVariantWarning, saysWhichKeyAndSectionTheCallReadsAndTheOtherWould) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    const std::string plainRead =
        "the call reads the registry key HKLM\\SOFTWARE\\Ostrevia\\Zorbel Run-Time\\20.0 and the "
        "section [ZBRT] of the host's INI file; with useFF=1 it would read "
        "HKLM\\SOFTWARE\\Ostrevia\\Zorbel FF Run-Time\\20.0 and [ZBFFRT]";
    for (const char* command : {"explain", "load"}) {
        SCOPED_TRACE(command);
        const HostRun run = scenario.run({command, "zbffrt.dll", "20.0"});
        EXPECT_THAT(run.lines,
                    Contains("warning: zbffrt.dll is asked for with useFF=0: " + plainRead));
        const HostRun ff = scenario.run({command, "--ff", "zbrt.dll", "20.0"});
        EXPECT_THAT(ff.lines, Contains(HasSubstr("warning: zbrt.dll is asked for with useFF=1: the "
                                                 "call reads the registry key "
                                                 "HKLM\\SOFTWARE\\Ostrevia\\Zorbel FF Run-Time")));
        const HostRun usual = scenario.run({command, "--ff", "zbffrt.dll", "20.0"});
        EXPECT_EQ(CountContaining(usual, "is asked for with useFF"), 0u);
        const JsonValue json = JsonOutput(scenario.run({command, "--json", "zbffrt.dll", "20.0"}));
        EXPECT_THAT(json["variantNote"].string(), HasSubstr(plainRead));
    }
}

} // namespace
