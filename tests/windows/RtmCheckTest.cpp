// rtm check under Wine: one small sample installation per planted problem, each of which must be
// reported with its kind, its subject and a way to fix it; and a clean installation that
// reports nothing.
#include "RtmScenarioSupport.h"
#include "ThirtyTwoBitView.h"

#include "../unit/SamplePe.h"

#include "UniqueHandle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

constexpr char kEngineKey[] = "SOFTWARE\\Ostrevia\\Zorbel Run-Time\\";
constexpr char kSetting[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=";

void WriteBytes(const std::string& path, const std::string& bytes) {
    WriteTextFile(path, bytes);
}

std::string Utf16File(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// A copy of a test host under another name, for --host.
std::string CopiedHost(const Scenario& scenario, const std::string& relative) {
    const std::string path = scenario.path(relative);
    CreateFolders(path.substr(0, path.find_last_of('\\')));
    CopyFileA((BinFolder() + "\\host_plain.exe").c_str(), path.c_str(), FALSE);
    return path;
}

struct Installation {
    MachineState& machine;
    Scenario& scenario;
    ThirtyTwoBitView& view32;
};

struct PlantedCase {
    const char* name;
    // Plants the problem; returns extra arguments for rtm check.
    std::function<std::vector<std::string>(Installation&)> plant;
    const char* severity;
    const char* kind;
    std::string subject; // a path relative to the scenario folder, or absolute, or HKLM\...
    const char* textHas; // a part of the finding's text that names what is wrong
    std::vector<std::string> broken; // the ids of the calls it breaks, which make it a problem
    unsigned exitCode;
};

const std::vector<std::string> kNone;

const PlantedCase kPlantedCases[] = {
    {"engineBesideTheHostHidesTheInstalledVersions",
     [](Installation& at) {
         at.scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         return kNone;
     },
     "problem",
     "answers-every-version",
     "zbrt.dll",
     "hides the installed versions 21.0",
     {"exact:16.0", "latest:16.0", "exact:18.0", "latest:18.0", "exact:19.0", "latest:19.0",
      "exact:20.0", "latest:20.0", "exact:21.0", "latest:21.0"},
     1},
    {"engineInTheDllPathFolderHidesTheInstalledVersions",
     [](Installation& at) {
         at.scenario.engine("pinned\\zbrt.dll", "19.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("pinned") + "\r\n");
         at.machine.registryPath("20.0", at.scenario.path("zb20"));
         at.scenario.engine("zb20\\zbrt.dll", "20.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         return kNone;
     },
     "problem",
     "answers-every-version",
     "pinned\\zbrt.dll",
     "hides the installed versions 20.0, 21.0",
     {"exact:16.0", "latest:16.0", "exact:17.0", "exact:18.0", "exact:20.0", "latest:20.0",
      "exact:21.0", "latest:21.0"},
     1},
    {"brokenFileBesideTheHostFailsEveryVersion",
     [](Installation& at) {
         at.scenario.engine("zbrt.dll", "", EngineKind::NotADll);
         InstallEngine(SharedDll("21.0"), "21.0");
         return kNone;
     },
     "problem",
     "not-a-64-bit-dll",
     "zbrt.dll",
     "every request",
     {"exact:16.0", "latest:16.0", "exact:17.0", "latest:17.0", "exact:18.0", "latest:18.0",
      "exact:19.0", "latest:19.0", "exact:20.0", "latest:20.0", "exact:21.0", "latest:21.0"},
     1},
    {"registeredFolderHoldsAnotherVersion",
     [](Installation& at) {
         at.machine.registryPath("19.0", at.scenario.path("zb19"));
         at.scenario.engine("zb19\\zbrt.dll", "17.0");
         return kNone;
     },
     "problem",
     "version-mismatch",
     "zb19\\zbrt.dll",
     "is version 17.0, not 19.0",
     {"latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"programFilesFolderHoldsAnotherVersion",
     [](Installation&) {
         InstallEngine(SharedDll("20.0"), "18.0");
         return kNone;
     },
     "problem",
     "version-mismatch",
     SharedDll("20.0"),
     "a request for 20.0 gets 18.0",
     {"latest:19.0", "exact:20.0", "latest:20.0"},
     1},
    {"fileNamedLikeTheEngineWithoutVersion",
     [](Installation& at) {
         at.machine.registryPath("19.0", at.scenario.path("zb19"));
         at.scenario.engine("zb19\\zbrt.dll", "19.0", EngineKind::WithoutVersion);
         return kNone;
     },
     "problem",
     "not-an-engine",
     "zb19\\zbrt.dll",
     "no gZBRTVersion export",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"engineWhoseVersionPointerIsNull",
     [](Installation&) {
         InstallEngine(SharedDll("20.0"), "20.0", EngineKind::NullVersion);
         return kNone;
     },
     // It may set its version when loaded: neither served nor broken, and never to be deleted.
     "note",
     "version-not-known",
     SharedDll("20.0"),
     "holds no version text in the file; it may set one when loaded",
     {},
     1},
    {"fileThatIsNoWindowsDll",
     [](Installation&) {
         InstallEngine(SharedDll("20.0"), "20.0", EngineKind::NotADll);
         return kNone;
     },
     "problem",
     "not-a-64-bit-dll",
     SharedDll("20.0"),
     "not a Windows DLL at all",
     {"latest:17.0", "latest:18.0", "latest:19.0", "exact:20.0", "latest:20.0"},
     1},
    {"thirtyTwoBitDll",
     [](Installation&) {
         PeShape shape;
         shape.plus = false;
         shape.machine = 0x14C;
         WriteBytes(SharedDll("19.0"), BuildPe(shape));
         return kNone;
     },
     "problem",
     "not-a-64-bit-dll",
     SharedDll("19.0"),
     "a 32-bit file",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    // Wine binds a missing import to a stub and loads the file, where Windows fails the load
    // with 127, so a real host cannot show this case here.
    {"dependencyLackingAFunctionTheEngineImports",
     [](Installation&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependencyLackingItsFunction);
         return kNone;
     },
     "problem",
     "missing-function",
     SharedDll("21.0"),
     "imports ZbDependencyValue from zbdep.dll",
     {"latest:17.0", "latest:18.0", "latest:19.0", "latest:20.0", "exact:21.0", "latest:21.0"},
     1},
    {"engineWithoutTheSwitchExportIsOnlyANote",
     [](Installation&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithoutEnable);
         return kNone;
     },
     "note",
     "no-enable-export",
     SharedDll("21.0"),
     "switch cannot reach it",
     {},
     0},
    {"registryPathFolderMissing",
     [](Installation& at) {
         at.machine.registryPath("19.0", at.scenario.path("gone"));
         return kNone;
     },
     "problem", // a stale registration: an engine of 19.0 there would serve these
     "folder-missing",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "does not exist",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"registryPathNamesTheFile",
     [](Installation& at) {
         at.scenario.engine("zb19\\zbrt.dll", "19.0");
         at.machine.registryPath("19.0", at.scenario.path("zb19\\zbrt.dll"));
         return kNone;
     },
     "problem",
     "names-a-file",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "not a folder",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"registryPathRelative",
     [](Installation& at) {
         at.scenario.engine("zb19\\zbrt.dll", "19.0");
         at.machine.registryPath("19.0", "zb19");
         return kNone;
     },
     "warning",
     "path-relative",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "skipped by the library",
     {},
     1},
    {"registryFolderWithoutTheDll",
     [](Installation& at) {
         at.scenario.folder("zb19");
         at.machine.registryPath("19.0", at.scenario.path("zb19"));
         return kNone;
     },
     "problem", // a stale registration: an engine of 19.0 there would serve these
     "no-engine-in-folder",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "holds no zbrt.dll",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"registryKeyWithoutPathValue",
     [](Installation& at) {
         at.machine.registryRaw(std::string(kEngineKey) + "19.0", "InstallDir", REG_SZ, "C:\\x");
         return kNone;
     },
     "warning",
     "path-value-missing",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "no Path value",
     {},
     1},
    {"registryPathWithVariableStoredAsPlainString",
     [](Installation& at) {
         at.machine.registryPath("19.0", "%ProgramFiles%\\ZB19");
         return kNone;
     },
     "warning",
     "path-not-expanded",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "REG_SZ",
     {},
     1},
    {"registryKeyOnlyInThe32BitView",
     [](Installation& at) {
         at.scenario.engine("zb19\\zbrt.dll", "19.0");
         at.view32.registryPath("19.0", at.scenario.path("zb19"));
         return kNone;
     },
     "problem",
     "registry-32-bit-view",
     std::string("HKLM\\") + kEngineKey + "19.0",
     "only in the 32-bit registry view",
     {"latest:17.0", "latest:18.0", "exact:19.0", "latest:19.0"},
     1},
    {"relativeDllPathIsResolvedAgainstTheIniFolder",
     [](Installation& at) {
         at.scenario.engine("pinned\\zbrt.dll", "19.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=pinned\r\n");
         return kNone;
     },
     "warning",
     "relative-dllpath",
     "rtm.ini",
     "resolved against the host INI's folder",
     {},
     1},
    {"dllPathRelativeToTheIniFileDriveIsResolvedAgainstItsFolder",
     [](Installation& at) {
         at.scenario.engine("pinned\\zbrt.dll", "19.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=c:pinned\r\n");
         return kNone;
     },
     "warning",
     "relative-dllpath",
     "rtm.ini",
     "resolved against the host INI's folder",
     {},
     1},
    {"dllPathRelativeToAnotherDriveIsSkipped",
     [](Installation& at) {
         at.scenario.engine("pinned\\zbrt.dll", "19.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=Z:pinned\r\n");
         return kNone;
     },
     "warning",
     "dllpath-drive-relative",
     "rtm.ini",
     "depends on the working folder of a drive other than the host INI's",
     {},
     1},
    {"rootRelativeDllPathIsResolvedAgainstTheIniDrive",
     [](Installation& at) {
         at.scenario.engine("pinned\\zbrt.dll", "19.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("pinned").substr(2) + "\r\n");
         return kNone;
     },
     "warning",
     "relative-dllpath",
     "rtm.ini",
     "resolved against the host INI's drive",
     {},
     1},
    {"dllPathFolderMissing",
     [](Installation& at) {
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("gone") + "\r\n");
         return kNone;
     },
     "warning",
     "folder-missing",
     "rtm.ini",
     "does not exist",
     {},
     1},
    {"dllPathFolderWithoutTheDll",
     [](Installation& at) {
         at.scenario.folder("empty");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("empty") + "\r\n");
         return kNone;
     },
     "warning",
     "no-engine-in-folder",
     "rtm.ini",
     "holds no zbrt.dll",
     {},
     1},
    {"programFilesVariableUnset",
     [](Installation& at) {
         at.scenario.env("ProgramFiles", std::nullopt);
         return kNone;
     },
     "warning",
     "programfiles-unset",
     "%ProgramFiles%",
     "not set",
     {},
     1},
    {"programFilesDirUnset",
     [](Installation& at) {
         at.machine.removeProgramFilesDir();
         return kNone;
     },
     "warning",
     "programfilesdir-unset",
     "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
     "ProgramFilesDir is not set",
     {},
     1},
    {"utf16IniFileIsRefusedSoTheSettingIsOn",
     [](Installation& at) {
         at.scenario.hostIni(Utf16File(std::string(kSetting) + "No\r\n"));
         return kNone;
     },
     "warning",
     "ini-encoding",
     "rtm.ini",
     "saved as UTF-16",
     {},
     1},
    {"settingOffMeansOn",
     [](Installation& at) {
         at.scenario.hostIni(std::string(kSetting) + "off\r\n");
         return kNone;
     },
     "warning",
     "setting-reads-as-on",
     "rtm.ini",
     "=off in",
     {},
     1},
    {"settingNoWithACommentMeansOn",
     [](Installation& at) {
         at.scenario.hostIni(std::string(kSetting) + "No ; old engines\r\n");
         return kNone;
     },
     "warning",
     "setting-reads-as-on",
     "rtm.ini",
     "=No ; old engines in",
     {},
     1},
    {"settingQuotedDisabledMeansOn",
     [](Installation& at) {
         at.scenario.hostIni(std::string(kSetting) + "'disabled'\r\n");
         return kNone;
     },
     "warning",
     "setting-reads-as-on",
     "rtm.ini",
     "='disabled' in",
     {},
     1},
    {"ffCheckLooksAtTheFFKey",
     [](Installation& at) {
         at.machine.registryPath("20.0", at.scenario.path("ff20"), true);
         at.scenario.engine("ff20\\zbffrt.dll", "18.0");
         return std::vector<std::string>{"--ff"};
     },
     "problem",
     "version-mismatch",
     "ff20\\zbffrt.dll",
     "is version 18.0, not 20.0",
     {"exact-ff:20.0"}, // an FF call takes only its own version
     1},
    {"namedHostIsCheckedInsteadOfRtm",
     [](Installation& at) {
         const std::string host = CopiedHost(at.scenario, "app\\host.exe");
         at.scenario.engine("app\\zbrt.dll", "18.0");
         at.scenario.file("app\\host.ini", std::string(kSetting) + "off\r\n");
         return std::vector<std::string>{"--host", host};
     },
     "problem",
     "answers-every-version",
     "app\\zbrt.dll",
     "version 18.0",
     {"exact:16.0", "latest:16.0", "exact:17.0", "exact:19.0", "latest:19.0", "exact:20.0",
      "latest:20.0", "exact:21.0", "latest:21.0"},
     1},
    {"folderNamedLikeTheEngineHidesTheEngineInside",
     [](Installation&) {
         InstallEngine(SharedDll("20.0") + "\\zbrt.dll", "20.0");
         return kNone;
     },
     "note", // the existence test passes over it: it breaks no call
     "engine-named-folder",
     SharedDll("20.0"),
     "is a folder named like the engine",
     {},
     1},
    {"emptyFolderNamedLikeTheEngineBesideTheHost",
     [](Installation& at) {
         at.scenario.folder("zbrt.dll");
         InstallEngine(SharedDll("21.0"), "21.0");
         return kNone;
     },
     "note",
     "engine-named-folder",
     "zbrt.dll",
     "the library passes over this place",
     {},
     0}, // it breaks no call, and 21.0 serves
    {"hostWithALongExtensionReadsTwoIniFiles",
     [](Installation& at) {
         return std::vector<std::string>{"--host", CopiedHost(at.scenario, "app\\host.prog")};
     },
     "note",
     "two-ini-files",
     "app\\host.prog",
     "app\\host..ini",
     {},
     1}, // nothing installed serves any call
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Subject(const Scenario& scenario, const std::string& subject) {
    return subject.rfind("HKLM\\", 0) == 0 || subject.rfind('%', 0) == 0 ? subject
                                                                         : scenario.path(subject);
}

class RtmCheckPlanted : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(RtmCheckPlanted, reportsTheProblemWithAWayToFixIt) {
    const PlantedCase& c = GetParam();
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario = RtmScenario();
    Installation at{machine, scenario, view32};
    std::vector<std::string> arguments = {"check"};
    for (const std::string& extra : c.plant(at)) {
        arguments.push_back(extra);
    }
    const HostRun plain = scenario.run(arguments);
    arguments.emplace_back("--json");
    const HostRun json = scenario.run(arguments);

    const JsonValue result = CheckedHostOf(JsonOutput(json));
    const JsonValue* match = nullptr;
    for (const JsonValue& finding : result["findings"].items()) {
        if (finding["kind"].string() == c.kind) {
            match = &finding;
        }
    }
    ASSERT_NE(match, nullptr) << "no " << c.kind << " finding in " << json.lines.back();
    const JsonValue& finding = *match;
    EXPECT_EQ(finding["severity"].string(), c.severity);
    EXPECT_EQ(finding["breaks"].number(), static_cast<double>(c.broken.size()));
    std::vector<std::string> broken;
    for (const JsonValue& name : finding["broken"].items()) {
        broken.push_back(name.string());
    }
    EXPECT_EQ(broken, c.broken);
    EXPECT_EQ(finding["subject"].string(), Subject(scenario, c.subject));
    EXPECT_THAT(finding["text"].string(), HasSubstr(c.textHas));
    if (std::string(c.severity) != "note") {
        EXPECT_FALSE(finding["fix"].string().empty());
    }
    EXPECT_EQ(result["clean"].boolean(), c.exitCode == 0);
    EXPECT_EQ(json.exitCode, c.exitCode);
    EXPECT_EQ(plain.exitCode, c.exitCode);

    // The readable form says the same: the finding on one line, how to fix it on the next.
    const std::string line = std::string(c.severity) + ": " + finding["text"].string();
    const auto shown = std::find(plain.lines.begin(), plain.lines.end(), line);
    ASSERT_NE(shown, plain.lines.end()) << line;
    auto next = shown + 1;
    if (!finding["fix"].isNull()) {
        ASSERT_NE(next, plain.lines.end());
        EXPECT_EQ(*next++, "  to fix: " + finding["fix"].string());
    }
    // What rtm cannot do itself is said before the calls it breaks.
    if (!finding["noSafeFix"].isNull()) {
        ASSERT_NE(next, plain.lines.end());
        EXPECT_EQ(*next++, "  no safe fix: " + finding["noSafeFix"].string());
    }
    if (!c.broken.empty()) {
        // The calls served without the cause are counted apart from those that fail anyway.
        const std::size_t wouldServe = finding["wouldServe"].items().size();
        const std::size_t counted = wouldServe == 0 ? c.broken.size() : wouldServe;
        ASSERT_NE(next, plain.lines.end());
        EXPECT_THAT(*next, StartsWith("  breaks " + std::to_string(counted) + " call"));
        if (wouldServe != 0 && wouldServe < c.broken.size()) {
            EXPECT_THAT(*next, HasSubstr("; " + std::to_string(c.broken.size() - wouldServe) +
                                         " more would still fail: nothing else serves "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, RtmCheckPlanted, ::testing::ValuesIn(kPlantedCases),
                         CaseName());

// A clean installation: rtm's own seat says what it could not check; a named host gets the
// all-clear.
TEST(RtmCheck, cleanInstallationIsNoAllClearWithoutAHost) {
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario = RtmScenario();
    machine.registryPath("19.0", scenario.path("zb19"));
    scenario.engine("zb19\\zbrt.dll", "19.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0");
    scenario.hostIni(std::string(kSetting) + "No\r\n");

    const HostRun json = scenario.run({"check", "--json"});
    EXPECT_EQ(json.exitCode, 0u);
    const JsonValue result = CheckedHostOf(JsonOutput(json));
    EXPECT_TRUE(result["clean"].boolean());
    EXPECT_FALSE(result["named"].boolean());
    EXPECT_TRUE(result["findings"].items().empty()) << json.lines.back();
    EXPECT_EQ(result["setting"]["value"].string(), "No");
    EXPECT_FALSE(result["setting"]["enabled"].boolean());
    EXPECT_THAT(result["summary"].string(), HasSubstr("rtm check --host \"C:\\...\\app.exe\""));

    const HostRun plain = scenario.run({"check"});
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_THAT(plain.lines, Contains("host:    " + scenario.path("rtm.exe") +
                                      " (rtm's own seat: no --host given)"));
    EXPECT_THAT(plain.lines,
                Contains(AllOf(
                    HasSubstr("places 4 (host-ini) and 5 (exe-folder)"),
                    HasSubstr("check that program with rtm check --host \"C:\\...\\app.exe\""))));
    EXPECT_THAT(plain.lines,
                Contains("setting: AllowLoadingBinariesInLatestCompatibleZB=No in " +
                         scenario.path("rtm.ini") + " (a word that switches it off), so off"));
    EXPECT_THAT(plain.lines, Not(Contains(HasSubstr("no problems found"))));
    EXPECT_THAT(plain.lines, Not(Contains(StartsWith("problem:"))));

    const std::string host = CopiedHost(scenario, "app\\host.exe");
    const HostRun named = scenario.run({"check", "--host", host});
    EXPECT_EQ(named.exitCode, 0u);
    EXPECT_THAT(named.lines, Contains("host:    " + host));
    EXPECT_THAT(named.lines, Not(Contains(HasSubstr("places 4 (host-ini)"))));
    EXPECT_EQ(named.lines.back(), "no problems found");
}

// Nothing installed anywhere: no call is served, which is no all-clear and a failing status.
TEST(RtmCheck, nothingInstalledIsNoAllClear) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    const std::string host = CopiedHost(scenario, "app\\host.exe");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check"}, std::vector<std::string>{"check", "--host", host}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const HostRun run = scenario.run(arguments);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_THAT(run.lines, Not(Contains(HasSubstr("no problems found"))));
        EXPECT_THAT(run.lines.back(), StartsWith("nothing to check: no engine in any place"));
        std::vector<std::string> json = arguments;
        json.emplace_back("--json");
        const JsonValue result = CheckedHostOf(JsonOutput(scenario.run(json)));
        EXPECT_FALSE(result["clean"].boolean());
        for (const JsonValue& call : result["requests"].items()) {
            EXPECT_FALSE(call["ok"].boolean()) << call["id"].string();
        }
    }
}

// Findings come most calls broken first: a 32-bit FF engine beside the host breaks every FF call
// and is listed before a file that breaks two, then warnings, then notes. An FF engine whose
// version is null in its file is a note: it may set its version when loaded.
TEST(RtmCheck, findingsAreSortedByTheRequestsTheyBreak) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    PeShape shape;
    shape.plus = false;
    shape.machine = 0x14C;
    WriteBytes(SharedDll("16.0"), BuildPe(shape));
    machine.registryPath("19.0", scenario.path("gone"));
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithoutEnable);
    InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0", EngineKind::NullVersion);
    WriteBytes(scenario.path("zbffrt.dll"), BuildPe(shape));

    const JsonValue result = CheckedHostOf(JsonOutput(scenario.run({"check", "--json"})));
    std::vector<std::string> order;
    for (const JsonValue& finding : result["findings"].items()) {
        order.push_back(finding["severity"].string() + " " + finding["kind"].string() + " " +
                        std::to_string(static_cast<int>(finding["breaks"].number())));
    }
    const std::vector<std::string> expected = {
        "problem not-a-64-bit-dll 6", // zbffrt.dll beside the host: exact-ff 16.0 to 21.0
        "problem not-a-64-bit-dll 2", // the 16.0 folder: both 16.0 calls; 17.0 on get 21.0
        "problem folder-missing 1",   // a stale registration: an engine there serves 19.0
        "note no-enable-export 0",
        "note version-not-known 0", // the FF engine beside the host comes first
    };
    EXPECT_EQ(order, expected);

    const HostRun plain = scenario.run({"check"});
    // Nothing else serves the FF calls or 16.0: they would fail without these files too.
    EXPECT_THAT(plain.lines,
                Contains("  breaks 6 calls, which would still fail without it: nothing else "
                         "serves 16.0, 17.0, 18.0, 19.0, 20.0, 21.0 (exact-ff:16.0, exact-ff:17.0, "
                         "exact-ff:18.0, exact-ff:19.0, exact-ff:20.0, exact-ff:21.0)"));
    EXPECT_THAT(plain.lines, Contains("  breaks 2 calls, which would still fail without it: "
                                      "nothing else serves 16.0 (exact:16.0, latest:16.0)"));
    EXPECT_THAT(plain.lines, Contains("  breaks 1 call: exact:19.0"));
}

// Several hosts: each is checked and reported on its own, and the exit status is the worst.
TEST(RtmCheck, everyHostGivenIsCheckedInTurn) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("21.0"), "21.0");
    const std::string clean = CopiedHost(scenario, "clean\\host.exe");
    const std::string stale = CopiedHost(scenario, "stale\\host.exe");
    scenario.engine("stale\\zbrt.dll", "17.0");

    const HostRun json = scenario.run({"check", "--json", "--host", clean, "--host", stale});
    EXPECT_EQ(json.exitCode, 1u);
    const JsonValue result = JsonOutput(json);
    EXPECT_FALSE(result["clean"].boolean());
    const std::vector<JsonValue>& hosts = result["hosts"].items();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0]["host"].string(), clean);
    EXPECT_TRUE(hosts[0]["clean"].boolean());
    EXPECT_EQ(hosts[1]["host"].string(), stale);
    EXPECT_FALSE(hosts[1]["clean"].boolean());
    const JsonValue staleHost = CheckedHostOf(result, 1);
    ASSERT_FALSE(staleHost["findings"].items().empty());
    const JsonValue& first = staleHost["findings"].items().front();
    EXPECT_EQ(first["kind"].string(), "answers-every-version");
    EXPECT_EQ(first["severity"].string(), "problem");
    EXPECT_EQ(first["breaks"].number(), 10.0);
    // The calls as the host makes them: latest:18.0 takes the old engine beside it, FF nothing.
    const std::vector<JsonValue>& requests = hosts[1]["requests"].items();
    ASSERT_EQ(requests.size(), 18u);
    EXPECT_EQ(requests[8]["id"].string(), "latest:18.0");
    EXPECT_EQ(requests[8]["engine"].string(), scenario.path("stale\\zbrt.dll"));
    EXPECT_EQ(requests[8]["engineVersion"].string(), "17.0");
    EXPECT_FALSE(requests[8]["ok"].boolean());
    EXPECT_EQ(requests[16]["id"].string(), "exact-ff:21.0");
    EXPECT_TRUE(requests[16]["engine"].isNull());
    EXPECT_EQ(requests[16]["error"].number(), 1157.0);
    EXPECT_FALSE(requests[16]["ok"].boolean());

    const HostRun plain = scenario.run({"check", "--host", stale, "--host", clean});
    EXPECT_EQ(plain.exitCode, 1u);
    const std::vector<std::string> headers = LinesStartingWith(plain, "host:");
    EXPECT_EQ(headers, (std::vector<std::string>{"host:    " + stale, "host:    " + clean}));
    EXPECT_THAT(plain.lines, Contains("no problems found"));
    EXPECT_EQ(plain.lines.back(), "2 hosts checked: 1 with calls broken or none served");

    // Each host's result is what it gets alone.
    EXPECT_EQ(scenario.run({"check", "--host", clean}).exitCode, 0u);
    EXPECT_EQ(scenario.run({"check", "--host", stale}).exitCode, 1u);
}

