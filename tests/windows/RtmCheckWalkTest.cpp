// rtm check's findings as the library's walk observed each place: where rtm's own rules once
// differed from the library's (a DLLPath with a trailing backslash, a '/' in the host's path, a
// registry Path naming a drive's working folder, a candidate of 260 bytes), and the advice that
// keeps what it cannot mend (a registration whose engine is gone, a DLL nobody supplies).
#include "check/CheckFindings.h"
#include "predict/InstallationView.h"

#include "RtmScenarioSupport.h"

#include "locator/RuntimeLocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

const JsonValue* Request(const JsonValue& check, const std::string& id) {
    for (const JsonValue& request : check["requests"].items()) {
        if (request["id"].string() == id) {
            return &request;
        }
    }
    return nullptr;
}

std::vector<std::string> Strings(const JsonValue& list) {
    std::vector<std::string> strings;
    for (const JsonValue& item : list.items()) {
        strings.push_back(item.string());
    }
    return strings;
}

// The walk joins "C:\e21\" and the name into C:\e21\\zbrt.dll and finds the engine there: the
// finding names the file as the loader does, while the host's buffer holds the walk's candidate.
TEST(RtmCheckWalk, aDllPathWithATrailingBackslashIsReadAsTheWalkJoinedIt) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("e21\\zbrt.dll", "21.0");
    scenario.hostIni("[ZBRT]\r\nDLLPath=" + scenario.path("e21") + "\\\r\n");
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = FindingOfKind(check, "answers-every-version");
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ((*finding)["subject"].string(), scenario.path("e21\\zbrt.dll"));
    EXPECT_EQ((*finding)["text"].string().find("\\\\zbrt.dll"), std::string::npos)
        << (*finding)["text"].string();
    const JsonValue* exact = Request(check, "exact:21.0");
    ASSERT_NE(exact, nullptr);
    EXPECT_TRUE((*exact)["ok"].boolean());
    EXPECT_EQ((*exact)["path"].string(), scenario.path("e21") + "\\\\zbrt.dll");
    // Not ok for 18.0, and blamed on the line that makes it answer every version.
    EXPECT_THAT(Strings((*finding)["broken"]), ::testing::Contains("exact:18.0"));
}

// The library takes the executable's folder up to its last backslash only: for
// C:\...\app/host.exe that is C:\..., where the engine is, not C:\...\app.
TEST(RtmCheckWalk, aSlashInTheHostsPathIsTakenAsTheWalkTakesIt) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zbrt.dll", "17.0");
    scenario.engine("app\\zbrt.dll", "19.0");
    const CheckedHost host = HostOf(scenario.path("app") + "/host.exe", true);
    EXPECT_EQ(host.folder, scenario.folderPath());
    EXPECT_EQ(host.dllPathIni, scenario.path("app") + "/host.ini");
    InstallationView view;
    Findings findings;
    CheckInstallations(host, false, view, findings);
    bool beside = false;
    for (const Finding& finding : findings.all()) {
        EXPECT_NE(finding.subject, scenario.path("app\\zbrt.dll")) << finding.text;
        beside = beside || (finding.kind == "answers-every-version" &&
                            finding.subject == scenario.path("zbrt.dll"));
    }
    EXPECT_TRUE(beside) << "no finding about " << scenario.path("zbrt.dll");
}

// A REG_EXPAND_SZ Path naming %=C:% (a drive's working folder) is skipped by the library: the
// registration breaks what an engine of its version would serve, and rtm cannot tell which folder
// it means.
TEST(RtmCheckWalk, aRegistryPathNamingTheWorkingFolderOfADriveIsAProblem) {
    MachineState machine;
    Scenario scenario;
    machine.registryPath("18.0", "%=C:%\\eng", false, REG_EXPAND_SZ);
    InstallEngine(SharedDll("21.0"), "21.0");
    const HostRun run =
        scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json"});
    const JsonValue check = CheckedHostOf(JsonOutput(run));
    const JsonValue* finding = FindingOfKind(check, "path-working-folder-variable");
    ASSERT_NE(finding, nullptr) << run.lines.back();
    EXPECT_EQ((*finding)["severity"].string(), "problem");
    EXPECT_EQ((*finding)["subject"].string(), "HKLM\\SOFTWARE\\Ostrevia\\Zorbel Run-Time\\18.0");
    EXPECT_THAT((*finding)["text"].string(), HasSubstr("%=C:%\\eng"));
    EXPECT_EQ(Strings((*finding)["broken"]), std::vector<std::string>{"exact:18.0"});
    EXPECT_EQ(Strings((*finding)["wouldServe"]), std::vector<std::string>{"exact:18.0"});
    EXPECT_TRUE((*finding)["actions"].items().empty());
    EXPECT_FALSE((*finding)["noSafeFix"].string().empty());
    EXPECT_FALSE(check["clean"].boolean());
    EXPECT_EQ(run.exitCode, 1u);
}

