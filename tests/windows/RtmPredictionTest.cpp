// rtm check's predictions against a real host: on each planted installation the host makes all
// 18 calls, each in a fresh process, and every call must end as rtm check said it would: the
// engine, its version, *outError and the path buffer.
#include "RtmScenarioSupport.h"
#include "ThirtyTwoBitView.h"

#include "RTECompatibilityMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

constexpr char kSetting[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=";
constexpr char kUntouchedError[] = "12345"; // the host's *outError before the call
constexpr char kUntouchedPath[] = "untouched";
constexpr std::size_t kRegistryPathSize = MAX_PATH; // the library's buffer for a Path value

struct Installation {
    MachineState& machine;
    Scenario& scenario;
    ThirtyTwoBitView& view32;
};

struct PredictionCase {
    const char* name;
    std::function<void(Installation&)> plant;
    std::vector<std::string> notOk;    // calls that must not be ok (a few that matter)
    std::vector<std::string> notKnown; // calls whose engine's version rtm cannot know
    bool clean;                        // rtm check's verdict and exit status 0
};

std::string Utf16File(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const PredictionCase kCases[] = {
    {"nothingInstalled", [](Installation&) {}, {"exact:18.0", "latest:21.0"}, {}, false},
    {"healthy",
     [](Installation&) {
         InstallEngine(SharedDll("21.0"), "21.0");
         InstallEngine(SharedDll("18.0"), "18.0");
         InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0");
     },
     {"exact:19.0"},
     {},
     true},
    {"settingOffWithAWrongVersionInAFolder",
     [](Installation& at) {
         at.scenario.hostIni(std::string(kSetting) + "No\r\n");
         InstallEngine(SharedDll("18.0"), "19.0");
     },
     {"latest:18.0", "exact:18.0"},
     {},
     false},
    {"oldEngineBesideTheHost",
     [](Installation& at) {
         at.scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"exact:16.0", "latest:16.0", "latest:21.0"},
     {},
     false},
    {"brokenFileBesideTheHost",
     [](Installation& at) {
         at.scenario.engine("zbrt.dll", "", EngineKind::NotADll);
         InstallEngine(SharedDll("20.0"), "18.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"latest:20.0", "exact:21.0"},
     {},
     false},
    {"missingDependency",
     [](Installation&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
         DeleteFileA((MachineState::SharedRuntimeFolder("21.0") + "\\zbdep.dll").c_str());
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     {"exact:21.0", "latest:21.0"},
     {},
     false},
    // The engine's own zbdep.dll is found before the system folder's, which lacks the function.
    {"dependencyBesideTheEngineAndAWrongOneInTheSystemFolder",
     [](Installation& at) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
         at.machine.wrongDependencyInSystemFolder();
     },
     {"exact:18.0"},
     {},
     true},
    // A Path of 259 characters and its terminator fills the library's buffer exactly; its
    // variable expands to a short folder.
    {"registryExpandSzPathFillingItsBufferExactly",
     [](Installation& at) {
         const std::string variable(kRegistryPathSize - 3, 'V');
         at.scenario.env(variable, at.scenario.path("zb21"));
         at.scenario.engine("zb21\\zbrt.dll", "21.0");
         at.machine.registryPath("21.0", "%" + variable + "%", false, REG_EXPAND_SZ);
     },
     {"exact:18.0"},
     {},
     true},
    {"ffWrongVersion",
     [](Installation&) { InstallEngine(SharedDll("20.0", "zbffrt.dll"), "21.0"); },
     {"exact-ff:20.0"},
     {},
     false},
    {"staleKey",
     [](Installation& at) {
         at.machine.registryPath("19.0", at.scenario.path("gone"));
         InstallEngine(SharedDll("19.0"), "19.0");
     },
     {"exact:20.0"},
     {},
     true},
    {"wrongVersionInAFolderWithTheSwitchOn",
     [](Installation&) { InstallEngine(SharedDll("20.0"), "18.0"); },
     {"exact:20.0", "latest:20.0", "latest:19.0"},
     {},
     false},
    {"dllPathNamingARegisteredFolder",
     [](Installation& at) {
         at.scenario.engine("zb18\\zbrt.dll", "18.0");
         at.machine.registryPath("18.0", at.scenario.path("zb18"));
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("zb18") + "\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"exact:21.0", "latest:21.0"},
     {},
     false},
    {"utf16SettingFile",
     [](Installation& at) {
         at.scenario.hostIni(Utf16File(std::string(kSetting) + "No\r\n"));
         InstallEngine(SharedDll("19.0"), "19.0");
     },
     {"exact:18.0"},
     {},
     true},
    {"keyOnlyInThe32BitView",
     [](Installation& at) {
         at.scenario.engine("zb19\\zbrt.dll", "19.0");
         at.view32.registryPath("19.0", at.scenario.path("zb19"));
     },
     {"exact:19.0", "latest:17.0"},
     {},
     false},
    {"engineThatSetsItsVersionInDllMain",
     [](Installation&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::VersionInDllMain);
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     {},
     {"latest:17.0", "latest:18.0", "latest:19.0", "latest:20.0", "exact:21.0", "latest:21.0"},
     true},
};

void PrintTo(const PredictionCase& c, std::ostream* out) {
    *out << c.name;
}

// The host's report of one call: "result MODULE err=N path=P version=V".
struct HostResult {
    std::string module;
    std::string error;
    std::string path;
    std::string version;
};

HostResult ParseResult(const HostRun& run) {
    const std::vector<std::string> lines = LinesStartingWith(run, "result ");
    HostResult result;
    if (lines.empty()) {
        ADD_FAILURE() << "the host reported no result";
        return result;
    }
    const std::string& line = lines.front();
    const std::size_t err = line.find(" err=");
    const std::size_t path = line.find(" path=", err);
    const std::size_t version = line.rfind(" version=");
    result.module = line.substr(7, err - 7);
    result.error = line.substr(err + 5, path - err - 5);
    result.path = line.substr(path + 6, version - path - 6);
    result.version = line.substr(version + 9);
    return result;
}

bool SameText(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// What the call accepts: the version itself, or a version of the map's row for the roll-forward
// call with the switch on.
bool Accepts(const JsonValue& call, bool switchOn, const std::string& version) {
    const std::string asked = call["version"].string();
    if (call["call"].string() == "LoadExactRTE" || call["ff"].boolean() || !switchOn) {
        return version == asked;
    }
    const CompatibilityEntry* row = FindCompatibilityRow(VersionStringToCode(asked.c_str()));
    for (uint32_t i = 0; row != nullptr && i < row->compatibleCount; ++i) {
        if (version == VersionCodeToString(row->compatibleCodes[i])) {
            return true;
        }
    }
    return false;
}

void ExpectCallAsPredicted(const Scenario& scenario, const JsonValue& call, bool switchOn,
                           std::vector<std::string>& notKnown) {
    const std::string id = call["id"].string();
    SCOPED_TRACE(id);
    const bool exact = call["call"].string() == "LoadExactRTE";
    const HostRun run = scenario.run({exact ? "exact" : "latest", call["dll"].string(),
                                      call["version"].string(), call["ff"].boolean() ? "1" : "0"});
    const HostResult real = ParseResult(run);
    if (call["engine"].isNull()) {
        EXPECT_EQ(real.module, "null");
    } else {
        EXPECT_TRUE(SameText(real.module, call["engine"].string()))
            << real.module << " against " << call["engine"].string();
    }
    EXPECT_EQ(real.error, call["error"].isNull()
                              ? kUntouchedError
                              : std::to_string(static_cast<int>(call["error"].number())));
    if (call["path"].isNull()) {
        EXPECT_EQ(real.path, kUntouchedPath);
    } else {
        EXPECT_TRUE(SameText(real.path, call["path"].string()))
            << real.path << " against " << call["path"].string();
    }
    if (call["engine"].isNull()) {
        EXPECT_FALSE(call["ok"].boolean());
        return;
    }
    if (call["engineVersion"].isNull()) {
        EXPECT_TRUE(call["ok"].isNull()) << "a version not known is neither ok nor broken";
        notKnown.push_back(id);
        return;
    }
    EXPECT_EQ(real.version, call["engineVersion"].string());
    EXPECT_EQ(call["ok"].boolean(), Accepts(call, switchOn, real.version));
}

class RtmPrediction : public ::testing::TestWithParam<PredictionCase> {};

TEST_P(RtmPrediction, everyCallOfARealHostEndsAsPredicted) {
    const PredictionCase& c = GetParam();
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario;
    Installation at{machine, scenario, view32};
    c.plant(at);

    const HostRun check =
        scenario.runFromBin("rtm.exe", {"check", "--json", "--host", scenario.hostPath()});
    const JsonValue result = CheckedHostOf(JsonOutput(check));
    EXPECT_EQ(result["clean"].boolean(), c.clean) << check.lines.back();
    EXPECT_EQ(check.exitCode, c.clean ? 0u : 1u);
    const bool switchOn = result["switch"].boolean();
    const std::vector<JsonValue>& calls = result["requests"].items();
    ASSERT_EQ(calls.size(), 18u);
    std::vector<std::string> notKnown;
    std::map<std::string, const JsonValue*> byId;
    for (const JsonValue& call : calls) {
        byId[call["id"].string()] = &call;
        ExpectCallAsPredicted(scenario, call, switchOn, notKnown);
    }
    EXPECT_EQ(notKnown, c.notKnown);
    for (const std::string& id : c.notOk) {
        ASSERT_EQ(byId.count(id), 1u) << id;
        EXPECT_FALSE((*byId[id])["ok"].isNull() || (*byId[id])["ok"].boolean()) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, RtmPrediction, ::testing::ValuesIn(kCases), CaseName());

// The calls are listed in a fixed order, with the members fleet scripts read.
TEST(RtmPredictionCalls, holdTheEighteenCallsWithTheirMembers) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0");
    const JsonValue result = CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--json", "--host", scenario.hostPath()})));
    const std::vector<JsonValue>& calls = result["requests"].items();
    ASSERT_EQ(calls.size(), 18u);
    const JsonValue& first = calls[0];
    EXPECT_EQ(first["id"].string(), "exact:16.0");
    EXPECT_EQ(first["call"].string(), "LoadExactRTE");
    EXPECT_EQ(first["dll"].string(), "zbrt.dll");
    EXPECT_FALSE(first["ff"].boolean());
    EXPECT_EQ(calls[1]["id"].string(), "exact-ff:16.0");
    EXPECT_EQ(calls[1]["dll"].string(), "zbffrt.dll");
    EXPECT_TRUE(calls[1]["ff"].boolean());
    EXPECT_EQ(calls[2]["id"].string(), "latest:16.0");
    EXPECT_EQ(calls[2]["call"].string(), "LoadLatestCompatibleRTE");
    const JsonValue& latest18 = calls[8];
    EXPECT_EQ(latest18["id"].string(), "latest:18.0");
    EXPECT_EQ(latest18["engine"].string(), SharedDll("21.0"));
    EXPECT_EQ(latest18["engineVersion"].string(), "21.0");
    EXPECT_EQ(latest18["error"].number(), 0.0);
    EXPECT_TRUE(latest18["ok"].boolean());
}

// --switch predicts a host that sets the switch itself; --needs answers for the calls it makes.
TEST(RtmPredictionCalls, switchAndNeedsAnswerForTheHostsOwnCalls) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0");
    const std::string host = scenario.hostPath();
    const JsonValue off = CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--json", "--switch", "off", "--host", host})));
    EXPECT_FALSE(off["switch"].boolean());
    EXPECT_FALSE(off["requests"].items()[8]["ok"].boolean()) << "latest:18.0 is exact when off";

    EXPECT_EQ(scenario.runFromBin("rtm.exe", {"check", "--host", host, "--needs", "latest:18.0"})
                  .exitCode,
              0u);
    const HostRun needsOff =
        scenario.runFromBin("rtm.exe", {"check", "--host", host, "--switch", "off", "--needs",
                                        "exact:21.0,latest:18.0"});
    EXPECT_EQ(needsOff.exitCode, 1u);
    EXPECT_THAT(needsOff.lines, Contains(HasSubstr("needed latest:18.0 for " + host)));
    EXPECT_EQ(scenario.runFromBin("rtm.exe", {"check", "--host", host, "--needs", "latest:15.0"})
                  .exitCode,
              2u);
    EXPECT_EQ(
        scenario.runFromBin("rtm.exe", {"check", "--host", host, "--switch", "maybe"}).exitCode,
        2u);
}

// A wrong file stops every version of the roll-forward call, which rtm names: the calls it
// breaks are those that met it. The wrong version behind it breaks only the calls that, with the
// first file taken away, meet it and still fail: it is no victim, as a correct engine would be.
TEST(RtmPredictionCalls, aBrokenFileBreaksTheCallsThatMeetIt) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zbrt.dll", "", EngineKind::NotADll);
    InstallEngine(SharedDll("20.0"), "18.0");
    const JsonValue result = CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--json", "--host", scenario.hostPath()})));
    const std::vector<JsonValue>& findings = result["findings"].items();
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front()["kind"].string(), "not-a-64-bit-dll");
    EXPECT_EQ(findings.front()["breaks"].number(), 12.0) << "every plain call";
    bool behind = false;
    for (const JsonValue& finding : findings) {
        if (finding["kind"].string() == "version-mismatch") {
            behind = true;
            std::vector<std::string> broken;
            for (const JsonValue& id : finding["broken"].items()) {
                broken.push_back(id.string());
            }
            // latest:17.0 and latest:18.0 would be served by it: not broken.
            EXPECT_EQ(broken,
                      (std::vector<std::string>{"latest:19.0", "exact:20.0", "latest:20.0"}));
        }
    }
    EXPECT_TRUE(behind);
}

} // namespace
