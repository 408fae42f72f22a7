// The runtime locator under Wine: the order of its six places, what makes each place pass or be
// skipped, the FF variant, the safe forms, and the disk loader's results, each in a fresh host.
#include "Scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

constexpr char kVersion[] = "21.0";
constexpr char kRuntimeSubfolder[] = "Ostrevia\\Shared\\Zorbel Run-Time";
constexpr char kFixedRuntimeFolder[] = "c:\\Program Files\\Ostrevia\\Shared\\Zorbel Run-Time";
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::size_t kPathSize = MAX_PATH;

enum class Place { HostIni, ExeFolder, RegistryPath, ExpandedBase, ProgramFilesDir, FixedBase };
constexpr Place kPlaces[] = {Place::HostIni,      Place::ExeFolder,       Place::RegistryPath,
                             Place::ExpandedBase, Place::ProgramFilesDir, Place::FixedBase};
// The names the locator reports for its places, in the same order.
constexpr const char* kPlaceNames[] = {"host-ini",      "exe-folder",        "registry-path",
                                       "expanded-base", "program-files-dir", "fixed-base"};
static_assert(std::size(kPlaces) == std::size(kPlaceNames));

const char* NameOf(Place place) {
    return kPlaceNames[static_cast<int>(place)];
}

struct Step {
    std::string place;
    std::string skip;
    bool exists = false;
    std::string candidate;
};

// The "step PLACE SKIP EXISTS CANDIDATE" lines of a walk; the candidate may hold spaces.
std::vector<Step> StepsOf(const HostRun& run) {
    std::vector<Step> steps;
    for (const std::string& line : run.lines) {
        if (line.rfind("step ", 0) != 0) {
            continue;
        }
        std::size_t placeEnd = line.find(' ', 5);
        std::size_t skipEnd = line.find(' ', placeEnd + 1);
        std::size_t existsEnd = line.find(' ', skipEnd + 1);
        steps.push_back(
            {line.substr(5, placeEnd - 5), line.substr(placeEnd + 1, skipEnd - placeEnd - 1),
             line.substr(skipEnd + 1, existsEnd - skipEnd - 1) == "1", line.substr(existsEnd + 1)});
    }
    return steps;
}

Step StepAt(const HostRun& run, Place place) {
    for (const Step& step : StepsOf(run)) {
        if (step.place == NameOf(place)) {
            return step;
        }
    }
    return {"(not walked)", "", false, ""};
}

std::string DllName(bool ff) {
    return ff ? "zbffrt.dll" : "zbrt.dll";
}
std::string FFArgument(bool ff) {
    return ff ? "1" : "0";
}

// Every test moves the ProgramFiles variable and the "ProgramFilesDir" value into its own folder,
// so that the three Program Files places (the same folder by default) can be told apart.
class Locator : public ::testing::Test {
  public:
    Locator() {
        scenario.hostProgram("locator_host.exe").env("ProgramFiles", scenario.path("envpf"));
        machine.programFilesDir(scenario.path("regpf"));
    }

    // Puts an engine at `place`; returns the path the search reports for it.
    std::string Install(Place place, bool ff = false, EngineKind kind = EngineKind::Full) {
        std::string dll = DllName(ff);
        std::string path;
        switch (place) {
        case Place::HostIni:
            path = scenario.path("inidir\\" + dll);
            scenario.hostIni(std::string(ff ? "[ZBFFRT]" : "[ZBRT]") +
                             "\nDLLPath=" + scenario.path("inidir") + "\n");
            break;
        case Place::ExeFolder:
            path = scenario.path(dll);
            break;
        case Place::RegistryPath:
            path = scenario.path("regdir\\" + dll);
            machine.registryPath(kVersion, scenario.path("regdir"), ff);
            break;
        case Place::ExpandedBase:
            path = RuntimeFolderUnder(scenario.path("envpf")) + "\\" + dll;
            break;
        case Place::ProgramFilesDir:
            path = RuntimeFolderUnder(scenario.path("regpf")) + "\\" + dll;
            break;
        case Place::FixedBase:
            InstallEngine(MachineState::SharedRuntimeFolder(kVersion) + "\\" + dll, kVersion, kind);
            return std::string(kFixedRuntimeFolder) + "\\" + kVersion + "\\" + dll;
        }
        InstallEngine(path, kVersion, kind);
        return path;
    }

    static std::string RuntimeFolderUnder(const std::string& base) {
        return base + "\\" + kRuntimeSubfolder + "\\" + kVersion;
    }

    std::string RegistryKey(bool ff = false) const {
        return std::string("SOFTWARE\\Ostrevia\\") +
               (ff ? "Zorbel FF Run-Time\\" : "Zorbel Run-Time\\") + kVersion;
    }

    HostRun Walk(bool ff = false, const std::string& version = kVersion) const {
        return scenario.run({"walk", DllName(ff), version, FFArgument(ff)});
    }

    MachineState machine;
    Scenario scenario;
};

// ---- The order of the places ----

struct OrderCase {
    Place winner;
    bool ff;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << NameOf(c.winner) << (c.ff ? " ff" : "");
}