// A candidate must fit 260 bytes with its terminator: the walk skips one of exactly 260, and
// tests one of 259.
TEST(RtmCheckWalk, aCandidateOf260BytesIsSkippedAndOneOf259IsLookedAt) {
    for (const std::size_t length : {std::size_t{259}, std::size_t{260}}) {
        SCOPED_TRACE(length);
        MachineState machine;
        Scenario scenario;
        const std::string base = scenario.path("d");
        const std::string tail = "\\zbrt.dll";
        const std::string folder = base + std::string(length - base.size() - tail.size(), 'x');
        ASSERT_EQ((folder + tail).size(), length);
        scenario.hostIni("[ZBRT]\r\nDLLPath=" + folder + "\r\n");
        InstallEngine(SharedDll("21.0"), "21.0");
        const JsonValue check = HostCheckJson(scenario);
        const JsonValue* tooLong = FindingOfKind(check, "candidate-too-long");
        const JsonValue* missing = FindingOfKind(check, "folder-missing");
        if (length == 260) {
            ASSERT_NE(tooLong, nullptr);
            EXPECT_EQ((*tooLong)["subject"].string(), scenario.path("host.ini"));
            EXPECT_THAT(
                (*tooLong)["text"].string(),
                ::testing::AllOf(HasSubstr(folder + ": "), HasSubstr("does not fit 260 bytes")));
            EXPECT_EQ(missing, nullptr);
        } else {
            EXPECT_EQ(tooLong, nullptr);
            ASSERT_NE(missing, nullptr);
            EXPECT_THAT((*missing)["text"].string(), HasSubstr(folder));
        }
    }
}

// A registration whose folder is gone: a problem that breaks what its engine would serve there;
// the fix names both ways, and its only step is the removal, for a version uninstalled on purpose.
TEST(RtmCheckWalk, aStaleRegistrationIsAProblemWhoseRemovalIsOnlyForAnUninstalledVersion) {
    MachineState machine;
    Scenario scenario;
    machine.registryPath("19.0", scenario.path("uninstalled"));
    const HostRun run =
        scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json"});
    const JsonValue check = CheckedHostOf(JsonOutput(run));
    const JsonValue* finding = FindingOfKind(check, "folder-missing");
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ((*finding)["severity"].string(), "problem");
    const std::vector<std::string> broken = {"latest:17.0", "latest:18.0", "exact:19.0",
                                             "latest:19.0"};
    EXPECT_EQ(Strings((*finding)["broken"]), broken);
    EXPECT_EQ(Strings((*finding)["wouldServe"]), broken);
    EXPECT_THAT((*finding)["fix"].string(),
                ::testing::AllOf(HasSubstr("reinstall 19.0 into " + scenario.path("uninstalled")),
                                 HasSubstr("uninstalled on purpose")));
    const std::vector<JsonValue>& actions = (*finding)["actions"].items();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["op"].string(), "registry-delete-value");
    EXPECT_EQ(actions[0]["name"].string(), "Path");
    EXPECT_EQ(actions[0]["onlyIf"].string(), "uninstalled");
    EXPECT_EQ(run.exitCode, 1u);
}

// An engine whose import is missing is kept: the fix says which DLL goes into which folder, or to
// reinstall the version, and has no steps, since rtm cannot supply the file.
TEST(RtmCheckWalk, aMissingDependencyIsMendedInWordsWithoutSteps) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
    DeleteFileA((MachineState::SharedRuntimeFolder("21.0") + "\\zbdep.dll").c_str());
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = FindingOfKind(check, "missing-dependency");
    ASSERT_NE(finding, nullptr);
    EXPECT_TRUE((*finding)["actions"].items().empty());
    EXPECT_EQ((*finding)["fix"].string(), "put zbdep.dll into " +
                                              MachineState::SharedRuntimeFolder("21.0") +
                                              " (the engine's folder), or reinstall 21.0");
    EXPECT_THAT((*finding)["noSafeFix"].string(), HasSubstr("rtm cannot supply zbdep.dll"));
    // With the DLL in place the engine would serve every call it breaks.
    EXPECT_EQ(Strings((*finding)["wouldServe"]), Strings((*finding)["broken"]));
    EXPECT_FALSE((*finding)["broken"].items().empty());
}

// An engine importing a function its dependency lacks is kept too: the fix names the DLL the
// engine was built with, has no steps, and the finding blames the calls the engine would serve.
TEST(RtmCheckWalk, aMissingFunctionIsMendedInWordsWithoutSteps) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependencyLackingItsFunction);
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = FindingOfKind(check, "missing-function");
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ((*finding)["subject"].string(), SharedDll("21.0"));
    EXPECT_THAT((*finding)["text"].string(), HasSubstr("imports ZbDependencyValue from zbdep.dll"));
    EXPECT_TRUE((*finding)["actions"].items().empty());
    EXPECT_EQ((*finding)["fix"].string(),
              "install the zbdep.dll that the engine was built with into " +
                  MachineState::SharedRuntimeFolder("21.0") +
                  " (the engine's folder), or reinstall 21.0");
    EXPECT_THAT((*finding)["noSafeFix"].string(), HasSubstr("rtm cannot supply zbdep.dll"));
    EXPECT_THAT(Strings((*finding)["broken"]), ::testing::Contains("exact:21.0"));
}

