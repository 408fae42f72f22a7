// What rtm knows and cannot know of a host's process: a dependency found only through rtm's own
// PATH leaves the call with two ends, and the modules the host links at start-up are named in
// explain's steps as the loader names them.
#include "RtmScenarioSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

std::string PathNow() {
    char path[32768] = "";
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof(path));
    return length < sizeof(path) ? std::string(path, length) : std::string();
}

const JsonValue& RequestOf(const JsonValue& check, const std::string& id) {
    for (const JsonValue& request : check["requests"].items()) {
        if (request["id"].string() == id) {
            return request;
        }
    }
    ADD_FAILURE() << "no prediction of " << id;
    return check;
}

std::vector<std::string> Strings(const JsonValue& list) {
    std::vector<std::string> strings;
    for (const JsonValue& item : list.items()) {
        strings.push_back(item.string());
    }
    return strings;
}

// zbdep.dll is found only in a PATH folder of rtm's, which the host may not share: the call is
// not known, it names both ends, and it counts as not ok for --needs. A host that shares the
// PATH gets the first end.
TEST(RtmHostProcess, aDependencyFoundOnlyThroughPathGivesBothEnds) {
    MachineState machine;
    Scenario scenario;
    scenario.builtFile("zbdep.dll", "onpath\\zbdep.dll")
        .env("PATH", scenario.path("onpath") + ";" + PathNow());
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::DependencyElsewhere);
    const HostRun run = scenario.runFromBin(
        "rtm.exe", {"check", "--host", scenario.hostPath(), "--json", "--needs", "exact:21.0"});
    EXPECT_EQ(run.exitCode, 1u);
    const JsonValue check = CheckedHostOf(JsonOutput(run));
    const JsonValue& exact = RequestOf(check, "exact:21.0");
    EXPECT_TRUE(exact["ok"].isNull());
    EXPECT_EQ(Strings(exact["dependsOn"]), std::vector<std::string>{"path"});
    EXPECT_TRUE(exact["engine"].isNull());
    EXPECT_TRUE(exact["error"].isNull());
    const std::vector<JsonValue>& ends = exact["ends"].items();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_THAT(ends[0]["if"].string(), HasSubstr(scenario.path("onpath\\zbdep.dll")));
    EXPECT_TRUE(ends[0]["ok"].boolean());
    EXPECT_EQ(ends[0]["engine"].string(), SharedDll("21.0"));
    EXPECT_EQ(ends[0]["error"].number(), 0.0);
    EXPECT_FALSE(ends[1]["ok"].boolean());
    EXPECT_TRUE(ends[1]["engine"].isNull());
    EXPECT_EQ(ends[1]["error"].number(), 126.0);
    // A call that nothing serves either way is known.
    const JsonValue& ff = RequestOf(check, "exact-ff:21.0");
    EXPECT_FALSE(ff["ok"].boolean());
    EXPECT_TRUE(Strings(ff["dependsOn"]).empty());
    EXPECT_TRUE(ff["ends"].isNull());

    const HostRun host = scenario.runLaidOut({"exact", "zbrt.dll", "21.0", "0"});
    EXPECT_THAT(host.lines, Contains("result " + SharedDll("21.0") +
                                     " err=0 path=" + SharedDll("21.0") + " version=21.0"));
}

// zbdep.dll is found through a relative PATH folder, which lies in the working folder: without
// --cwd that is rtm's own, so the call depends on the folder the host starts in; with --cwd it
// lies in the host's.
TEST(RtmHostProcess, aDependencyFoundThroughARelativePathFolderDependsOnTheWorkingFolder) {
    MachineState machine;
    Scenario scenario;
    scenario.builtFile("zbdep.dll", "deps\\zbdep.dll").env("PATH", "deps;" + PathNow());
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::DependencyElsewhere);
    const JsonValue without = CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json"})));
    const JsonValue& exact = RequestOf(without, "exact:21.0");
    EXPECT_TRUE(exact["ok"].isNull());
    EXPECT_EQ(Strings(exact["dependsOn"]), std::vector<std::string>{"working-folder"});
    ASSERT_EQ(exact["ends"].items().size(), 2u);
    EXPECT_TRUE(exact["ends"].items()[0]["ok"].boolean());
    EXPECT_FALSE(exact["ends"].items()[1]["ok"].boolean());
    const JsonValue with = CheckedHostOf(
        JsonOutput(scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json",
                                                   "--cwd", scenario.folderPath()})));
    // The folder is the host's then, and what is left unknown is only whether its PATH holds
    // the relative folder, as for any PATH folder.
    const JsonValue& known = RequestOf(with, "exact:21.0");
    EXPECT_EQ(Strings(known["dependsOn"]), std::vector<std::string>{"path"});
    ASSERT_EQ(known["ends"].items().size(), 2u);
    EXPECT_EQ(known["ends"].items()[0]["if"].string(),
              "the host's PATH finds " + scenario.path("deps\\zbdep.dll"));
    // The host, started in the same folder, gets the first end.
    const HostRun host = scenario.runLaidOut({"exact", "zbrt.dll", "21.0", "0"});
    EXPECT_THAT(host.lines, Contains("result " + SharedDll("21.0") +
                                     " err=0 path=" + SharedDll("21.0") + " version=21.0"));
}