class LocatorOrder : public Locator, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LocatorOrder, placeBeatsEveryLaterPlaceAndTheWalkStopsThere) {
    const OrderCase& c = GetParam();
    std::string expected;
    for (Place place : kPlaces) {
        if (place >= c.winner) {
            std::string path = Install(place, c.ff);
            if (place == c.winner) {
                expected = path;
            }
        }
    }
    std::string dll = DllName(c.ff);
    HostRun run = scenario.run(
        {"find", dll, kVersion, FFArgument(c.ff), "walk", dll, kVersion, FFArgument(c.ff)});

    EXPECT_THAT(run.lines, Contains("find 0 " + expected));
    EXPECT_EQ(run.lines.back(), "walk 0 " + expected);
    std::vector<Step> steps = StepsOf(run);
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(c.winner) + 1);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_FALSE(steps[i].exists) << steps[i].place;
    }
    EXPECT_EQ(steps.back().place, NameOf(c.winner));
    EXPECT_TRUE(steps.back().exists);
}

constexpr OrderCase kOrderCases[] = {
    {Place::HostIni, false},      {Place::ExeFolder, false},       {Place::RegistryPath, false},
    {Place::ExpandedBase, false}, {Place::ProgramFilesDir, false}, {Place::FixedBase, false},
    {Place::HostIni, true},       {Place::ExeFolder, true},        {Place::RegistryPath, true},
    {Place::ExpandedBase, true},  {Place::ProgramFilesDir, true},  {Place::FixedBase, true},
};

INSTANTIATE_TEST_SUITE_P(Places, LocatorOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             std::string name = NameOf(info.param.winner);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + (info.param.ff ? "_ff" : "_plain");
                         });

// ---- Places passed over: the broken place, why it gave nothing, and who wins instead ----

struct SkipCase {
    const char* name;
    bool ff;
    void (*arrange)(Locator& t);
    Place broken;
    const char* skip; // "none" when a candidate was tested and did not pass
    Place winner;
};

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

// A value for ProgramFiles whose expansion of the base folder reports `size` (counting the NUL).
std::string ProgramFilesExpandingTo(std::size_t size) {
    std::size_t tail = 1 + std::strlen(kRuntimeSubfolder);
    return "C:\\" + std::string(size - 1 - tail - 3, 'x');
}

// A folder of the scenario whose full path is `length` characters long.
std::string FolderOfLength(const Scenario& scenario, std::size_t length) {
    return scenario.path(std::string(length - scenario.folderPath().size() - 1, 'p'));
}