// What the walk tells an observer of each place, kept past the call.
struct Observed {
    LocatorSkip skip = LocatorSkip::None;
    std::string candidate;
    std::string source;
    std::optional<std::string> value;
    DWORD valueType = REG_NONE;
    std::string folder;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

void Keep(const LocatorStep& step, void* context) {
    Observed& seen = (*static_cast<std::map<LocatorPlace, Observed>*>(context))[step.place];
    seen.skip = step.skip;
    seen.candidate = step.candidate != nullptr ? step.candidate : "";
    seen.source = step.source != nullptr ? step.source : "";
    seen.value = step.value != nullptr ? std::optional<std::string>(step.value) : std::nullopt;
    seen.valueType = step.valueType;
    seen.folder = seen.candidate.substr(0, step.folderLength);
    seen.attributes = step.attributes;
}

// The facts check reads off the walk: what each place read where, the folder it joined the name
// to, and the existence test's answer.
TEST(RtmCheckWalk, theWalkTellsItsObserverWhatEachPlaceReadAndJoined) {
    MachineState machine;
    Scenario scenario;
    scenario.folder("engines\\zbrt.dll");
    scenario.hostIni("[ZBRT]\r\nDLLPath=engines\r\n");
    scenario.installHost();
    machine.registryPath("18.0", "%ProgramFiles%\\zb18", false, REG_EXPAND_SZ);
    std::map<LocatorPlace, Observed> seen;
    LocatorObserver observer{Keep, &seen};
    observer.visitEveryPlace = true;
    InstallationView view;
    const std::string host = scenario.hostPath();
    char found[MAX_PATH] = "";
    WalkRuntimeSearch("zbrt.dll", found, sizeof(found),
                      MakeRuntimeSearchSpec("18.0", false, host.c_str(), &view), &observer);

    const Observed& ini = seen[LocatorPlace::HostIni];
    EXPECT_EQ(ini.source, scenario.path("host.ini"));
    EXPECT_EQ(ini.value, std::optional<std::string>("engines"));
    EXPECT_EQ(ini.folder, scenario.folderPath() + "\\engines");
    EXPECT_NE(ini.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u); // a folder named like the engine

    const Observed& beside = seen[LocatorPlace::ExecutableFolder];
    EXPECT_EQ(beside.source, "");
    EXPECT_FALSE(beside.value.has_value());
    EXPECT_EQ(beside.folder, scenario.folderPath());
    EXPECT_EQ(beside.attributes, INVALID_FILE_ATTRIBUTES); // tested, and nothing is there

    char programFiles[MAX_PATH] = "";
    ExpandEnvironmentStringsA("%ProgramFiles%", programFiles, sizeof(programFiles));
    const Observed& registry = seen[LocatorPlace::RegistryPath];
    EXPECT_EQ(registry.source, "SOFTWARE\\Ostrevia\\Zorbel Run-Time\\18.0");
    EXPECT_EQ(registry.value, std::optional<std::string>("%ProgramFiles%\\zb18"));
    EXPECT_EQ(registry.valueType, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(registry.folder, std::string(programFiles) + "\\zb18");

    const Observed& fixed = seen[LocatorPlace::FixedBaseDir];
    EXPECT_EQ(fixed.source, "");
    EXPECT_EQ(fixed.folder, "c:\\Program Files\\Ostrevia\\Shared\\Zorbel Run-Time\\18.0");
}

// A folder named like the engine is deleted only when it is empty; one holding anything is set
// aside beside itself with all it holds.
TEST(RtmCheckWalk, aFolderNamedLikeTheEngineIsDeletedOnlyWhenEmpty) {
    for (const bool holdsAFile : {false, true}) {
        SCOPED_TRACE(holdsAFile);
        MachineState machine;
        Scenario scenario;
        scenario.folder("zbrt.dll");
        if (holdsAFile) {
            scenario.file("zbrt.dll\\readme.txt", "kept\r\n");
        }
        InstallEngine(SharedDll("21.0"), "21.0");
        const JsonValue check = HostCheckJson(scenario);
        const JsonValue* finding = FindingOfKind(check, "engine-named-folder");
        ASSERT_NE(finding, nullptr);
        const std::vector<JsonValue>& actions = (*finding)["actions"].items();
        ASSERT_EQ(actions.size(), 1u);
        if (holdsAFile) {
            EXPECT_EQ(actions[0]["op"].string(), "move-file");
            EXPECT_EQ(actions[0]["to"].string(), scenario.path("zbrt.dll.disabled"));
        } else {
            EXPECT_EQ(actions[0]["op"].string(), "delete-folder");
            EXPECT_EQ(actions[0]["path"].string(), scenario.path("zbrt.dll"));
        }
    }
}

} // namespace
