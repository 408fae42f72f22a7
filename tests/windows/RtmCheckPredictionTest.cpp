// rtm check's prediction against a real host: on each planted installation the host makes every
// one of the 18 calls in a fresh process, and each must end as `rtm check --host` said. Then each
// cause check blames is taken away and the calls it breaks must change, and each fix's steps are
// carried out and the calls it must mend must be mended, with no served call made worse.
#include "InstallationEdits.h"
#include "RtmScenarioSupport.h"
#include "ThirtyTwoBitView.h"

#include "Figure.h"
#include "UniqueHandle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

using ::testing::UnorderedElementsAreArray;

namespace {

constexpr char kSettingOff[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n";
constexpr char kVersions[][5] = {"16.0", "17.0", "18.0", "19.0", "20.0", "21.0"};
// What the host's buffers hold when a call leaves them as they were (see fixtures/Host.cpp).
constexpr int kUntouchedError = 12345;
constexpr char kUntouchedPath[] = "untouched";
// Hosts of a planted installation run this many at once: the installation is only read then.
constexpr unsigned kHostsAtOnce = 6;

// One of the 18 calls, and the host's command that makes it.
struct Call {
    std::string id;
    std::vector<std::string> command;
    std::string version;
    bool latest;
};

std::vector<Call> AllCalls() {
    std::vector<Call> calls;
    for (const char* version : kVersions) {
        calls.push_back(
            {std::string("exact:") + version, {"exact", "zbrt.dll", version, "0"}, version, false});
        calls.push_back({std::string("exact-ff:") + version,
                         {"exact", "zbffrt.dll", version, "1"},
                         version,
                         false});
        calls.push_back({std::string("latest:") + version,
                         {"latest", "zbrt.dll", version, "0"},
                         version,
                         true});
    }
    return calls;
}

// What one call gave the host: null members are what the call left alone or returned null.
struct Observed {
    std::optional<std::string> engine;
    std::optional<std::string> engineVersion;
    std::optional<int> error;
    std::optional<std::string> path;
    bool reported = false;

    bool operator==(const Observed& other) const {
        return engine == other.engine && engineVersion == other.engineVersion &&
               error == other.error && path == other.path && reported == other.reported;
    }
    bool operator!=(const Observed& other) const { return !(*this == other); }
};

std::string Text(const std::optional<std::string>& text) {
    return text ? *text : std::string("null");
}

std::string Describe(const Observed& observed) {
    std::ostringstream out;
    out << "engine " << Text(observed.engine) << ", version " << Text(observed.engineVersion)
        << ", error " << (observed.error ? std::to_string(*observed.error) : "null") << ", path "
        << Text(observed.path);
    return observed.reported ? out.str() : "no result line";
}

std::string Between(const std::string& line, const std::string& from, const std::string& to) {
    const std::size_t start = line.find(from);
    if (start == std::string::npos) {
        return std::string();
    }
    const std::size_t begin = start + from.size();
    const std::size_t end = to.empty() ? std::string::npos : line.find(to, begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// "result MODULE err=N path=P version=V", as the host reports a loader's result.
Observed ParseResult(const HostRun& run) {
    Observed observed;
    for (const std::string& line : run.lines) {
        if (line.rfind("result ", 0) != 0) {
            continue;
        }
        observed.reported = true;
        const std::string engine = Between(line, "result ", " err=");
        const std::string error = Between(line, " err=", " path=");
        const std::string path = Between(line, " path=", " version=");
        const std::string version = Between(line, " version=", "");
        if (engine != "null") {
            observed.engine = engine;
            observed.engineVersion = version;
        }
        if (error != std::to_string(kUntouchedError)) {
            observed.error = std::stoi(error);
        }
        if (path != kUntouchedPath) {
            observed.path = path;
        }
    }
    return observed;
}

// The versions a call accepts: its own, and with the switch on the roll-forward call the map's
// row for it (16.0's row holds only itself).
int VersionIndex(const std::string& version) {
    for (int i = 0; i < static_cast<int>(std::size(kVersions)); ++i) {
        if (version == kVersions[i]) {
            return i;
        }
    }
    return -1;
}

bool Accepts(const Call& call, bool switchOn, const std::string& version) {
    if (!call.latest || !switchOn || call.version == "16.0") {
        return version == call.version;
    }
    return VersionIndex(version) >= VersionIndex(call.version);
}

bool IsOk(const Call& call, bool switchOn, const Observed& observed) {
    return observed.engineVersion && Accepts(call, switchOn, *observed.engineVersion);
}

// The setting the host reads, from what check says of it.
bool SwitchOf(const JsonValue& check) {
    return check["setting"]["enabled"].boolean();
}

// A folder name without ANSI characters (in UTF-8, as the harness takes such names).
constexpr char kNonAnsiFolder[] = "\xC5\x82\xE4\xB8\xAD";

// The test program's PATH, which the host's and rtm's own extend.
std::string PathNow() {
    char path[32768] = "";
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof(path));
    return length < sizeof(path) ? std::string(path, length) : std::string();
}

struct Planted {
    MachineState& machine;
    Scenario& scenario;
    ThirtyTwoBitView& view32;
};

// An installation laid out by its case's builder lines, and laid out afresh on demand.
class Installation {
  public:
    explicit Installation(std::function<void(Planted&)> plant) : plant_(std::move(plant)) {
        layOut();
    }

    void layOut() {
        scenario_.reset();
        view32_.reset();
        machine_.reset();
        machine_ = std::make_unique<MachineState>();
        view32_ = std::make_unique<ThirtyTwoBitView>();
        scenario_ = std::make_unique<Scenario>();
        Planted at{*machine_, *scenario_, *view32_};
        plant_(at);
        scenario_->installHost();
    }

    Scenario& scenario() { return *scenario_; }

    // rtm check --host on the installation as it is now.
    HostRun check(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {"check", "--host", scenario_->hostPath(), "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return scenario_->runFromBin("rtm.exe", arguments);
    }

    // The calls, each made by the host in a fresh process, several at once.
    std::map<std::string, Observed> run(const std::vector<Call>& calls) {
        std::vector<Observed> results(calls.size());
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < kHostsAtOnce; ++i) {
            workers.emplace_back([&] {
                for (std::size_t at = next++; at < calls.size(); at = next++) {
                    results[at] = ParseResult(scenario_->runLaidOut(calls[at].command));
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        std::map<std::string, Observed> byId;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            byId[calls[i].id] = results[i];
        }
        return byId;
    }

  private:
    std::function<void(Planted&)> plant_;
    std::unique_ptr<MachineState> machine_;
    std::unique_ptr<ThirtyTwoBitView> view32_;
    std::unique_ptr<Scenario> scenario_;
};

std::optional<std::string> StringOrNull(const JsonValue& value) {
    return value.isNull() ? std::nullopt : std::optional<std::string>(value.string());
}

bool SamePath(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || _stricmp(a->c_str(), b->c_str()) == 0);
}

std::vector<std::string> Strings(const JsonValue& list) {
    std::vector<std::string> strings;
    for (const JsonValue& item : list.items()) {
        strings.push_back(item.string());
    }
    return strings;
}

// Every call of the host against check's `requests`.
void ExpectPredicted(const JsonValue& check, const std::map<std::string, Observed>& observed) {
    const bool switchOn = SwitchOf(check);
    std::map<std::string, const JsonValue*> predicted;
    for (const JsonValue& request : check["requests"].items()) {
        predicted[request["id"].string()] = &request;
    }
    ASSERT_EQ(predicted.size(), 18u)
        << "check predicts " << check["requests"].items().size() << " calls";
    for (const Call& call : AllCalls()) {
        SCOPED_TRACE(call.id);
        ASSERT_EQ(predicted.count(call.id), 1u);
        // A call that depends on what rtm cannot know: its first end is the case of these tests
        // (the host shares rtm's PATH).
        const JsonValue& request = (*predicted[call.id])["ends"].isNull()
                                       ? *predicted[call.id]
                                       : (*predicted[call.id])["ends"].items().front();
        const JsonValue& whole = *predicted[call.id];
        const Observed& got = observed.at(call.id);
        ASSERT_TRUE(got.reported) << "the host reported no result";
        EXPECT_EQ(whole["call"].string(), call.latest ? "LoadLatestCompatibleRTE" : "LoadExactRTE");
        EXPECT_EQ(whole["dll"].string(), call.command[1]);
        EXPECT_EQ(whole["version"].string(), call.version);
        EXPECT_EQ(whole["ff"].boolean(), call.command[3] == "1");
        // The module as the loader names it.
        EXPECT_EQ(StringOrNull(request["engine"]), got.engine) << Describe(got);
        EXPECT_TRUE(SamePath(StringOrNull(request["engine"]), got.engine))
            << "predicted " << Text(StringOrNull(request["engine"])) << ", got " << Describe(got);
        // An empty or null path: the buffer is left as the host filled it. Byte for byte: it is
        // what the library wrote into the host's buffer.
        std::optional<std::string> path = StringOrNull(request["path"]);
        if (path && path->empty()) {
            path.reset();
        }
        EXPECT_EQ(path, got.path) << "predicted path " << Text(StringOrNull(request["path"]))
                                  << ", got " << Describe(got);
        const std::optional<int> error =
            request["error"].isNull()
                ? std::nullopt
                : std::optional<int>(static_cast<int>(request["error"].number()));
        EXPECT_EQ(error, got.error) << Describe(got);
        if (request["ok"].isNull()) {
            // A version only the engine's own code sets: not known, and so not judged.
            EXPECT_EQ(Strings(whole["dependsOn"]), std::vector<std::string>{"engine-code"});
            EXPECT_TRUE(request["engineVersion"].isNull());
            EXPECT_TRUE(got.engine.has_value()) << Describe(got);
        } else {
            EXPECT_EQ(StringOrNull(request["engineVersion"]), got.engineVersion) << Describe(got);
            EXPECT_EQ(request["ok"].boolean(), IsOk(call, switchOn, got)) << Describe(got);
        }
    }
}

std::vector<std::string> Served(const std::map<std::string, Observed>& observed, bool switchOn) {
    std::vector<std::string> ids;
    for (const Call& call : AllCalls()) {
        if (IsOk(call, switchOn, observed.at(call.id))) {
            ids.push_back(call.id);
        }
    }
    return ids;
}

std::vector<Call> CallsNamed(const std::vector<std::string>& ids) {
    std::vector<Call> calls;
    for (const Call& call : AllCalls()) {
        if (std::find(ids.begin(), ids.end(), call.id) != ids.end()) {
            calls.push_back(call);
        }
    }
    return calls;
}

bool Intersects(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&b](const std::string& id) {
        return std::find(b.begin(), b.end(), id) != b.end();
    });
}

// A finding check blames for calls, as the table expects it.
struct Blame {
    const char* kind;
    std::vector<std::string> broken;
    std::vector<std::string> fix;        // the ops of its fix's actions, in order
    std::vector<std::string> named = {}; // what its text must name
};

struct PredictionCase {
    const char* name;
    std::function<void(Planted&)> plant;
    std::vector<std::string> served; // the calls whose engine the host accepts
    std::vector<Blame> blamed;       // the findings that break calls, most calls first
    // For a finding about the setting, whose fix is judged by what the file then says: the
    // switch once it is carried out.
    std::optional<bool> switchAfterFix = std::nullopt;
};

void PrintTo(const PredictionCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> Ids(const char* kind, std::initializer_list<const char*> versions) {
    std::vector<std::string> ids;
    for (const char* version : versions) {
        ids.push_back(std::string(kind) + ":" + version);
    }
    return ids;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `folder`, at any depth.
void FilesUnder(const std::string& folder, std::vector<std::string>& files) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            FilesUnder(path, files);
        } else {
            files.push_back(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The text lines of an INI file, a UTF-16 one decoded (its text is ASCII in these cases).
std::vector<std::string> IniLines(const std::string& path) {
    std::string bytes = FileBytes(path);
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        std::string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += bytes[i];
        }
        bytes = text;
    }
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// What a fix must keep: every engine (a file that names the export gZBRTVersion: an engine of
// any architecture, loadable or not) by its bytes, wherever it goes, and every line of the
// host's INI files but those of the keys the fix sets.
struct Kept {
    std::multiset<std::string> engines;
    std::map<std::string, std::vector<std::string>> iniLines;
};

Kept WhatMustBeKept(const Scenario& scenario) {
    Kept kept;
    std::vector<std::string> files;
    FilesUnder(scenario.folderPath(), files);
    FilesUnder(MachineState::SharedRuntimeFolder("16.0").substr(
                   0, MachineState::SharedRuntimeFolder("16.0").rfind('\\')),
               files);
    for (const std::string& file : files) {
        const std::string bytes = FileBytes(file);
        const bool ini = file.size() > 4 && _stricmp(file.c_str() + file.size() - 4, ".ini") == 0;
        if (ini) {
            kept.iniLines[file] = IniLines(file);
        } else if (bytes.find("gZBRTVersion") != std::string::npos) {
            kept.engines.insert(bytes);
        }
    }
    return kept;
}

bool SetsKey(const std::vector<JsonValue>& actions, const std::string& line) {
    return std::any_of(actions.begin(), actions.end(), [&line](const JsonValue& action) {
        const std::string prefix =
            action["op"].string() == "ini-set" ? action["key"].string() + "=" : std::string("\n");
        return _strnicmp(line.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
}

void ExpectKept(const Kept& before, const Kept& after, const std::vector<JsonValue>& actions) {
    for (const std::string& engine : before.engines) {
        EXPECT_GE(after.engines.count(engine), before.engines.count(engine))
            << "an engine of " << engine.size() << " bytes was lost";
    }
    for (const auto& [file, lines] : before.iniLines) {
        const auto now = after.iniLines.find(file);
        ASSERT_NE(now, after.iniLines.end()) << file << " was deleted";
        for (const std::string& line : lines) {
            if (!SetsKey(actions, line)) {
                EXPECT_EQ(std::count(now->second.begin(), now->second.end(), line), 1)
                    << file << " lost the line " << line;
            }
        }
    }
}

// Steps meant only for a case rtm cannot tell ("onlyIf"): they mend no call by themselves.
bool Conditional(const std::vector<JsonValue>& actions) {
    return std::any_of(actions.begin(), actions.end(),
                       [](const JsonValue& action) { return action.has("onlyIf"); });
}

// The dependency of the fixture engine made to import a DLL that is nowhere: the engine's load
// fails two levels down.
void ImportMissingBelowTheDependency(const std::string& engineFolder) {
    const std::string path = engineFolder + "\\zbdep.dll";
    std::string bytes = FileBytes(path);
    const std::size_t at = bytes.find("msvcrt.dll");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "zbdepb.dll");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const PredictionCase kCases[] = {
    {"nothingInstalled", [](Planted&) {}, {}, {}},
    {"healthy",
     [](Planted& at) {
         at.machine.registryPath("18.0", at.scenario.path("zb18"));
         at.scenario.engine("zb18\\zbrt.dll", "18.0");
         InstallEngine(SharedDll("17.0"), "17.0");
         InstallEngine(SharedDll("21.0"), "21.0");
         InstallEngine(SharedDll("20.0", "zbffrt.dll"), "20.0");
     },
     Joined(Joined(Ids("exact", {"17.0", "18.0", "21.0"}), {"exact-ff:20.0"}),
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    {"settingOffWrongVersionInAFolder",
     [](Planted& at) {
         at.scenario.hostIni(kSettingOff);
         InstallEngine(SharedDll("18.0"), "19.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"exact:21.0", "latest:21.0"},
     {{"version-mismatch", {"exact:18.0", "latest:18.0"}, {"move-file"}}}},
    {"oldEngineBesideTheHost",
     [](Planted& at) {
         at.scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("19.0"), "19.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"exact:17.0", "latest:17.0"},
     {{"answers-every-version",
       Joined(Ids("exact", {"16.0", "18.0", "19.0", "20.0", "21.0"}),
              Ids("latest", {"16.0", "18.0", "19.0", "20.0", "21.0"})),
       {"move-file"}}}}, // to its own version's folder, never deleted
    // A file that is no PE image: Wine maps a 32-bit DLL into a 64-bit process and runs its entry
    // point, where Windows fails the load with 193, so a real host cannot show that case here.
    {"brokenFileBesideTheHost",
     [](Planted& at) {
         at.scenario.engine("zbrt.dll", "", EngineKind::NotADll);
         InstallEngine(SharedDll("21.0"), "21.0"); // a victim: correct, behind the broken file
         InstallEngine(SharedDll("20.0"), "18.0"); // wrong, but only once the first is gone
     },
     {},
     {{"not-a-64-bit-dll",
       Joined(Ids("exact", {"16.0", "17.0", "18.0", "19.0", "20.0", "21.0"}),
              Ids("latest", {"16.0", "17.0", "18.0", "19.0", "20.0", "21.0"})),
       {"delete-file"}},
      {"version-mismatch", {"exact:20.0"}, {"move-file"}}}},
    {"missingDependency",
     [](Planted&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
         RemoveTree(MachineState::SharedRuntimeFolder("21.0") + "\\zbdep.dll");
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     {"exact:18.0", "latest:17.0", "latest:18.0"},
     {{"missing-dependency",
       {"exact:21.0", "latest:19.0", "latest:20.0", "latest:21.0"},
       {}}}}, // rtm cannot supply the DLL: the fix says where it goes, and no engine is deleted
    {"missingDependencyTwoLevelsDown",
     [](Planted&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithDependency);
         ImportMissingBelowTheDependency(MachineState::SharedRuntimeFolder("21.0"));
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     {"exact:18.0", "latest:17.0", "latest:18.0"},
     {{"missing-dependency", {"exact:21.0", "latest:19.0", "latest:20.0", "latest:21.0"}, {}}}},
    {"staleRegistration",
     [](Planted& at) {
         at.machine.registryPath("19.0", at.scenario.path("uninstalled"));
         InstallEngine(SharedDll("18.0"), "18.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:18.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     // 19.0 was installed there: the registration breaks exact:19.0, and its removal is only
     // for a version uninstalled on purpose.
     {{"folder-missing", {"exact:19.0"}, {"registry-delete-value"}}}},
    // Every call meets the old engine beside the host first. Without it, latest:18.0 and
    // latest:19.0 meet the broken 20.0 file, then the broken 19.0 one, and end at the 19.0 file
    // either way: the 20.0 file changes nothing for them, so it breaks only the 20.0 calls.
    {"brokenFilesBehindAnEngineForEveryVersion",
     [](Planted& at) {
         at.scenario.engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("20.0"), "", EngineKind::NotADll);
         InstallEngine(SharedDll("19.0"), "", EngineKind::NotADll);
     },
     {"exact:17.0", "latest:17.0"},
     {{"answers-every-version",
       Joined(Ids("exact", {"16.0", "18.0", "19.0", "20.0", "21.0"}),
              Ids("latest", {"16.0", "18.0", "19.0", "20.0", "21.0"})),
       {"move-file"}},
      {"not-a-64-bit-dll", {"exact:19.0", "latest:18.0", "latest:19.0"}, {"delete-file"},
       {SharedDll("19.0")}},
      {"not-a-64-bit-dll", {"exact:20.0", "latest:20.0"}, {"delete-file"}, {SharedDll("20.0")}}}},
    {"ffWrongVersion",
     [](Planted&) {
         InstallEngine(SharedDll("20.0", "zbffrt.dll"), "21.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:21.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {{"version-mismatch", {"exact-ff:20.0"}, {"move-file"}}}},
    {"staleRegistryKey",
     [](Planted& at) {
         at.machine.registryPath("20.0", at.scenario.path("uninstalled"));
         InstallEngine(SharedDll("20.0"), "20.0");
     },
     Joined({"exact:20.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0"})),
     {}},
    {"wrongVersionInAFolderWithTheSwitchOn",
     [](Planted&) { InstallEngine(SharedDll("18.0"), "19.0"); },
     {"latest:17.0", "latest:18.0"},
     {{"version-mismatch", {"exact:18.0"}, {"move-file"}}}},
    {"dllPathNamesTheRegisteredFolder",
     [](Planted& at) {
         at.machine.registryPath("18.0", at.scenario.path("zb18"));
         at.scenario.engine("zb18\\zbrt.dll", "18.0");
         at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path("zb18") + "\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"exact:18.0", "latest:17.0", "latest:18.0"},
     {{"answers-every-version",
       Joined(Ids("exact", {"16.0", "17.0", "19.0", "20.0", "21.0"}),
              Ids("latest", {"16.0", "19.0", "20.0", "21.0"})),
       {"ini-set"}}}}, // the line, not the registered engine
    {"utf16SettingFile",
     [](Planted& at) {
         std::string bytes = "\xFF\xFE";
         // Other keys and a comment, which saving it again as ANSI must keep.
         const std::string text =
             std::string(kSettingOff) + "; written by the installer\r\n[Other]\r\nKey=Value\r\n";
         for (char c : text) {
             bytes += c;
             bytes += '\0';
         }
         at.scenario.hostIni(bytes);
         InstallEngine(SharedDll("18.0"), "18.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:18.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {},
     false},
    {"keyOnlyInThe32BitView",
     [](Planted& at) {
         at.scenario.engine("zb19\\zbrt.dll", "19.0");
         at.view32.registryPath("19.0", at.scenario.path("zb19"));
     },
     {},
     {{"registry-32-bit-view",
       {"exact:19.0", "latest:17.0", "latest:18.0", "latest:19.0"},
       {"registry-set-value"}}}},
    // The host holds the library, so an engine's import of it is met by name.
    {"engineImportingTheLibrary",
     [](Planted&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::ImportsLibrary);
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     Joined({"exact:18.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // host.exe imports zbhosta.dll, which imports zbdep.dll; the engine imports zbdep.dll, which
    // lies only beside the host, where an engine's load does not look.
    {"dependencyHeldThroughTheHostsImports",
     [](Planted& at) {
         at.scenario.hostProgram("host_imports_dependency.exe")
             .builtFile("zbhosta.dll", "zbhosta.dll")
             .builtFile("zbdep.dll", "zbdep.dll")
             .folder("start")
             .workingFolder("start");
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::DependencyElsewhere);
     },
     Joined({"exact:21.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // The host links zbrt.dll, found on PATH: the places for loaded engines serve it, and only
    // for plain calls.
    {"plainEngineTheHostLinksFoundOnPath",
     [](Planted& at) {
         at.scenario.hostProgram("host_links_zbrt.exe")
             .env("PATH", at.scenario.path("onpath") + ";" + PathNow());
         InstallEngine(at.scenario.path("onpath\\zbrt.dll"), "20.0", EngineKind::LinkedPlain);
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:20.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // A loaded FF engine serves the FF call and the plain one of its version.
    {"ffEngineTheHostLinksFoundOnPath",
     [](Planted& at) {
         at.scenario.hostProgram("host_links_zbffrt.exe")
             .env("PATH", at.scenario.path("onpath") + ";" + PathNow());
         InstallEngine(at.scenario.path("onpath\\zbffrt.dll"), "19.0", EngineKind::LinkedFF);
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:19.0", "exact-ff:19.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // The loader names the module with the import table's letter case (ZBRT.dll), and the
    // library's test of a loaded module's path is case-sensitive: no loaded engine serves.
    {"engineTheHostLinksInCapitals",
     [](Planted& at) {
         at.scenario.hostProgram("host_links_ZBRT.exe")
             .env("PATH", at.scenario.path("onpath") + ";" + PathNow());
         InstallEngine(at.scenario.path("onpath\\zbrt.dll"), "20.0", EngineKind::LinkedPlain);
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     Joined({"exact:21.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // The engine is named as the loader names the module; the path as the library joined it.
    {"registryPathWithATrailingSeparator",
     [](Planted& at) {
         at.machine.registryPath("21.0", at.scenario.path("zb21") + "\\");
         at.scenario.engine("zb21\\zbrt.dll", "21.0");
     },
     Joined({"exact:21.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    {"registryPathThroughDotDot",
     [](Planted& at) {
         at.machine.registryPath("21.0", at.scenario.path("other\\..\\zb21"));
         at.scenario.folder("other").engine("zb21\\zbrt.dll", "21.0");
     },
     Joined({"exact:21.0"}, Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
    // The library has its host's path as GetModuleFileNameA gives it: under a folder named
    // outside the ANSI code page that names no folder, so places 4 and 5 find nothing and no
    // INI file is read (the setting is on).
    {"hostUnderANonAnsiFolder",
     [](Planted& at) {
         at.scenario.hostName(kNonAnsiFolder + std::string("\\host.exe")).hostIni(kSettingOff);
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     {"exact:18.0", "latest:17.0", "latest:18.0"},
     {}},
    {"engineThatSetsItsVersionWhenLoaded",
     [](Planted&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::VersionInDllMain);
         InstallEngine(SharedDll("18.0"), "18.0");
     },
     Joined({"exact:18.0", "exact:21.0"},
            Ids("latest", {"17.0", "18.0", "19.0", "20.0", "21.0"})),
     {}},
};

// The findings that break calls, in check's order.
std::vector<const JsonValue*> Blaming(const JsonValue& check) {
    std::vector<const JsonValue*> blaming;
    for (const JsonValue& finding : check["findings"].items()) {
        if (!finding["broken"].items().empty()) {
            blaming.push_back(&finding);
        }
    }
    return blaming;
}

class RtmCheckPrediction : public ::testing::TestWithParam<PredictionCase> {};

TEST_P(RtmCheckPrediction, everyCallEndsAsPredictedAndEveryBlameAndFixHolds) {
    const PredictionCase& c = GetParam();
    Installation installation(c.plant);
    const HostRun checkRun = installation.check();
    const JsonValue check = CheckedHostOf(JsonOutput(checkRun));
    const std::vector<Call> calls = AllCalls();
    const std::map<std::string, Observed> observed = installation.run(calls);
    ExpectPredicted(check, observed);
    const bool switchOn = SwitchOf(check);
    const std::vector<std::string> served = Served(observed, switchOn);
    EXPECT_THAT(served, UnorderedElementsAreArray(c.served));

    // Every finding has an id of its own.
    std::set<std::string> ids;
    for (const JsonValue& finding : check["findings"].items()) {
        EXPECT_TRUE(ids.insert(finding["id"].string()).second) << finding["id"].string();
    }

    // Blame: the findings that break calls, most first, each with the calls it breaks.
    const std::vector<const JsonValue*> blaming = Blaming(check);
    ASSERT_EQ(blaming.size(), c.blamed.size()) << checkRun.lines.back();
    for (std::size_t i = 0; i < blaming.size(); ++i) {
        const JsonValue& finding = *blaming[i];
        SCOPED_TRACE(finding["text"].string());
        EXPECT_EQ(finding["kind"].string(), c.blamed[i].kind);
        EXPECT_EQ(finding["severity"].string(), "problem");
        EXPECT_THAT(Strings(finding["broken"]), UnorderedElementsAreArray(c.blamed[i].broken));
        EXPECT_EQ(finding["breaks"].number(), static_cast<double>(c.blamed[i].broken.size()));
        for (const std::string& id : Strings(finding["broken"])) {
            EXPECT_EQ(std::count(served.begin(), served.end(), id), 0) << id << " is served";
        }
        std::vector<std::string> ops;
        for (const JsonValue& action : finding["actions"].items()) {
            ops.push_back(action["op"].string());
        }
        EXPECT_EQ(ops, c.blamed[i].fix);
        for (const std::string& named : c.blamed[i].named) {
            EXPECT_THAT(finding["text"].string(), ::testing::HasSubstr(named));
        }
    }
    // "Will this host work": no unless every finding leaves every call alone and some call is
    // served.
    const bool healthy = blaming.empty() && !served.empty();
    EXPECT_EQ(checkRun.exitCode, healthy ? 0u : 1u);
    EXPECT_EQ(check["clean"].boolean(), healthy);

    // Each cause taken away, with those of the findings before it that break the same calls
    // (which the call meets first in these installations): every call it breaks changes.
    std::map<const JsonValue*, std::map<std::string, Observed>> maskedAlone;
    for (std::size_t i = 0; i < blaming.size(); ++i) {
        const JsonValue& finding = *blaming[i];
        const std::vector<std::string> broken = Strings(finding["broken"]);
        if (finding["cause"].isNull()) {
            continue; // something missing: blamed by its fix, checked below
        }
        SCOPED_TRACE("masking " + finding["text"].string());
        installation.layOut();
        bool before = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (!blaming[j]->operator[]("cause").isNull() &&
                Intersects(Strings(blaming[j]->operator[]("broken")), broken)) {
                RemoveCause(blaming[j]->operator[]("cause"));
                before = true;
            }
        }
        const std::map<std::string, Observed> baseline =
            before ? installation.run(CallsNamed(broken)) : observed;
        RemoveCause(finding["cause"]);
        const std::map<std::string, Observed> masked = installation.run(CallsNamed(broken));
        for (const std::string& id : broken) {
            EXPECT_NE(masked.at(id), baseline.at(id))
                << id << " stays " << Describe(masked.at(id)) << " without the cause";
        }
        if (before) {
            installation.layOut();
            RemoveCause(finding["cause"]);
            maskedAlone[&finding] = installation.run(CallsNamed(broken));
        } else {
            maskedAlone[&finding] = masked;
        }
    }

    bool settingFixed = false;
    // Each fix carried out: the calls it must mend are mended (or end as without the cause,
    // where nothing on the machine serves them), no served call gets worse, and check's
    // prediction of the mended installation holds as well.
    for (const JsonValue& finding : check["findings"].items()) {
        const std::vector<JsonValue>& actions = finding["actions"].items();
        const std::vector<std::string> broken = Strings(finding["broken"]);
        if (!broken.empty() && actions.empty()) {
            EXPECT_FALSE(finding["noSafeFix"].string().empty())
                << finding["text"].string() << ": neither a fix nor why there is none";
        }
        if (actions.empty()) {
            continue;
        }
        SCOPED_TRACE("fixing " + finding["text"].string());
        EXPECT_FALSE(finding["fix"].string().empty());
        installation.layOut();
        const Kept before = WhatMustBeKept(installation.scenario());
        for (const JsonValue& action : actions) {
            ApplyAction(action);
        }
        ExpectKept(before, WhatMustBeKept(installation.scenario()), actions);
        const JsonValue mendedCheck = CheckedHostOf(JsonOutput(installation.check()));
        const std::map<std::string, Observed> mended = installation.run(calls);
        ExpectPredicted(mendedCheck, mended);
        const bool mendedSwitch = SwitchOf(mendedCheck);
        const auto alone = maskedAlone.find(&finding);
        for (const Call& call :
             CallsNamed(Conditional(actions) ? std::vector<std::string>() : broken)) {
            const bool asWithout =
                alone != maskedAlone.end() && alone->second.at(call.id) == mended.at(call.id);
            EXPECT_TRUE(IsOk(call, mendedSwitch, mended.at(call.id)) || asWithout)
                << call.id << " ends " << Describe(mended.at(call.id));
        }
        if (c.switchAfterFix) {
            EXPECT_EQ(mendedSwitch, *c.switchAfterFix);
            settingFixed = true;
            continue; // the setting's own fix: the file now says what it meant
        }
        for (const Call& call : calls) {
            if (IsOk(call, switchOn, observed.at(call.id))) {
                EXPECT_TRUE(IsOk(call, mendedSwitch, mended.at(call.id)))
                    << call.id << " was served and now ends " << Describe(mended.at(call.id));
            }
        }
    }
    EXPECT_EQ(settingFixed, c.switchAfterFix.has_value()) << "the setting's file was not fixed";
}

INSTANTIATE_TEST_SUITE_P(Installations, RtmCheckPrediction, ::testing::ValuesIn(kCases),
                         CaseName());

const JsonValue& RequestOf(const JsonValue& check, const std::string& id) {
    for (const JsonValue& request : check["requests"].items()) {
        if (request["id"].string() == id) {
            return request;
        }
    }
    throw std::runtime_error("no prediction of " + id);
}

// A DLLPath with a trailing separator or a ".." component: the library joins it as it is, and
// the loader names the module without either.
TEST(RtmCheckPrediction, aDllPathNamesTheEngineAsTheLoaderNamesTheModule) {
    for (const std::string form : {"e21\\", "x\\..\\e21"}) {
        SCOPED_TRACE(form);
        Installation installation([form](Planted& at) {
            at.scenario.folder("x").engine("e21\\zbrt.dll", "21.0");
            at.scenario.hostIni("[ZBRT]\r\nDLLPath=" + at.scenario.path(form) + "\r\n");
        });
        const JsonValue check = CheckedHostOf(JsonOutput(installation.check()));
        ExpectPredicted(check, installation.run(AllCalls()));
        const JsonValue& exact = RequestOf(check, "exact:21.0");
        EXPECT_EQ(exact["engine"].string(), installation.scenario().path("e21\\zbrt.dll"));
        EXPECT_EQ(exact["path"].string(), installation.scenario().path(form) + "\\zbrt.dll");
        // Every path of a fix's actions names a file as the system does.
        for (const JsonValue& finding : check["findings"].items()) {
            for (const JsonValue& action : finding["actions"].items()) {
                for (const char* member : {"path", "from", "to", "file"}) {
                    if (!action.has(member)) {
                        continue;
                    }
                    const std::string path = action[member].string();
                    EXPECT_EQ(path.find("\\\\", 2), std::string::npos) << path;
                    EXPECT_EQ(path.find("\\..\\"), std::string::npos) << path;
                    EXPECT_NE(path.back(), '\\') << path;
                }
            }
        }
    }
}

// An engine another process holds open without sharing fails to load with 32, as predicted.
TEST(RtmCheckPrediction, aLockedEngineFailsAsALoadOfItDoes) {
    Installation installation([](Planted&) {
        InstallEngine(SharedDll("21.0"), "21.0");
        InstallEngine(SharedDll("18.0"), "18.0");
    });
    const unique_hfile lock(CreateFileA(SharedDll("21.0").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    const JsonValue check = CheckedHostOf(JsonOutput(installation.check()));
    const std::map<std::string, Observed> observed = installation.run(AllCalls());
    ExpectPredicted(check, observed);
    EXPECT_EQ(RequestOf(check, "exact:21.0")["error"].number(), 32.0);
}

// zbdep.dll only in the folder the host starts in: without --cwd the call is predicted to fail
// and says what would mend it; with --cwd every call is predicted as the host makes it.
TEST(RtmCheckPrediction, aDependencyOnlyInTheWorkingFolderIsPredictedWithCwd) {
    Installation installation([](Planted& at) {
        at.scenario.folder("start")
            .builtFile("zbdep.dll", "start\\zbdep.dll")
            .workingFolder("start");
        InstallEngine(SharedDll("21.0"), "21.0", EngineKind::DependencyElsewhere);
        InstallEngine(SharedDll("18.0"), "18.0");
    });
    const std::map<std::string, Observed> observed = installation.run(AllCalls());
    EXPECT_EQ(observed.at("exact:21.0").engineVersion, std::optional<std::string>("21.0"));

    const HostRun withoutRun = installation.check();
    const JsonValue without = CheckedHostOf(JsonOutput(withoutRun));
    EXPECT_EQ(withoutRun.exitCode, 1u);
    const JsonValue& exact = RequestOf(without, "exact:21.0");
    EXPECT_FALSE(exact["ok"].boolean());
    EXPECT_EQ(exact["error"].number(), 126.0);
    EXPECT_TRUE(Strings(exact["dependsOn"]).empty());
    bool said = false;
    for (const JsonValue& finding : without["findings"].items()) {
        said = said || finding["text"].string().find(
                           "fails unless the folder the host starts in holds zbdep.dll") !=
                           std::string::npos;
    }
    EXPECT_TRUE(said) << withoutRun.lines.back();

    const JsonValue with = CheckedHostOf(
        JsonOutput(installation.check({"--cwd", installation.scenario().path("start")})));
    ExpectPredicted(with, observed);
    EXPECT_TRUE(RequestOf(with, "exact:21.0")["ok"].boolean());
}

// An engine whose version only its own code sets is never advised away.
TEST(RtmCheckPrediction, anEngineThatSetsItsVersionWhenLoadedIsNeverToBeDeleted) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::VersionInDllMain);
    const JsonValue check = CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json"})));
    bool named = false;
    for (const JsonValue& finding : check["findings"].items()) {
        if (finding["subject"].string() != SharedDll("21.0")) {
            continue;
        }
        named = true;
        EXPECT_EQ(finding["severity"].string(), "note");
        EXPECT_THAT(finding["text"].string(), ::testing::HasSubstr("may set one when loaded"));
        EXPECT_TRUE(finding["broken"].items().empty());
        for (const JsonValue& action : finding["actions"].items()) {
            EXPECT_NE(action["op"].string(), "delete-file");
        }
    }
    EXPECT_TRUE(named) << "no finding names " << SharedDll("21.0");
}

} // namespace

namespace {

// The finding of `kind`; the test fails when there is none.
const JsonValue* ExpectedFinding(const JsonValue& check, const std::string& kind) {
    const JsonValue* finding = FindingOfKind(check, kind);
    if (finding == nullptr) {
        ADD_FAILURE() << "no " << kind << " finding";
    }
    return finding;
}

// Neither fix of an old engine beside the host holds when its own version's folder holds a broken
// file: it cannot be moved there, and deleting it takes the engine from exact:17.0, served now.
TEST(RtmCheckPrediction, aFixThatWouldTakeTheEngineOfAServedCallIsNotPrinted) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zbrt.dll", "17.0");
    InstallEngine(SharedDll("17.0"), "", EngineKind::NotADll);
    InstallEngine(SharedDll("21.0"), "21.0");
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = ExpectedFinding(check, "answers-every-version");
    ASSERT_NE(finding, nullptr);
    EXPECT_FALSE((*finding)["broken"].items().empty());
    EXPECT_TRUE((*finding)["actions"].items().empty());
    EXPECT_TRUE((*finding)["fix"].isNull());
    // Set aside beside itself, never deleted: still not while it serves exact:17.0.
    EXPECT_THAT((*finding)["noSafeFix"].string(),
                ::testing::AllOf(::testing::HasSubstr("move " + scenario.path("zbrt.dll") + " to " +
                                                      scenario.path("zbrt.dll.disabled")),
                                 ::testing::HasSubstr("exact:17.0, which is served now")));
    const HostRun text = scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath()});
    EXPECT_THAT(text.lines,
                ::testing::Contains("  no safe fix: " + (*finding)["noSafeFix"].string()));
}

// A folder named like the engine beside the host breaks nothing, and its fix never puts an
// engine where it would answer every version, nor deletes the engine inside: the folder is set
// aside with it.
TEST(RtmCheckPrediction, aFolderNamedLikeTheEngineBesideTheHostIsSetAsideWithTheEngineInside) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zbrt.dll\\zbrt.dll", "17.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = ExpectedFinding(check, "engine-named-folder");
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ((*finding)["severity"].string(), "note");
    EXPECT_TRUE((*finding)["broken"].items().empty());
    const std::vector<JsonValue>& actions = (*finding)["actions"].items();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["op"].string(), "move-file");
    EXPECT_EQ(actions[0]["from"].string(), scenario.path("zbrt.dll"));
    EXPECT_EQ(actions[0]["to"].string(), scenario.path("zbrt.dll.disabled"));
    EXPECT_EQ(check["clean"].boolean(), true);
    ApplyAction(actions[0]);
    EXPECT_EQ(GetFileAttributesA(scenario.path("zbrt.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(scenario.path("zbrt.dll.disabled\\zbrt.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

// In a version's own folder the engine inside a folder named like it is moved up into its place.
TEST(RtmCheckPrediction, anEngineInAFolderNamedLikeItIsMovedIntoItsPlace) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("20.0") + "\\zbrt.dll", "20.0");
    const JsonValue check = HostCheckJson(scenario);
    const JsonValue* finding = ExpectedFinding(check, "engine-named-folder");
    ASSERT_NE(finding, nullptr);
    std::vector<std::string> ops;
    for (const JsonValue& action : (*finding)["actions"].items()) {
        ops.push_back(action["op"].string());
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"move-file", "delete-folder", "move-file"}));
    for (const JsonValue& action : (*finding)["actions"].items()) {
        ApplyAction(action);
    }
    const HostRun run = scenario.runLaidOut({"exact", "zbrt.dll", "20.0", "0"});
    EXPECT_THAT(run.lines, ::testing::Contains("result " + SharedDll("20.0") + " err=0 path=" +
                                               SharedDll("20.0") + " version=20.0"));
}

} // namespace

namespace {

// Copies of the test host, each in a folder of its own with the library beside it.
void PlantHosts(const Scenario& scenario, const std::string& tree, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string folder = scenario.path(tree + "\\h" + std::to_string(i));
        CreateFolders(folder);
        CopyFileA((BinFolder() + "\\host_plain.exe").c_str(), (folder + "\\host.exe").c_str(),
                  FALSE);
        CopyFileA((BinFolder() + "\\RuntimeManager.dll").c_str(),
                  (folder + "\\RuntimeManager.dll").c_str(), FALSE);
    }
}

// What blame and the fixes' proofs cost, shown and never judged: one host, and trees of 50 and
// 200 hosts sharing one installation with a problem in it (and one host with its own).
TEST(RtmCheckPrediction, showsWhatACheckCosts) {
    MachineState machine;
    Scenario scenario;
    InstallEngine(SharedDll("20.0"), "18.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    for (const int count : {50, 200}) {
        const std::string tree = "tree" + std::to_string(count);
        PlantHosts(scenario, tree, count);
        scenario.engine(tree + "\\h0\\zbrt.dll", "", EngineKind::NotADll);
    }
    const auto timed = [&scenario](const std::vector<std::string>& arguments, JsonValue& result) {
        const ULONGLONG start = GetTickCount64();
        const HostRun run = scenario.runFromBin("rtm.exe", arguments);
        const ULONGLONG elapsed = GetTickCount64() - start;
        result = JsonOutput(run);
        return elapsed;
    };
    JsonValue one;
    const ULONGLONG single =
        timed({"check", "--json", "--host", scenario.path("tree50\\h0\\host.exe")}, one);
    EXPECT_EQ(CheckedHostOf(one)["findings"].items().size() >= 2, true);
    ShowFigure("rtm check, one host with two problems: " + std::to_string(single) + " ms");
    for (const int count : {50, 200}) {
        JsonValue all;
        const ULONGLONG elapsed = timed(
            {"check", "--json", "--hosts-under", scenario.path("tree" + std::to_string(count))},
            all);
        EXPECT_EQ(all["hosts"].items().size(), static_cast<std::size_t>(count));
        ShowFigure("rtm check --hosts-under, " + std::to_string(count) +
                   " hosts: " + std::to_string(elapsed) + " ms");
    }
}

} // namespace