TEST(RtmCheck, ffOnlyLeavesThePlainEngineAlone) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    scenario.engine("zbrt.dll", "17.0");
    InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0");
    const HostRun ff = scenario.run({"check", "--ff", "--json"});
    EXPECT_EQ(ff.exitCode, 0u);
    const JsonValue result = CheckedHostOf(JsonOutput(ff));
    EXPECT_TRUE(result["findings"].items().empty());
    EXPECT_EQ(result["requests"].items().size(), 6u) << "the FF calls only";
    EXPECT_EQ(scenario.run({"check"}).exitCode, 1u);
}

// A relative DLLPath is shown resolved and normalised, as the system opens it.
TEST(RtmCheck, relativeDllPathIsNamedNormalised) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    scenario.hostIni("[ZBRT]\r\nDLLPath=..\\Nowhere\\engines\r\n");
    const std::string parent = scenario.folderPath().substr(0, scenario.folderPath().rfind('\\'));
    const std::string resolved = parent + "\\Nowhere\\engines";
    const HostRun run = scenario.run({"check"});
    EXPECT_THAT(run.lines, Contains("  to fix: write DLLPath=" + resolved + " in [ZBRT] of " +
                                    scenario.path("rtm.ini")));
    EXPECT_THAT(run.lines, Contains(HasSubstr("names " + resolved + ", which does not exist")));
    EXPECT_THAT(run.lines, Not(Contains(HasSubstr("..\\Nowhere\\engines,"))));
}