constexpr SkipCase kSkipCases[] = {
    {"iniFolderWithoutTheDll", false,
     [](Locator& t) {
         t.scenario.folder("inidir").hostIni("[ZBRT]\nDLLPath=" + t.scenario.path("inidir") + "\n");
         t.Install(Place::ExeFolder);
     },
     Place::HostIni, "none", Place::ExeFolder},
    {"iniDllPathNamingTheDllFileItself", false,
     [](Locator& t) {
         t.scenario.engine("inidir\\zbrt.dll", kVersion)
             .hostIni("[ZBRT]\nDLLPath=" + t.scenario.path("inidir\\zbrt.dll") + "\n");
         t.Install(Place::ExeFolder);
     },
     Place::HostIni, "none", Place::ExeFolder},
    // The candidate is 260 characters, one too many: cut to fit, it would name the file
    // zbrt.dl beside it.
    {"iniCandidateOneCharacterTooLong", false,
     [](Locator& t) {
         const std::string folder =
             FolderOfLength(t.scenario, kPathSize - std::strlen("\\zbrt.dll"));
         t.scenario.engine(folder + "\\zbrt.dl", kVersion)
             .hostIni("[ZBRT]\nDLLPath=" + folder + "\n");
         t.Install(Place::ExeFolder);
     },
     Place::HostIni, "candidate-too-long", Place::ExeFolder},
    {"iniDllPathEmpty", false,
     [](Locator& t) {
         t.scenario.hostIni("[ZBRT]\nDLLPath=\n");
         t.Install(Place::ExeFolder);
     },
     Place::HostIni, "no-ini-value", Place::ExeFolder},
    {"ffIgnoresThePlainIniSection", true,
     [](Locator& t) {
         t.scenario.engine("inidir\\zbffrt.dll", kVersion)
             .hostIni("[ZBRT]\nDLLPath=" + t.scenario.path("inidir") + "\n");
         t.Install(Place::ExeFolder, true);
     },
     Place::HostIni, "no-ini-value", Place::ExeFolder},
    {"folderNamedLikeTheDll", false,
     [](Locator& t) {
         t.scenario.folder("zbrt.dll");
         t.Install(Place::RegistryPath);
     },
     Place::ExeFolder, "none", Place::RegistryPath},
    {"registryKeyOfAnotherVersion", false,
     [](Locator& t) {
         t.scenario.engine("regdir\\zbrt.dll", kVersion);
         t.machine.registryPath("20.0", t.scenario.path("regdir"));
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "key-missing", Place::ExpandedBase},
    {"ffIgnoresThePlainRegistryKey", true,
     [](Locator& t) {
         t.scenario.engine("regdir\\zbffrt.dll", kVersion);
         t.machine.registryPath(kVersion, t.scenario.path("regdir"), false);
         t.Install(Place::ExpandedBase, true);
     },
     Place::RegistryPath, "key-missing", Place::ExpandedBase},
    {"registryPathEmpty", false,
     [](Locator& t) {
         t.machine.registryPath(kVersion, "");
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "empty-value", Place::ExpandedBase},
    {"registrySzPathIsUsedUnexpanded", false,
     [](Locator& t) {
         t.scenario.engine("envpf\\regexp\\zbrt.dll", kVersion);
         t.machine.registryPath(kVersion, "%ProgramFiles%\\regexp", false, REG_SZ);
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "not-fully-qualified", Place::ExpandedBase},
    // REG_BINARY, because the system adds no terminator of its own to it (for REG_SZ it may).
    {"registryPathFilling260BytesWithoutTerminator", false,
     [](Locator& t) {
         std::string folder = t.scenario.path("regdir");
         t.machine.registryRaw(t.RegistryKey(), "Path", REG_BINARY,
                               folder + std::string(kPathSize - folder.size(), '\\'));
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "value-too-long", Place::ExpandedBase},
    {"registryPathLongerThan260Bytes", false,
     [](Locator& t) {
         t.machine.registryPath(kVersion, "C:\\" + std::string(kPathSize, 'x'));
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "value-too-long", Place::ExpandedBase},
    {"programFilesUndefined", false,
     [](Locator& t) {
         // Were the unexpanded text used, this relative path would be found.
         t.scenario.env("ProgramFiles", std::nullopt)
             .engine(std::string("%ProgramFiles%\\") + kRuntimeSubfolder + "\\" + kVersion +
                         "\\zbrt.dll",
                     kVersion);
         t.Install(Place::ProgramFilesDir);
     },
     Place::ExpandedBase, "variable-undefined", Place::ProgramFilesDir},
    {"expansionReporting260Bytes", false,
     [](Locator& t) {
         t.scenario.env("ProgramFiles", ProgramFilesExpandingTo(kPathSize));
         t.Install(Place::ProgramFilesDir);
     },
     Place::ExpandedBase, "expansion-too-long", Place::ProgramFilesDir},
    {"expansionReporting259BytesIsUsedButItsCandidateIsCut", false,
     [](Locator& t) {
         t.scenario.env("ProgramFiles", ProgramFilesExpandingTo(kPathSize - 1));
         t.Install(Place::ProgramFilesDir);
     },
     Place::ExpandedBase, "candidate-too-long", Place::ProgramFilesDir},
    {"registryExpandSzWhoseExpansionDoesNotFit", false,
     [](Locator& t) {
         // The value itself fits 260 bytes; ProgramFiles (the scenario's folder) makes it longer.
         const std::size_t padding = kPathSize - t.scenario.path("envpf").size();
         t.machine.registryPath(kVersion, "%ProgramFiles%\\" + std::string(padding, 'x'), false,
                                REG_EXPAND_SZ);
         t.Install(Place::ExpandedBase);
     },
     Place::RegistryPath, "expansion-too-long", Place::ExpandedBase},
    {"programFilesDirMissing", false,
     [](Locator& t) {
         t.machine.removeProgramFilesDir();
         t.Install(Place::FixedBase);
     },
     Place::ProgramFilesDir, "value-missing", Place::FixedBase},
};

class LocatorSkipping : public Locator, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(LocatorSkipping, placeIsPassedOverAndTheSearchGoesOn) {
    const SkipCase& c = GetParam();
    c.arrange(*this);
    std::string expected = Install(c.winner, c.ff);
    HostRun run = Walk(c.ff);

    Step broken = StepAt(run, c.broken);
    EXPECT_EQ(broken.skip, c.skip);
    EXPECT_FALSE(broken.exists);
    EXPECT_EQ(run.lines.back(), "walk 0 " + expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocatorSkipping, ::testing::ValuesIn(kSkipCases),
                         [](const ::testing::TestParamInfo<SkipCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Single behaviours ----

TEST_F(Locator, nullVersionTriesOnlyTheIniFolderAndTheExecutableFolder) {
    for (Place place :
         {Place::RegistryPath, Place::ExpandedBase, Place::ProgramFilesDir, Place::FixedBase}) {
        Install(place);
    }
    HostRun missing = Walk(false, "null");
    EXPECT_EQ(missing.lines.back(), "walk 1157 -");
    std::vector<Step> steps = StepsOf(missing);
    ASSERT_EQ(steps.size(), std::size(kPlaces));
    for (std::size_t i = 2; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].skip, "no-version") << steps[i].place;
        EXPECT_EQ(steps[i].candidate, "-") << steps[i].place;
    }

    std::string exeCopy = Install(Place::ExeFolder);
    EXPECT_EQ(Walk(false, "null").lines.back(), "walk 0 " + exeCopy);
}

struct ExpandCase {
    const char* value;  // REG_EXPAND_SZ
    const char* folder; // its expansion, relative to the scenario
};

void PrintTo(const ExpandCase& c, std::ostream* out) {
    *out << c.value;
}

// The '=' after %ProgramFiles% begins no variable's name, so that value names no working folder.
constexpr ExpandCase kExpandCases[] = {
    {"%ProgramFiles%\\regexp", "envpf\\regexp"},
    {"%ProgramFiles%=x%", "envpf=x%"},
};

class LocatorExpandSz : public Locator, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(LocatorExpandSz, regExpandSzPathIsExpandedBeforeUse) {
    const std::string dll = scenario.path(std::string(GetParam().folder) + "\\zbrt.dll");
    scenario.engine(dll, kVersion);
    machine.registryPath(kVersion, GetParam().value, false, REG_EXPAND_SZ);
    HostRun run = scenario.run({"find", "zbrt.dll", kVersion, "0"});
    EXPECT_THAT(run.lines, ElementsAre("find 0 " + dll));
}

INSTANTIATE_TEST_SUITE_P(Values, LocatorExpandSz, ::testing::ValuesIn(kExpandCases));

TEST_F(Locator, registryValueWithoutTerminatorIsReadToItsSize) {
    std::string folder = scenario.path("regdir");
    scenario.engine("regdir\\zbrt.dll", kVersion);
    machine.registryRaw(RegistryKey(), "Path", REG_BINARY, folder);
    HostRun run = scenario.run({"find", "zbrt.dll", kVersion, "0"});
    EXPECT_THAT(run.lines, ElementsAre("find 0 " + folder + "\\zbrt.dll"));
}

TEST_F(Locator, searchWithEveryPlaceUsableMakesSixExistenceTests) {
    scenario.folder("inidir").hostIni("[ZBRT]\nDLLPath=" + scenario.path("inidir") + "\n");
    machine.registryPath(kVersion, scenario.path("regdir"));
    HostRun run = Walk();
    EXPECT_EQ(run.lines.back(), "walk 1157 -");
    std::vector<Step> steps = StepsOf(run);
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                            [](const Step& step) { return step.skip == "none"; }),
              6);
}

// The exact fit in the executable's folder is taken; the same name one folder deeper is cut,
// and the cut text, which names a real engine, is not tested.
TEST_F(Locator, candidateCutToFit260BytesIsSkippedEvenWhenTheCutTextNamesAFile) {
    std::size_t nameLength = kPathSize - 1 - (scenario.folderPath().size() + 1);
    std::string dll = std::string(nameLength - 4, 'z') + ".dll";
    std::string deep = scenario.path("d");
    std::string cutName = dll.substr(0, kPathSize - 1 - (deep.size() + 1));
    scenario.engine("d\\" + cutName, kVersion)
        .engine(dll, kVersion)
        .hostIni("[ZBRT]\nDLLPath=" + deep + "\n");
    HostRun run = scenario.run({"walk", dll, kVersion, "0"});
    EXPECT_EQ(StepAt(run, Place::HostIni).skip, "candidate-too-long");
    EXPECT_EQ(run.lines.back(), "walk 0 " + scenario.path(dll));
}

// ---- The working folder never chooses an engine ----

// The host runs from a folder of its own ("cwd") that holds an engine at `planted`, exactly where
// a value read as relative to the working folder would lead. The place must not take it.
struct WorkingFolderCase {
    const char* name;
    void (*arrange)(Locator& t);
    const char* planted; // under the working folder; empty when no file can stand for it there
    Place broken;
    const char* skip;
    Place winner;
};

void PrintTo(const WorkingFolderCase& c, std::ostream* out) {
    *out << c.name;
}

void IniDllPath(Locator& t, const std::string& value) {
    t.scenario.hostIni("[ZBRT]\nDLLPath=" + value + "\n");
}

// The scenario's own drive, so that a drive-relative path meets the planted engine.
std::string ScenarioDrive(const Locator& t) {
    return t.scenario.folderPath().substr(0, 2);
}

// A drive of the prefix other than the scenario's.
std::string OtherDrive(const Locator& t) {
    return ScenarioDrive(t) == "Z:" ? "C:" : "Z:";
}

void RegistryPathOfType(Locator& t, DWORD type, const std::string& bytes) {
    t.machine.registryRaw(t.RegistryKey(), "Path", type, bytes);
}

void ProgramFilesDirOfType(Locator& t, DWORD type, const std::string& bytes) {
    t.machine.registryRaw(kCurrentVersionKey, "ProgramFilesDir", type, bytes);
}

constexpr char kPlantedEngines[] = "engines\\zbrt.dll";

const WorkingFolderCase kWorkingFolderCases[] = {
    {"iniRelativeFolder", [](Locator& t) { IniDllPath(t, "engines"); }, kPlantedEngines,
     Place::HostIni, "none", Place::RegistryPath},
    {"iniDot", [](Locator& t) { IniDllPath(t, "."); }, "zbrt.dll", Place::HostIni, "none",
     Place::RegistryPath},
    {"iniDotBackslashFolder", [](Locator& t) { IniDllPath(t, ".\\engines"); }, kPlantedEngines,
     Place::HostIni, "none", Place::RegistryPath},
    {"iniQuotedRelativeFolder", [](Locator& t) { IniDllPath(t, "\"engines\""); }, kPlantedEngines,
     Place::HostIni, "none", Place::RegistryPath},
    {"iniVariable", [](Locator& t) { IniDllPath(t, "%RTM_UNSET%\\engines"); },
     "%RTM_UNSET%\\engines\\zbrt.dll", Place::HostIni, "none", Place::RegistryPath},
    // On the INI file's drive: taken from that file's folder, where it is not.
    {"iniDriveRelative", [](Locator& t) { IniDllPath(t, ScenarioDrive(t) + "engines"); },
     kPlantedEngines, Place::HostIni, "none", Place::RegistryPath},
    {"iniDriveRelativeOfAnotherDrive", [](Locator& t) { IniDllPath(t, OtherDrive(t) + "engines"); },
     "", Place::HostIni, "not-plain-relative", Place::RegistryPath},
    // Taken from the INI file's drive: the candidate is tested, and it is not there.
    {"iniRootRelative", [](Locator& t) { IniDllPath(t, "\\engines"); }, "", Place::HostIni, "none",
     Place::RegistryPath},
    {"registryRelativeSz",
     [](Locator& t) { RegistryPathOfType(t, REG_SZ, std::string("engines", 8)); }, kPlantedEngines,
     Place::RegistryPath, "not-fully-qualified", Place::ExpandedBase},
    {"registryDwordSpellingAb",
     [](Locator& t) { RegistryPathOfType(t, REG_DWORD, std::string("ab\0\0", 4)); }, "ab\\zbrt.dll",
     Place::RegistryPath, "not-fully-qualified", Place::ExpandedBase},
    {"registryBinary",
     [](Locator& t) { RegistryPathOfType(t, REG_BINARY, std::string("engines")); }, kPlantedEngines,
     Place::RegistryPath, "not-fully-qualified", Place::ExpandedBase},
    {"registryMultiSz",
     [](Locator& t) { RegistryPathOfType(t, REG_MULTI_SZ, std::string("engines\0\0", 9)); },
     kPlantedEngines, Place::RegistryPath, "not-fully-qualified", Place::ExpandedBase},
    {"registryExpandSzWithUndefinedVariable",
     [](Locator& t) {
         RegistryPathOfType(t, REG_EXPAND_SZ, std::string("%RTM_UNSET%\\engines", 20));
     },
     "%RTM_UNSET%\\engines\\zbrt.dll", Place::RegistryPath, "not-fully-qualified",
     Place::ExpandedBase},
    // Command shells keep each drive's working folder in a variable named =X:, which children
    // inherit; the host's own is set here to its working folder.
    {"registryExpandSzNamingADrivesWorkingFolder",
     [](Locator& t) {
         t.scenario.env("=" + ScenarioDrive(t), t.scenario.path("cwd"));
         RegistryPathOfType(t, REG_EXPAND_SZ, "%=" + ScenarioDrive(t) + "%\\sub" + '\0');
     },
     "sub\\zbrt.dll", Place::RegistryPath, "working-folder-variable", Place::ExpandedBase},
    {"programFilesRelative", [](Locator& t) { t.scenario.env("ProgramFiles", "relpf"); },
     "relpf\\Ostrevia\\Shared\\Zorbel Run-Time\\21.0\\zbrt.dll", Place::ExpandedBase,
     "not-fully-qualified", Place::ProgramFilesDir},
    {"programFilesDirUnexpanded",
     [](Locator& t) { ProgramFilesDirOfType(t, REG_EXPAND_SZ, std::string("%RTM_UNSET%", 12)); },
     "%RTM_UNSET%\\Ostrevia\\Shared\\Zorbel Run-Time\\21.0\\zbrt.dll", Place::ProgramFilesDir,
     "not-fully-qualified", Place::FixedBase},
    {"programFilesDirDwordSpellingAb",
     [](Locator& t) { ProgramFilesDirOfType(t, REG_DWORD, std::string("ab\0\0", 4)); },
     "ab\\Ostrevia\\Shared\\Zorbel Run-Time\\21.0\\zbrt.dll", Place::ProgramFilesDir,
     "not-fully-qualified", Place::FixedBase},
    {"programFilesDirEmpty", [](Locator& t) { t.machine.programFilesDir(""); }, "",
     Place::ProgramFilesDir, "not-fully-qualified", Place::FixedBase},
};

class LocatorWorkingFolder : public Locator,
                             public ::testing::WithParamInterface<WorkingFolderCase> {};

TEST_P(LocatorWorkingFolder, placeIsNotResolvedAgainstTheWorkingFolder) {
    const WorkingFolderCase& c = GetParam();
    scenario.folder("cwd").workingFolder("cwd");
    if (c.planted[0] != '\0') {
        scenario.engine(std::string("cwd\\") + c.planted, kVersion);
    }
    c.arrange(*this);
    std::string expected = Install(c.winner);
    HostRun run =
        scenario.run({"walk", "zbrt.dll", kVersion, "0", "load", "zbrt.dll", kVersion, "0"});

    Step broken = StepAt(run, c.broken);
    EXPECT_EQ(broken.skip, c.skip);
    EXPECT_FALSE(broken.exists);
    EXPECT_THAT(run.lines, Contains("walk 0 " + expected));
    EXPECT_THAT(run.lines,
                Contains("load 0 path=" + expected + " module=" + expected + " version=21.0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LocatorWorkingFolder, ::testing::ValuesIn(kWorkingFolderCases),
                         [](const ::testing::TestParamInfo<WorkingFolderCase>& info) {
                             return std::string(info.param.name);
                         });

// A relative DLLPath names a folder beside the INI file, wherever the host was started from.
class LocatorRelativeDllPath : public Locator, public ::testing::WithParamInterface<const char*> {};

TEST_P(LocatorRelativeDllPath, isTakenFromTheIniFilesFolder) {
    scenario.folder("cwd")
        .workingFolder("cwd")
        .engine("cwd\\rel\\dir\\zbrt.dll", kVersion)
        .engine("rel\\dir\\zbrt.dll", kVersion)
        .engine("zbrt.dll", "20.0")
        .hostIni(std::string("[ZBRT]\nDLLPath=") + GetParam() + "\n");
    std::string expected = scenario.path(std::string(GetParam()) + "\\zbrt.dll");
    HostRun run = scenario.run({"load", "zbrt.dll", kVersion, "0"});
    EXPECT_THAT(run.lines, ElementsAre("load 0 path=" + expected + " module=" +
                                       scenario.path("rel\\dir\\zbrt.dll") + " version=21.0"));
}

INSTANTIATE_TEST_SUITE_P(Values, LocatorRelativeDllPath,
                         ::testing::Values("rel\\dir", ".\\rel\\dir", "cwd\\..\\rel\\dir"));

// A file at a fixed place outside the scenario's folder, for the length of one test.
class OutsideFile {
  public:
    OutsideFile(std::string path, const std::string& version) : path_(std::move(path)) {
        InstallEngine(path_, version);
    }
    ~OutsideFile() { DeleteFileA(path_.c_str()); }
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;

  private:
    std::string path_;
};

// DLLPath forms whose candidate is a full path, or can be made one from the INI file's own
// path without the working folder: the host runs with its working folder on another drive.
struct DllPathFormCase {
    const char* name;
    std::string (*value)(const Locator& t);
    std::string (*engine)(const Locator& t); // where the engine is, and the candidate found
    // The executable's path as the host reports it; null: where it is.
    std::string (*executable)(const Locator& t) = nullptr;
};

// The drive letter in the other case, for letters compared without regard to case.
std::string SwappedCase(std::string drive) {
    drive[0] = static_cast<char>(drive[0] ^ 0x20);
    return drive;
}

std::string Extended(const std::string& path) {
    return "\\\\?\\" + path;
}

void PrintTo(const DllPathFormCase& c, std::ostream* out) {
    *out << c.name;
}

const DllPathFormCase kDllPathFormCases[] = {
    {"bareDrive", [](const Locator&) { return std::string("C:"); },
     [](const Locator&) { return std::string("C:\\zbrt.dll"); }},
    {"rootRelative", [](const Locator& t) { return t.scenario.path("rootrel").substr(2); },
     [](const Locator& t) { return t.scenario.path("rootrel\\zbrt.dll"); }},
    {"driveRelativeOnTheIniFilesDrive",
     [](const Locator& t) { return SwappedCase(ScenarioDrive(t)) + "drel"; },
     [](const Locator& t) { return t.scenario.path("drel\\zbrt.dll"); }},
    {"driveRelativeOnTheIniFilesDriveWrittenExtended",
     [](const Locator& t) { return ScenarioDrive(t) + "drel"; },
     [](const Locator& t) { return Extended(t.scenario.path("drel\\zbrt.dll")); },
     [](const Locator& t) { return Extended(t.scenario.hostPath()); }},
};

class LocatorDllPathForms : public Locator,
                            public ::testing::WithParamInterface<DllPathFormCase> {};

TEST_P(LocatorDllPathForms, areTakenWithoutTheWorkingFolder) {
    const DllPathFormCase& c = GetParam();
    const std::string engine = c.engine(*this);
    const OutsideFile placed(engine, kVersion);
    scenario.engine("zbrt.dll", "20.0")
        .hostIni("[ZBRT]\nDLLPath=" + c.value(*this) + "\n")
        .workingFolder(ScenarioDrive(*this) == "C:" ? "Z:\\tmp" : "C:\\windows");
    std::vector<std::string> commands = {"walk", "zbrt.dll", kVersion, "0",
                                         "load", "zbrt.dll", kVersion, "0"};
    if (c.executable != nullptr) {
        commands.insert(commands.begin(), {"exepath", c.executable(*this)});
    }
    HostRun run = scenario.run(commands);
    const Step step = StepAt(run, Place::HostIni);
    EXPECT_EQ(step.skip, "none");
    EXPECT_EQ(step.candidate, engine);
    EXPECT_THAT(run.lines, Contains("walk 0 " + engine));
    // The system may name a module loaded through \\?\ without that prefix (Wine does).
    const std::string prefix = "\\\\?\\";
    const std::string plain = engine.rfind(prefix, 0) == 0 ? engine.substr(prefix.size()) : engine;
    const std::string loaded = "load 0 path=" + engine + " module=";
    EXPECT_THAT(run.lines, Contains(::testing::AnyOf(loaded + engine + " version=21.0",
                                                     loaded + plain + " version=21.0")));
}

INSTANTIATE_TEST_SUITE_P(Forms, LocatorDllPathForms, ::testing::ValuesIn(kDllPathFormCases),
                         [](const ::testing::TestParamInfo<DllPathFormCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Requests whose names would leave their folder ----

// Which name of the request names no engine.
enum class Spoiled { DllName, Version };

struct NameCase {
    const char* name;
    const char* dllName;
    const char* version;
    const char* planted; // where a search joining the names as they are would find an engine
    Spoiled spoiled;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

// The host runs from the folder "exe" of the scenario; `planted` is relative to the scenario.
constexpr NameCase kNameCases[] = {
    {"versionClimbingOut", "zbrt.dll", "..\\..\\..\\..\\planted", "planted\\zbrt.dll",
     Spoiled::Version},
    {"versionWithSlashes", "zbrt.dll", "21.0/../../../../../planted", "planted\\zbrt.dll",
     Spoiled::Version},
    {"versionParentOnly", "zbrt.dll", "..", "envpf\\Ostrevia\\Shared\\zbrt.dll", Spoiled::Version},
    {"versionWithDrive", "zbrt.dll", "C:planted", "planted\\zbrt.dll", Spoiled::Version},
    {"dllNameInASubfolder", "sub\\zbrt.dll", "21.0", "exe\\sub\\zbrt.dll", Spoiled::DllName},
    {"dllNameClimbingOut", "..\\zbrt.dll", "21.0", "zbrt.dll", Spoiled::DllName},
    {"dllNameWithDrive", "C:zbrt.dll", "21.0", "exe\\zbrt.dll", Spoiled::DllName},
    // Windows drops trailing dots and spaces: "" and "." name the folder above the versions,
    // "21.0." the folder 21.0 and "zbrt.dll." the file zbrt.dll.
    {"versionEmpty", "zbrt.dll", "", "envpf\\Ostrevia\\Shared\\Zorbel Run-Time\\zbrt.dll",
     Spoiled::Version},
    {"versionDot", "zbrt.dll", ".", "envpf\\Ostrevia\\Shared\\Zorbel Run-Time\\zbrt.dll",
     Spoiled::Version},
    {"versionTrailingDot", "zbrt.dll", "21.0.",
     "envpf\\Ostrevia\\Shared\\Zorbel Run-Time\\21.0\\zbrt.dll", Spoiled::Version},
    {"versionTrailingSpace", "zbrt.dll", "21.0 ",
     "envpf\\Ostrevia\\Shared\\Zorbel Run-Time\\21.0\\zbrt.dll", Spoiled::Version},
    {"dllNameTrailingDot", "zbrt.dll.", "21.0", "exe\\zbrt.dll", Spoiled::DllName},
    {"dllNameTrailingSpace", "zbrt.dll ", "21.0", "exe\\zbrt.dll", Spoiled::DllName},
    {"dllNameEmpty", "", "21.0", "exe\\zbrt.dll", Spoiled::DllName},
    {"dllNameDot", ".", "21.0", "exe\\zbrt.dll", Spoiled::DllName},
};

class LocatorNames : public Locator, public ::testing::WithParamInterface<NameCase> {};

// A DLL name is joined at every place and spoils them all; a version is joined only from the
// registry place on, and the first two places, which never use it, are walked as for a null one.
TEST_P(LocatorNames, nameThatIsNoSinglePathComponentSpoilsEveryPlaceThatJoinsIt) {
    const NameCase& c = GetParam();
    scenario.engine(c.planted, kVersion).hostName("exe\\host.exe");
    const std::vector<std::string> commands = {"walk", c.dllName, c.version, "0",
                                               "load", c.dllName, c.version, "0"};
    HostRun run = scenario.run(commands);
    std::vector<Step> steps = StepsOf(run);
    ASSERT_EQ(steps.size(), std::size(kPlaces));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool joined = c.spoiled == Spoiled::DllName || kPlaces[i] >= Place::RegistryPath;
        if (joined) {
            EXPECT_EQ(steps[i].skip, "name-holds-path") << steps[i].place;
            EXPECT_EQ(steps[i].candidate, "-") << steps[i].place;
        } else {
            EXPECT_NE(steps[i].skip, "name-holds-path") << steps[i].place;
        }
    }
    EXPECT_THAT(run.lines, Contains("walk 1157 -"));
    EXPECT_THAT(run.lines, Contains("load 1157 path=untouched module=untouched version=-"));
    if (c.spoiled == Spoiled::Version) {
        const std::string beside = scenario.path("exe\\zbrt.dll");
        scenario.engine(beside, kVersion);
        HostRun found = scenario.run(commands);
        EXPECT_THAT(found.lines, Contains("walk 0 " + beside));
        EXPECT_THAT(found.lines,
                    Contains("load 0 path=" + beside + " module=" + beside + " version=21.0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocatorNames, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.name);
                         });

// The key name is built in 200 bytes: a version that fits is looked up, and one that would be
// cut is not, even when the cut name is a key that names a real engine.
TEST_F(Locator, registryKeyNameThatWouldBeCutSkipsTheRegistryPlace) {
    const std::size_t fitting = 199 - (std::string("SOFTWARE\\Ostrevia\\Zorbel Run-Time\\").size());
    const std::string version = std::string(fitting, '2');
    scenario.engine("regdir\\zbrt.dll", kVersion);
    machine.registryRaw("SOFTWARE\\Ostrevia\\Zorbel Run-Time\\" + version, "Path", REG_SZ,
                        scenario.path("regdir") + '\0');
    HostRun run =
        scenario.run({"walk", "zbrt.dll", version, "0", "walk", "zbrt.dll", version + "2", "0"});
    std::vector<Step> steps = StepsOf(run);
    ASSERT_EQ(steps.size(), 3 + std::size(kPlaces));
    EXPECT_EQ(steps[2].place, "registry-path");
    EXPECT_TRUE(steps[2].exists);
    EXPECT_EQ(steps[2].candidate, scenario.path("regdir\\zbrt.dll"));
    EXPECT_EQ(steps[3 + 2].place, "registry-path");
    EXPECT_EQ(steps[3 + 2].skip, "key-name-too-long");
    EXPECT_EQ(run.lines.back(), "walk 1157 -");
}

struct HostNameCase {
    const char* name;
    const char* hostName;
    const char* decoyIni; // where an INI named from the host's extension would be
};

// Four characters are replaced whatever they are; with "ab" they reach into the folder's name.
constexpr HostNameCase kHostNameCases[] = {
    {"withoutExtension", "hostprog", "hostprog.ini"},
    {"shorterThanFourCharacters", "ab", "ab.ini"},
};

void PrintTo(const HostNameCase& c, std::ostream* out) {
    *out << c.hostName;
}

class LocatorHostName : public Locator, public ::testing::WithParamInterface<HostNameCase> {};

TEST_P(LocatorHostName, iniNameReplacesTheLastFourCharactersOfTheExecutablePath) {
    const HostNameCase& c = GetParam();
    scenario.hostName(c.hostName);
    std::string host = scenario.hostPath();
    std::string ini = host.substr(0, host.size() - 4) + ".ini";
    WriteTextFile(ini, "[ZBRT]\nDLLPath=" + scenario.path("inidir") + "\n");
    WriteTextFile(scenario.path(c.decoyIni), "[ZBRT]\nDLLPath=" + scenario.path("decoy") + "\n");
    scenario.engine("inidir\\zbrt.dll", kVersion).engine("decoy\\zbrt.dll", kVersion);
    HostRun run = scenario.run({"find", "zbrt.dll", kVersion, "0"});
    DeleteFileA(ini.c_str());
    EXPECT_THAT(run.lines, ElementsAre("find 0 " + scenario.path("inidir\\zbrt.dll")));
}

INSTANTIATE_TEST_SUITE_P(Names, LocatorHostName, ::testing::ValuesIn(kHostNameCases),
                         [](const ::testing::TestParamInfo<HostNameCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The disk loader ----

TEST_F(Locator, loadGivesZeroTheHandleAndTheFullPathAndLoadsWithoutAPathBuffer) {
    std::string path = Install(Place::RegistryPath);
    HostRun run = scenario.run(
        {"load", "zbrt.dll", kVersion, "0", "load", "zbrt.dll", kVersion, "0", "nullbuf"});
    EXPECT_THAT(run.lines, ElementsAre("load 0 path=" + path + " module=" + path + " version=21.0",
                                       "load 0 path=untouched module=" + path + " version=21.0"));
}

TEST_F(Locator, loadFindingNothingGives1157AndWritesNeitherPathNorModule) {
    HostRun run = scenario.run({"load", "zbrt.dll", kVersion, "0"});
    EXPECT_THAT(run.lines, ElementsAre("load 1157 path=untouched module=untouched version=-"));
}

TEST_F(Locator, loadOfAFileThatIsNoDllGivesTheLoadErrorAndItsPath) {
    std::string path = Install(Place::ExeFolder, false, EngineKind::NotADll);
    SetLastError(0);
    HMODULE direct = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD expectedError = GetLastError();
    ASSERT_EQ(direct, nullptr);
    ASSERT_NE(expectedError, 0u);
    ASSERT_NE(expectedError, static_cast<DWORD>(ERROR_DLL_NOT_FOUND));

    HostRun run = scenario.run({"load", "zbrt.dll", kVersion, "0"});
    EXPECT_THAT(run.lines, ElementsAre("load " + std::to_string(expectedError) + " path=" + path +
                                       " module=null version=-"));
}

// A host whose own path does not fit 260 bytes has no INI file and no folder for the search:
// both places are skipped, even where the path cut to 259 characters would lead to an engine.
// (Wine starts no program from such a path, so the host has its loader entry report one.)
TEST_F(Locator, executablePathLongerThan260CharactersSkipsTheIniAndExecutableFolderPlaces) {
    const std::size_t shown = kPathSize - 1 - (scenario.folderPath().size() + 1);
    scenario
        .file(std::string(shown - 4, 'x') + ".ini",
              "[ZBRT]\nDLLPath=" + scenario.path("inidir") + "\n")
        .engine("inidir\\zbrt.dll", kVersion)
        .engine("zbrt.dll", kVersion);
    std::string expected = Install(Place::RegistryPath);
    HostRun run =
        scenario.run({"longexe", std::string(300, 'x'), "walk", "zbrt.dll", kVersion, "0"});
    EXPECT_EQ(run.lines.front(), "longexe 1");
    EXPECT_EQ(StepAt(run, Place::HostIni).skip, "no-executable-path");
    EXPECT_EQ(StepAt(run, Place::ExeFolder).skip, "no-executable-path");
    EXPECT_EQ(run.lines.back(), "walk 0 " + expected);
}

} // namespace