// An engine the host links at start-up is among the places for loaded engines when explain reads
// the files as data, named where the loader found it; a plain engine never serves an FF request.
TEST(RtmHostProcess, explainNamesTheEngineTheHostLinks) {
    MachineState machine;
    Scenario scenario;
    scenario.hostProgram("host_links_zbrt.exe")
        .env("PATH", scenario.path("onpath") + ";" + PathNow());
    InstallEngine(scenario.path("onpath\\zbrt.dll"), "20.0", EngineKind::LinkedPlain);
    const std::string linked = scenario.path("onpath\\zbrt.dll");
    for (const bool ff : {false, true}) {
        SCOPED_TRACE(ff ? "ff" : "plain");
        std::vector<std::string> arguments = {"explain", "--no-load", "--json",
                                              "--exact", "--host",    scenario.hostPath()};
        if (ff) {
            arguments.push_back("--ff");
        }
        arguments.push_back(ff ? "zbffrt.dll" : "zbrt.dll");
        arguments.push_back("20.0");
        const JsonValue explain = JsonOutput(scenario.runFromBin("rtm.exe", arguments));
        bool named = false;
        for (const JsonValue& step : explain["steps"].items()) {
            if (step["step"].string() == "loaded-modules" && !step["found"].isNull()) {
                named = step["found"].string() == linked;
            }
        }
        EXPECT_EQ(named, !ff);
        EXPECT_EQ(explain["path"].isNull() ? std::string() : explain["path"].string(),
                  ff ? std::string() : linked);
    }
}

// A host whose path is longer than 259 characters is checked: the library has no path for it,
// so its INI file is not read (the setting is on) and places 4 and 5 are skipped. (Wine starts
// no program at such a path, so no real host of it runs here.)
TEST(RtmHostProcess, aHostOverTwoHundredAndFiftyNineCharactersIsChecked) {
    MachineState machine;
    Scenario scenario;
    std::string folder;
    for (int i = 0; i < 6; ++i) {
        folder += (i == 0 ? "" : "\\") + std::string(45, static_cast<char>('a' + i));
    }
    scenario.hostName(folder + "\\host.exe")
        .hostIni("[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n")
        .engine(folder + "\\zbrt.dll", "21.0");
    InstallEngine(SharedDll("18.0"), "18.0");
    ASSERT_GE(scenario.hostPath().size(), 260u);
    for (const char* command : {"check", "hosts"}) {
        SCOPED_TRACE(command);
        const std::vector<std::string> arguments =
            std::string(command) == "check"
                ? std::vector<std::string>{"check", "--json", "--host", scenario.hostPath()}
                : std::vector<std::string>{"hosts", "--json", scenario.folderPath()};
        const HostRun run = scenario.runFromBin("rtm.exe", arguments);
        EXPECT_NE(run.exitCode, 2u);
        const JsonValue document = JsonOutput(run);
        if (std::string(command) == "hosts") {
            ASSERT_EQ(document["hosts"].items().size(), 1u);
            EXPECT_EQ(document["hosts"].items()[0]["path"].string(), scenario.hostPath());
            continue;
        }
        const JsonValue result = CheckedHostOf(document);
        EXPECT_EQ(result["host"].string(), scenario.hostPath());
        EXPECT_TRUE(result["setting"]["enabled"].boolean());
        EXPECT_TRUE(RequestOf(result, "exact:18.0")["ok"].boolean());
        EXPECT_TRUE(RequestOf(result, "latest:17.0")["ok"].boolean());
        EXPECT_FALSE(RequestOf(result, "exact:21.0")["ok"].boolean());
    }
    const JsonValue under = JsonOutput(scenario.runFromBin(
        "rtm.exe", {"check", "--json", "--hosts-under", scenario.folderPath()}));
    ASSERT_EQ(under["hosts"].items().size(), 1u);
    EXPECT_EQ(under["hosts"].items()[0]["host"].string(), scenario.hostPath());
}

// A host under a folder whose name has no ANSI characters is found by rtm hosts and
// --hosts-under and named as GetModuleFileNameA names it to the library.
TEST(RtmHostProcess, aHostUnderANonAnsiFolderIsFoundAndNamedAsTheLibraryHasIt) {
    MachineState machine;
    Scenario scenario;
    const wchar_t folder[] = L"\u0142\u4e2d";
    char converted[16] = "";
    WideCharToMultiByte(CP_ACP, 0, folder, -1, converted, sizeof(converted), nullptr, nullptr);
    scenario.hostName("\xC5\x82\xE4\xB8\xAD\\host.exe");
    scenario.installHost();
    const std::string named = scenario.path(std::string(converted) + "\\host.exe");
    const JsonValue hosts =
        JsonOutput(scenario.runFromBin("rtm.exe", {"hosts", "--json", scenario.folderPath()}));
    ASSERT_EQ(hosts["hosts"].items().size(), 1u);
    EXPECT_EQ(hosts["hosts"].items()[0]["path"].string(), named);
    const JsonValue under = JsonOutput(scenario.runFromBin(
        "rtm.exe", {"check", "--json", "--hosts-under", scenario.folderPath()}));
    ASSERT_EQ(under["hosts"].items().size(), 1u);
    EXPECT_EQ(under["hosts"].items()[0]["host"].string(), named);
}

} // namespace