// The 32-bit view's key: the fix names the folder it holds, normalised, and it breaks the calls
// the engine there would serve.
TEST(RtmCheck, keyOfThe32BitViewIsFixedWithTheFolderItNames) {
    MachineState machine;
    ThirtyTwoBitView view32;
    Scenario scenario = RtmScenario();
    scenario.engine("zb21\\zbrt.dll", "21.0");
    view32.registryPath("21.0", scenario.path("other\\..\\zb21"));
    const JsonValue result = CheckedHostOf(JsonOutput(scenario.run({"check", "--json"})));
    ASSERT_FALSE(result["findings"].items().empty());
    const JsonValue& finding = result["findings"].items().front();
    EXPECT_EQ(finding["kind"].string(), "registry-32-bit-view");
    EXPECT_THAT(finding["fix"].string(),
                HasSubstr("/v Path /d \"" + scenario.path("zb21") + "\" /reg:64"));
    EXPECT_EQ(finding["breaks"].number(), 6.0); // exact:21.0 and latest 17.0 to 21.0 would take it
}

TEST(RtmCheck, wrongHostIsAUsageError) {
    Scenario scenario = RtmScenario();
    scenario.engine("zb\\zbrt.dll", "19.0");
    const std::string host = CopiedHost(scenario, "app\\host.exe");
    const std::vector<std::vector<std::string>> cases = {
        {"check", "--host", host, "--host", scenario.path("missing.exe")},
        {"check", "--host", "host.exe"},
        {"check", "--host", scenario.path("missing.exe")},
        {"check", "--host", scenario.path("zb\\zbrt.dll")},
        {"check", "--host", scenario.path("zb")},
        {"check", "--host"},
        {"check", "extra"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const HostRun run = scenario.run(arguments);
        EXPECT_EQ(run.exitCode, 2u);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_THAT(run.lines[0], StartsWith("rtm check: "));
    }
}

} // namespace
