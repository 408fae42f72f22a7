// rtm fix against a real host: on each planted installation rtm fix carries out the proven fixes,
// and the calls they were to mend, each made by the host in a fresh process, are ok; rtm fix
// --undo then puts back every file's bytes, every registry value's type and data and every key
// it created, and the host's calls end as before. Then the journal's guarantees: a step failing
// part way and a surprise afterwards roll back byte for byte, a run stopped at any point of any
// step can be undone, undo refuses what changed since, and nothing changes on --dry-run or when
// two fixes conflict.
#include "InstallationEdits.h"
#include "RtmScenarioSupport.h"
#include "ThirtyTwoBitView.h"

#include "UniqueHandle.h"
#include "fix/Journal.h"
#include "fix/Sha256.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

using ::testing::HasSubstr;

namespace {

constexpr char kVersions[][5] = {"16.0", "17.0", "18.0", "19.0", "20.0", "21.0"};
constexpr char kSettingOff[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n";
constexpr DWORD kStoppedByTest = 9;
constexpr char kEngineKey[] = "SOFTWARE\\Ostrevia";

// The host's command for a call id ("exact:18.0", "exact-ff:18.0", "latest:18.0").
std::vector<std::string> CommandOf(const std::string& id) {
    const std::string kind = id.substr(0, id.find(':'));
    const std::string version = id.substr(id.find(':') + 1);
    if (kind == "exact-ff") {
        return {"exact", "zbffrt.dll", version, "1"};
    }
    return {kind, "zbrt.dll", version, "0"};
}

std::vector<std::string> AllCallIds() {
    std::vector<std::string> ids;
    for (const char* version : kVersions) {
        for (const char* kind : {"exact", "exact-ff", "latest"}) {
            ids.push_back(std::string(kind) + ":" + version);
        }
    }
    return ids;
}

// The host's "result ..." line of a call, as it printed it.
std::string ResultLine(const HostRun& run) {
    for (const std::string& line : run.lines) {
        if (line.rfind("result ", 0) == 0) {
            return line;
        }
    }
    return "no result line";
}

// Each call made by the host in a fresh process, several at once; the result line of each.
std::map<std::string, std::string> RunCalls(const Scenario& scenario,
                                            const std::vector<std::string>& ids) {
    std::vector<std::string> results(ids.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < 6; ++i) {
        workers.emplace_back([&] {
            for (std::size_t at = next++; at < ids.size(); at = next++) {
                results[at] = ResultLine(scenario.runLaidOut(CommandOf(ids[at])));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::map<std::string, std::string> byId;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        byId[ids[i]] = results[i];
    }
    return byId;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the installation holds: every file's bytes and every folder under the roots, and every
// registry key and value (type and data) under the engines' key in both views.
using Snapshot = std::map<std::string, std::string>;

void AddTree(const std::string& folder, const std::string& skip, Snapshot& snapshot) {
    WIN32_FIND_DATAA found;
    const unique_hfind find(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!find) {
        return;
    }
    do {
        const std::string name = found.cFileName;
        const std::string path = folder + "\\" + name;
        if (name == "." || name == ".." || Lower(path) == Lower(skip)) {
            continue;
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            snapshot["dir " + Lower(path)] = "";
            AddTree(path, skip, snapshot);
        } else {
            snapshot["file " + Lower(path)] = ReadFileBytes(path);
        }
    } while (FindNextFileA(find.get(), &found));
}

void AddKey(REGSAM view, const std::string& name, Snapshot& snapshot) {
    unique_hkey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ | view, key.put()) !=
        ERROR_SUCCESS) {
        return;
    }
    const std::string tag = view == KEY_WOW64_32KEY ? "32 " : "64 ";
    snapshot["key " + tag + Lower(name)] = "";
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        DWORD valueSize = 256;
        BYTE data[2048];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key.get(), i, value, &valueSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        std::string valueName;
        for (DWORD c = 0; c < valueSize; ++c) {
            valueName += static_cast<char>(value[c]);
        }
        snapshot["value " + tag + Lower(name) + "\\" + Lower(valueName)] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataSize);
    }
    for (DWORD i = 0;; ++i) {
        char sub[256];
        DWORD subSize = sizeof(sub);
        if (RegEnumKeyExA(key.get(), i, sub, &subSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        AddKey(view, name + "\\" + sub, snapshot);
    }
}

std::string Difference(const Snapshot& a, const Snapshot& b) {
    std::string text;
    for (const auto& [name, value] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            text += "gone: " + name + "\n";
        } else if (other->second != value) {
            text += "changed: " + name + "\n";
        }
    }
    for (const auto& [name, value] : b) {
        if (a.count(name) == 0) {
            text += "new: " + name + "\n";
        }
    }
    return text;
}

// A planted installation, the machine state it needs, and rtm fix run on it.
class Planted {
  public:
    explicit Planted(const std::function<void(Planted&)>& plant) {
        plant(*this);
        scenario_.installHost();
    }

    Scenario& scenario() { return scenario_; }
    const Scenario& scenario() const { return scenario_; }
    MachineState& machine() { return machine_; }
    ThirtyTwoBitView& view32() { return view32_; }
    std::string journalRoot() const { return scenario_.path("journal"); }

    Snapshot snapshot() const {
        Snapshot snapshot;
        AddTree(scenario_.folderPath(), journalRoot(), snapshot);
        AddTree("C:\\Program Files\\Ostrevia", "", snapshot);
        AddKey(KEY_WOW64_64KEY, kEngineKey, snapshot);
        AddKey(KEY_WOW64_32KEY, kEngineKey, snapshot);
        return snapshot;
    }

    HostRun rtm(std::vector<std::string> arguments) const {
        return scenario_.runFromBin("rtm.exe", arguments);
    }

    // rtm fix --host HOST --journal ROOT [extra] --json
    HostRun fix(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> arguments = {"fix",       "--host",      scenario_.hostPath(),
                                              "--journal", journalRoot(), "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return rtm(arguments);
    }

    // rtm fix stopped by --test-fault at `fault` (as by power loss): it prints no document, so
    // it runs without --json; what it leaves is its journal.
    HostRun stopped(const std::string& fault) const {
        return rtm({"fix", "--host", scenario_.hostPath(), "--journal", journalRoot(),
                    "--test-fault", fault});
    }

    // The one run folder under the journal root.
    std::string runFolder() const {
        WIN32_FIND_DATAA found;
        std::vector<std::string> runs;
        const unique_hfind find(FindFirstFileA((journalRoot() + "\\*").c_str(), &found));
        if (find) {
            do {
                const std::string name = found.cFileName;
                if (name != "." && name != "..") {
                    runs.push_back(journalRoot() + "\\" + name);
                }
            } while (FindNextFileA(find.get(), &found));
        }
        EXPECT_EQ(runs.size(), 1u) << "run folders under " << journalRoot();
        return runs.empty() ? std::string() : runs.front();
    }

    HostRun undo(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> arguments = {"fix", "--undo", runFolder(), "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return rtm(arguments);
    }

  private:
    MachineState machine_;
    ThirtyTwoBitView view32_;
    Scenario scenario_;
};

std::vector<std::string> Strings(const JsonValue& list) {
    std::vector<std::string> strings;
    for (const JsonValue& item : list.items()) {
        strings.push_back(item.string());
    }
    return strings;
}

std::vector<std::string> StepStates(const JsonValue& fix) {
    std::vector<std::string> states;
    for (const JsonValue& step : fix["steps"].items()) {
        states.push_back(step["state"].string());
    }
    return states;
}

std::vector<std::string> Ops(const JsonValue& fix) {
    std::vector<std::string> ops;
    for (const JsonValue& step : fix["steps"].items()) {
        ops.push_back(step["action"]["op"].string());
    }
    return ops;
}

// The call's predicted end after the fix, from the "after" calls of the host.
const JsonValue* AfterCall(const JsonValue& fix, const std::string& id) {
    for (const JsonValue& call : fix["calls"].items()[0]["after"].items()) {
        if (call["id"].string() == id) {
            return &call;
        }
    }
    return nullptr;
}

// The INI file beside the host.
std::string HostIniPath(const Planted& planted) {
    const std::string host = planted.scenario().hostPath();
    return host.substr(0, host.find_last_of('.')) + ".ini";
}

struct FixCase {
    const char* name;
    std::function<void(Planted&)> plant;
    std::vector<std::string> ops; // the steps carried out, in order
    // What the fix leaves besides the calls it mends, checked before undo; null: nothing more.
    std::function<void(const Planted&)> leaves;
};

void PrintTo(const FixCase& c, std::ostream* out) {
    *out << c.name;
}

const FixCase kFixCases[] = {
    {"engineBesideTheHost",
     [](Planted& at) {
         at.scenario().engine("zbrt.dll", "17.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"move-file"},
     nullptr},
    {"dllPathAnsweringEveryVersion",
     [](Planted& at) {
         at.machine().registryPath("18.0", at.scenario().path("zb18"));
         at.scenario().engine("zb18\\zbrt.dll", "18.0");
         at.scenario().hostIni("; kept as it is\r\n[ZBRT]\r\nDLLPath=" +
                               at.scenario().path("zb18") + "\r\n[Other]\r\nx=1\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"ini-set"},
     nullptr},
    {"keyOnlyInThe32BitView",
     [](Planted& at) {
         at.scenario().engine("zb19\\zbrt.dll", "19.0");
         at.view32().registryPath("19.0", at.scenario().path("zb19"));
     },
     {"registry-set-value"},
     nullptr},
    {"folderNamedLikeTheEngine",
     [](Planted&) { InstallEngine(SharedDll("20.0") + "\\zbrt.dll", "20.0"); },
     {"move-file", "delete-folder", "move-file"},
     nullptr},
    {"folderNamedLikeTheEngineHoldingAFile",
     [](Planted& at) {
         at.scenario().folder("zbrt.dll");
         at.scenario().file("zbrt.dll\\readme.txt", "kept\r\n");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"move-file"},
     // Set aside with all it holds, never deleted.
     [](const Planted& at) {
         EXPECT_EQ(ReadFileBytes(at.scenario().path("zbrt.dll.disabled\\readme.txt")), "kept\r\n");
         EXPECT_EQ(GetFileAttributesA(at.scenario().path("zbrt.dll").c_str()),
                   INVALID_FILE_ATTRIBUTES);
     }},
    {"utf16SettingFile",
     [](Planted& at) {
         std::string bytes = "\xFF\xFE";
         for (char c : std::string(kSettingOff)) {
             bytes += c;
             bytes += '\0';
         }
         at.scenario().hostIni(bytes);
         InstallEngine(SharedDll("18.0"), "18.0");
         InstallEngine(SharedDll("21.0"), "21.0");
     },
     {"ini-reencode"},
     // Saved again as ANSI, every line as it was: the setting the file meant now reads.
     [](const Planted& at) { EXPECT_EQ(ReadFileBytes(HostIniPath(at)), kSettingOff); }},
    {"fileNamedLikeTheEngineThatIsNoEngine",
     [](Planted& at) {
         at.scenario().engine("zbrt.dll", "", EngineKind::NotADll);
         InstallEngine(SharedDll("21.0"), "21.0");
         InstallEngine(SharedDll("20.0"), "18.0");
     },
     {"delete-file", "move-file"},
     nullptr},
};

class RtmFixInstallation : public ::testing::TestWithParam<FixCase> {};

TEST_P(RtmFixInstallation, mendsTheCallsAndUndoPutsBackEveryByte) {
    const FixCase& c = GetParam();
    Planted planted(c.plant);
    const Snapshot before = planted.snapshot();
    const std::map<std::string, std::string> callsBefore =
        RunCalls(planted.scenario(), AllCallIds());

    const HostRun fixRun = planted.fix();
    const JsonValue fix = JsonOutput(fixRun);
    ASSERT_EQ(fix["result"].string(), "applied") << fixRun.lines.back();
    EXPECT_EQ(fix["command"].string(), "fix");
    EXPECT_EQ(Ops(fix), c.ops);
    for (const std::string& state : StepStates(fix)) {
        EXPECT_EQ(state, "done");
    }
    EXPECT_EQ(fixRun.exitCode, fix["clean"].boolean() ? 0u : 1u);
    EXPECT_TRUE(fix["skipped"].items().empty());
    EXPECT_FALSE(fix["notProtected"].string().empty());
    EXPECT_NE(planted.snapshot(), before);

    // The calls mended, each in a fresh process, end as the fix was proven to leave them: ok.
    const std::vector<std::string> mended = Strings(fix["calls"].items()[0]["mended"]);
    // The setting's fix changes what calls accept by intent; a folder set aside breaks no call.
    const std::string name = c.name;
    if (name != "utf16SettingFile" && name != "folderNamedLikeTheEngineHoldingAFile") {
        EXPECT_FALSE(mended.empty()) << "the fix mends no call";
    }
    const std::map<std::string, std::string> callsAfter = RunCalls(planted.scenario(), mended);
    for (const std::string& id : mended) {
        const JsonValue* predicted = AfterCall(fix, id);
        ASSERT_NE(predicted, nullptr) << id;
        EXPECT_TRUE((*predicted)["ok"].boolean()) << id;
        EXPECT_THAT(callsAfter.at(id),
                    HasSubstr("result " + (*predicted)["engine"].string() + " err=0"))
            << id;
        EXPECT_THAT(callsAfter.at(id),
                    HasSubstr("version=" + (*predicted)["engineVersion"].string()))
            << id;
    }

    if (c.leaves) {
        c.leaves(planted);
    }

    // Undo: every byte, value, key and folder as before, and so are the calls.
    const HostRun undoRun = planted.undo();
    const JsonValue undo = JsonOutput(undoRun);
    EXPECT_EQ(undoRun.exitCode, 0u) << undoRun.lines.back();
    EXPECT_TRUE(undo["clean"].boolean());
    for (const std::string& state : StepStates(undo)) {
        EXPECT_EQ(state, "undone");
    }
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
    EXPECT_EQ(RunCalls(planted.scenario(), AllCallIds()), callsBefore);
}

INSTANTIATE_TEST_SUITE_P(Installations, RtmFixInstallation, ::testing::ValuesIn(kFixCases),
                         CaseName());

void PlantFolderNamedLikeTheEngine(Planted&) {
    InstallEngine(SharedDll("20.0") + "\\zbrt.dll", "20.0");
}

// A step failing part way, and a check afterwards that differs: the steps done are rolled back,
// newest first, and the installation is as it was, byte for byte.
struct RollbackCase {
    const char* name;
    std::string fault;
    std::string says; // in the failure's words
};

void PrintTo(const RollbackCase& c, std::ostream* out) {
    *out << c.name;
}

const RollbackCase kRollbackCases[] = {
    {"accessDeniedAtTheLastStep", "3:error=5", "administrator rights"},
    {"diskFullAtTheSecondStep", "2:error=112", "112"},
    {"aSurpriseAfterwards", "check", "ends otherwise than the fix was proven"},
};

class RtmFixRollback : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(RtmFixRollback, leavesTheInstallationByteIdentical) {
    const RollbackCase& c = GetParam();
    Planted planted(PlantFolderNamedLikeTheEngine);
    const Snapshot before = planted.snapshot();
    const HostRun run = planted.fix({"--test-fault", c.fault});
    const JsonValue fix = JsonOutput(run);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(fix["result"].string(), "rolled-back");
    EXPECT_THAT(fix["failure"].string(), HasSubstr(c.says));
    for (const JsonValue& step : fix["steps"].items()) {
        EXPECT_THAT(step["state"].string(), ::testing::AnyOf("undone", "failed"));
    }
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, RtmFixRollback, ::testing::ValuesIn(kRollbackCases), CaseName());

// A file the first step must move, held open without sharing by another program: the step fails
// with the system's word for it and nothing changes.
TEST(RtmFix, aFileHeldOpenFailsItsStepAndChangesNothing) {
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "", EngineKind::NotADll);
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const Snapshot before = planted.snapshot();
    // Readers are let in (rtm check reads it), but no one may delete or move it.
    const unique_hfile held(CreateFileA(planted.scenario().path("zbrt.dll").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const HostRun run = planted.fix();
    const JsonValue fix = JsonOutput(run);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(fix["result"].string(), "rolled-back");
    EXPECT_EQ(StepStates(fix), std::vector<std::string>{"failed"});
    EXPECT_THAT(fix["failure"].string(), HasSubstr("32")); // ERROR_SHARING_VIOLATION
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// A run stopped at each point of each step in turn (before the step, between the step and its
// done mark, after the mark) leaves a journal that undo puts back completely.
TEST(RtmFix, aRunStoppedAtAnyPointCanBeUndone) {
    for (const char* step : {"1", "2", "3"}) {
        for (const char* point : {"before", "after", "done"}) {
            const std::string fault = std::string(step) + ":" + point;
            SCOPED_TRACE(fault);
            Planted planted(PlantFolderNamedLikeTheEngine);
            const Snapshot before = planted.snapshot();
            const HostRun run = planted.stopped(fault);
            EXPECT_EQ(run.exitCode, kStoppedByTest);
            const HostRun undo = planted.undo();
            EXPECT_EQ(undo.exitCode, 0u) << (undo.lines.empty() ? "" : undo.lines.back());
            EXPECT_EQ(Difference(before, planted.snapshot()), "");
        }
    }
}

// A path changed after the fix: undo refuses its step and says what changed; it puts nothing
// back without --force, and with it the other steps.
TEST(RtmFix, undoRefusesAStepWhosePathChanged) {
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "", EngineKind::NotADll);
        InstallEngine(SharedDll("21.0"), "21.0");
        InstallEngine(SharedDll("20.0"), "18.0");
    });
    const std::string broken = ReadFileBytes(planted.scenario().path("zbrt.dll"));
    const JsonValue fix = JsonOutput(planted.fix());
    ASSERT_EQ(Ops(fix), (std::vector<std::string>{"delete-file", "move-file"}));
    const std::string moved = fix["steps"].items()[1]["action"]["to"].string();
    WriteTextFile(moved, "changed since");
    const Snapshot changed = planted.snapshot();

    const HostRun text = planted.rtm({"fix", "--undo", planted.runFolder()});
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_THAT(text.lines, ::testing::Contains(HasSubstr("refused step 2")));
    const HostRun refused = planted.undo();
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_THAT(JsonOutput(refused)["steps"].items()[1]["error"].string(),
                HasSubstr(moved + " is now a file of 13 bytes"));
    EXPECT_EQ(Difference(changed, planted.snapshot()), "");

    const HostRun forced = planted.undo({"--force"});
    EXPECT_EQ(forced.exitCode, 1u);
    const JsonValue undone = JsonOutput(forced);
    EXPECT_EQ(StepStates(undone), (std::vector<std::string>{"undone", "done"}));
    EXPECT_EQ(ReadFileBytes(planted.scenario().path("zbrt.dll")), broken);
    EXPECT_EQ(ReadFileBytes(moved), "changed since");
}

TEST(RtmFix, dryRunPrintsTheStepsAndTheCallsAndChangesNothing) {
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "17.0");
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const Snapshot before = planted.snapshot();
    const HostRun text = planted.rtm({"fix", "--host", planted.scenario().hostPath(), "--journal",
                                      planted.journalRoot(), "--dry-run"});
    EXPECT_EQ(text.exitCode, 0u);
    EXPECT_THAT(text.lines, ::testing::Contains(::testing::AllOf(
                                HasSubstr("would fix answers-every-version:"),
                                HasSubstr(planted.scenario().hostPath() + ": exact:21.0"))));
    EXPECT_THAT(text.lines, ::testing::Contains("  move " + planted.scenario().path("zbrt.dll") +
                                                " to " + SharedDll("17.0")));
    EXPECT_THAT(text.lines, ::testing::Contains("nothing was changed (--dry-run)"));
    const HostRun dry = planted.fix({"--dry-run"});
    const JsonValue json = JsonOutput(dry);
    EXPECT_EQ(dry.exitCode, 0u);
    EXPECT_EQ(json["result"].string(), "dry-run");
    EXPECT_TRUE(json["clean"].boolean()); // as the fix is proven to leave the host
    EXPECT_TRUE(json["journal"].isNull());
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
    EXPECT_EQ(GetFileAttributesA(planted.journalRoot().c_str()), INVALID_FILE_ATTRIBUTES);
}

// Two hosts, each with a 17.0 engine beside it: each fix alone moves it to 17.0's folder, and
// carried out together the second would find the first there.
TEST(RtmFix, twoFixesThatConflictAreNotAppliedTogether) {
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "17.0");
        at.scenario().engine("other\\zbrt.dll", "17.0");
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const std::string other = planted.scenario().path("other\\host.exe");
    CopyFileA(planted.scenario().hostPath().c_str(), other.c_str(), FALSE);
    CopyFileA(planted.scenario().path("RuntimeManager.dll").c_str(),
              planted.scenario().path("other\\RuntimeManager.dll").c_str(), FALSE);
    const Snapshot before = planted.snapshot();
    const HostRun run = planted.fix({"--host", other});
    const JsonValue fix = JsonOutput(run);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(fix["result"].string(), "conflict");
    EXPECT_THAT(fix["conflict"].string(),
                ::testing::AllOf(HasSubstr(Lower(planted.scenario().path("zbrt.dll"))),
                                 HasSubstr(Lower(planted.scenario().path("other\\zbrt.dll"))),
                                 HasSubstr(Lower(SharedDll("17.0")))));
    EXPECT_TRUE(fix["steps"].items().empty());
    EXPECT_EQ(Difference(before, planted.snapshot()), "");

    // Each alone is carried out.
    const HostRun one = planted.fix(
        {"--finding", "answers-every-version:" + Lower(planted.scenario().path("zbrt.dll"))});
    EXPECT_EQ(JsonOutput(one)["result"].string(), "applied") << one.lines.back();
}

// A finding named with --finding that has no safe fix is an error, and nothing changes.
TEST(RtmFix, aNamedFindingWithoutASafeFixIsRefused) {
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "17.0");
        InstallEngine(SharedDll("17.0"), "", EngineKind::NotADll);
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const Snapshot before = planted.snapshot();
    const std::string id = "answers-every-version:" + Lower(planted.scenario().path("zbrt.dll"));
    const HostRun named = planted.fix({"--finding", id});
    EXPECT_EQ(named.exitCode, 1u);
    const JsonValue refused = JsonOutput(named);
    EXPECT_EQ(refused["result"].string(), "refused");
    ASSERT_FALSE(refused["skipped"].items().empty());
    EXPECT_EQ(refused["skipped"].items()[0]["id"].string(), id);
    EXPECT_THAT(refused["skipped"].items()[0]["reason"].string(), HasSubstr("no safe fix"));
    EXPECT_EQ(Difference(before, planted.snapshot()), "");

    const HostRun unknown = planted.fix({"--finding", "no-such-finding:x"});
    EXPECT_EQ(unknown.exitCode, 1u);
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// Removing a stale registration is right only if its version was uninstalled on purpose, which
// rtm cannot tell: without --finding the finding is skipped with the reason in words, nothing
// changes and the exit status is 1; named, the value is removed, and undo puts it back.
TEST(RtmFix, aRegistrationIsRemovedOnlyForAFindingNamed) {
    Planted planted([](Planted& at) {
        at.machine().registryPath("19.0", at.scenario().path("uninstalled"));
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const Snapshot before = planted.snapshot();
    const std::map<std::string, std::string> callsBefore =
        RunCalls(planted.scenario(), AllCallIds());

    const HostRun all = planted.fix();
    const JsonValue unnamed = JsonOutput(all);
    EXPECT_EQ(all.exitCode, 1u);
    EXPECT_EQ(unnamed["result"].string(), "nothing-to-do");
    EXPECT_TRUE(unnamed["steps"].items().empty());
    std::string id;
    std::string reason;
    for (const JsonValue& skipped : unnamed["skipped"].items()) {
        if (skipped["id"].string().rfind("folder-missing:", 0) == 0) {
            id = skipped["id"].string();
            reason = skipped["reason"].string();
        }
    }
    ASSERT_FALSE(id.empty()) << all.lines.back();
    EXPECT_THAT(reason, ::testing::AllOf(HasSubstr("removes the registration of 19.0"),
                                         HasSubstr("only if 19.0 was uninstalled on purpose"),
                                         HasSubstr("--finding " + id)));
    EXPECT_EQ(Difference(before, planted.snapshot()), "");

    const HostRun named = planted.fix({"--finding", id});
    const JsonValue applied = JsonOutput(named);
    ASSERT_EQ(applied["result"].string(), "applied") << named.lines.back();
    EXPECT_EQ(Ops(applied), std::vector<std::string>{"registry-delete-value"});
    EXPECT_EQ(applied["steps"].items()[0]["action"]["onlyIf"].string(), "uninstalled");
    EXPECT_EQ(StepStates(applied), std::vector<std::string>{"done"});
    // The registration's value, and nothing else, is gone.
    std::string registration;
    for (const auto& [name, data] : before) {
        const std::string tail = "\\19.0\\path";
        if (name.rfind("value 64 ", 0) == 0 && name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
            registration = name;
        }
    }
    ASSERT_FALSE(registration.empty());
    Snapshot expected = before;
    expected.erase(registration);
    EXPECT_EQ(Difference(expected, planted.snapshot()), "");
    // No call ends otherwise: the version is gone either way.
    EXPECT_EQ(RunCalls(planted.scenario(), AllCallIds()), callsBefore);

    const HostRun undoRun = planted.undo();
    EXPECT_EQ(undoRun.exitCode, 0u) << undoRun.lines.back();
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// Wine 8 keeps no security descriptor on files: it reports one made from the Unix permissions,
// so a descriptor set cannot be read back there, and none is enforced.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

void PlantEngineBesideTheHost(Planted& at) {
    at.scenario().engine("zbrt.dll", "17.0");
    InstallEngine(SharedDll("21.0"), "21.0");
}

// The trustees, masks and protection of a descriptor's DACL.
struct DaclView {
    std::vector<std::string> trustees;
    std::vector<DWORD> masks;
    bool isProtected = false;
};

DaclView ReadDacl(PSECURITY_DESCRIPTOR descriptor) {
    DaclView view;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || dacl == nullptr) {
        return view;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
            ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            view.trustees.push_back("(not an allowing entry)");
            continue;
        }
        view.masks.push_back(ace->Mask);
        char* sid = nullptr;
        if (ConvertSidToStringSidA(&ace->SidStart, &sid)) {
            view.trustees.push_back(sid);
            LocalFree(sid);
        }
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    view.isProtected = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                       (control & SE_DACL_PROTECTED) != 0;
    return view;
}

void ExpectAdministratorsAndSystemOnly(const DaclView& view) {
    EXPECT_THAT(view.trustees, ::testing::UnorderedElementsAre("S-1-5-32-544", "S-1-5-18"));
    for (const DWORD mask : view.masks) {
        EXPECT_EQ(mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    }
    EXPECT_TRUE(view.isProtected) << "the folder inherits from its parent";
}

// The run's folder lets in only Administrators and SYSTEM, and inherits nothing. Wine keeps no
// descriptor on files (it makes one up from the Unix mode), so there the descriptor rtm sets is
// read back as rtm builds it; that the system enforces it is not testable under Wine.
TEST(RtmFix, theJournalFolderIsForAdministratorsAndSystemOnly) {
    Planted planted(PlantEngineBesideTheHost);
    ASSERT_EQ(JsonOutput(planted.fix())["result"].string(), "applied");
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR onDisk = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(planted.runFolder().c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &onDisk),
              static_cast<DWORD>(ERROR_SUCCESS));
    const DaclView kept = ReadDacl(onDisk);
    LocalFree(onDisk);
    PSECURITY_DESCRIPTOR made = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        JournalFolderDescriptor(), SDDL_REVISION_1, &made, nullptr));
    const DaclView asMade = ReadDacl(made);
    LocalFree(made);
    ExpectAdministratorsAndSystemOnly(asMade);
    const bool wineMadeItUp = UnderWine() && std::find(kept.trustees.begin(), kept.trustees.end(),
                                                       "S-1-5-32-544") == kept.trustees.end();
    if (!wineMadeItUp) {
        ExpectAdministratorsAndSystemOnly(kept);
    }
}

// A journal root owned by the Users group is no administrator's: refused, nothing changed. Wine
// keeps no owner on a folder, so there the owner rule is judged on the SIDs alone, and the
// refusal on the machine only where the owner could be set.
TEST(RtmFix, aJournalRootOwnedByAnotherAccountIsRefused) {
    PSID users = nullptr;
    PSID administrators = nullptr;
    PSID system = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-545", &users));
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-544", &administrators));
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-18", &system));
    EXPECT_FALSE(IsAdministratorsOwner(users));
    EXPECT_FALSE(IsAdministratorsOwner(nullptr));
    EXPECT_TRUE(IsAdministratorsOwner(administrators));
    EXPECT_TRUE(IsAdministratorsOwner(system));
    LocalFree(administrators);
    LocalFree(system);

    Planted planted(PlantEngineBesideTheHost);
    const std::string foreign = planted.scenario().path("foreign");
    CreateFolders(foreign);
    SetNamedSecurityInfoA(const_cast<char*>(foreign.c_str()), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION, users, nullptr, nullptr, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool ownerKept =
        GetNamedSecurityInfoA(foreign.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        EqualSid(owner, users);
    LocalFree(descriptor);
    LocalFree(users);
    if (!ownerKept) {
        ASSERT_TRUE(UnderWine()) << "the owner set on the folder was not kept";
        return;
    }
    const Snapshot before = planted.snapshot();
    const HostRun refused = planted.rtm(
        {"fix", "--host", planted.scenario().hostPath(), "--journal", foreign, "--json"});
    EXPECT_EQ(refused.exitCode, 1u);
    const JsonValue json = JsonOutput(refused);
    EXPECT_EQ(json["result"].string(), "refused");
    EXPECT_TRUE(json["steps"].items().empty());
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// The digests the journal keeps are SHA-256 as the standard's test vectors give it.
TEST(RtmFix, keptFilesCarryTheirSha256) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Scenario scenario;
    const std::string path = scenario.path("million");
    WriteTextFile(path, std::string(1000000, 'a'));
    EXPECT_EQ(FileSha256Hex(path),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(FileSha256Hex(scenario.path("absent")), std::nullopt);
}

// Undo acts only on what the steps' actions name: a journal whose step names a folder its
// action does not create is refused whole, and nothing is touched.
TEST(RtmFix, undoRefusesAJournalNamingPathsItsActionsDoNot) {
    Planted planted(PlantEngineBesideTheHost);
    ASSERT_EQ(JsonOutput(planted.fix())["result"].string(), "applied");
    const std::string journal = planted.runFolder() + "\\journal.json";
    std::string text = ReadFileBytes(journal);
    const std::string created = "\"createdFolders\":[";
    ASSERT_NE(text.find(created), std::string::npos);
    text.replace(text.find(created), created.size(), created + "\"C:\\\\Windows\",");
    WriteTextFile(journal, text);
    const Snapshot before = planted.snapshot();
    const HostRun undo = planted.undo();
    EXPECT_EQ(undo.exitCode, 1u);
    EXPECT_THAT(JsonOutput(undo)["error"].string(), HasSubstr("names a path its action does not"));
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// A host that the scenario's runs never lay out again (they rewrite the scenario's own host),
// with a 17.0 engine beside it: a plan pins its executable's size and time too.
std::string PlantAppHost(Planted& at) {
    const std::string app = at.scenario().path("app");
    CreateFolders(app);
    CopyFileA((BinFolder() + "\\host_plain.exe").c_str(), (app + "\\host.exe").c_str(), FALSE);
    CopyFileA((BinFolder() + "\\RuntimeManager.dll").c_str(),
              (app + "\\RuntimeManager.dll").c_str(), FALSE);
    InstallEngine(app + "\\zbrt.dll", "17.0");
    InstallEngine(SharedDll("21.0"), "21.0");
    return app + "\\host.exe";
}

// The plan: rtm check --json for the host, saved as a file.
std::string SavePlan(Planted& planted, const std::string& host, JsonValue& check) {
    const HostRun run = planted.rtm({"check", "--host", host, "--json"});
    const std::string plan = planted.scenario().path("plan.json");
    for (const std::string& line : run.lines) {
        if (!line.empty() && line[0] == '{') {
            WriteTextFile(plan, line + "\n");
        }
    }
    check = JsonOutput(run);
    return plan;
}

// A plan is a saved rtm check --json: carried out when nothing it rests on changed, refused
// (exit 4, nothing changed) when a file the check read changed or a new one appeared where the
// check looked.
struct PlanCase {
    const char* name;
    // Changes the installation after the plan was made; returns the path the refusal must name,
    // or an empty one when the plan is to be carried out.
    std::function<std::string(Planted&)> change;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

const PlanCase kPlanCases[] = {
    {"unchanged", [](Planted&) { return std::string(); }},
    {"aChangedFile",
     [](Planted&) {
         InstallEngine(SharedDll("21.0"), "21.0", EngineKind::WithoutEnable);
         return SharedDll("21.0");
     }},
    {"aNewFile",
     [](Planted& at) {
         at.scenario().engine("app\\zbffrt.dll", "20.0");
         return at.scenario().path("app\\zbffrt.dll");
     }},
};

class RtmFixPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RtmFixPlan, isCarriedOutOnlyWhileWhatItRestsOnIsUnchanged) {
    Planted planted([](Planted&) {});
    const std::string host = PlantAppHost(planted);
    JsonValue check;
    const std::string plan = SavePlan(planted, host, check);
    ASSERT_FALSE(check["fingerprint"]["sha256"].string().empty());
    const std::string differs = GetParam().change(planted);
    const Snapshot before = planted.snapshot();
    const HostRun run =
        planted.rtm({"fix", "--plan", plan, "--journal", planted.journalRoot(), "--json"});
    const JsonValue fix = JsonOutput(run);
    if (differs.empty()) {
        EXPECT_EQ(run.exitCode, 0u) << run.lines.back();
        EXPECT_EQ(fix["result"].string(), "applied");
        EXPECT_EQ(fix["fingerprint"].string(), check["fingerprint"]["sha256"].string());
        return;
    }
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_EQ(fix["result"].string(), "stale-plan");
    EXPECT_THAT(fix["stale"].string(), HasSubstr(Lower(differs)));
    EXPECT_TRUE(fix["steps"].items().empty());
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(Plans, RtmFixPlan, ::testing::ValuesIn(kPlanCases), CaseName());

// The JSON line of `rtm check --host HOST --json`, as a plan saves it.
std::string CheckDocumentLine(const Planted& planted, const std::string& host) {
    const HostRun check = planted.rtm({"check", "--host", host, "--json"});
    std::string line;
    for (const std::string& text : check.lines) {
        if (!text.empty() && text[0] == '{') {
            line = text;
        }
    }
    return line;
}

// A plan never says what to change: one whose fix was edited is refused, since the check does
// not prove the edited steps, and nothing changes.
TEST(RtmFix, aPlanWhoseActionsAreNotTheOnesProvenIsRefused) {
    Planted planted([](Planted&) {});
    const std::string host = PlantAppHost(planted);
    std::string line = CheckDocumentLine(planted, host);
    const std::string target = "\"to\":\"";
    ASSERT_NE(line.find(target), std::string::npos);
    line.insert(line.find(target) + target.size(), "C:\\\\elsewhere\\\\");
    const std::string plan = planted.scenario().path("plan.json");
    WriteTextFile(plan, line + "\n");
    const Snapshot before = planted.snapshot();
    const HostRun run =
        planted.rtm({"fix", "--plan", plan, "--journal", planted.journalRoot(), "--json"});
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_THAT(JsonOutput(run)["stale"].string(), HasSubstr("C:\\elsewhere\\"));
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// The id of the first finding of `kind` in a saved check's line, unescaped.
std::string IdInPlan(const std::string& line, const std::string& kind) {
    const std::string start = "\"id\":\"" + kind + ":";
    const std::size_t at = line.find(start);
    if (at == std::string::npos) {
        return std::string();
    }
    std::string id;
    for (std::size_t i = at + 6; i < line.size() && line[i] != '"'; ++i) {
        id += line[i];
        i += line[i] == '\\' ? 1 : 0;
    }
    return id;
}

std::string SavedLine(const std::string& plan) {
    std::string line = ReadFileBytes(plan);
    return line.substr(0, line.find('\n'));
}

// A plan carries a step's condition and the re-encoding: carried out for the findings named,
// and undone byte for byte; a plan whose condition was edited away is not the check's fix.
TEST(RtmFix, aPlanKeepsTheConditionOfItsStepsAndTheReencoding) {
    Planted planted([](Planted& at) {
        at.machine().registryPath("19.0", at.scenario().path("uninstalled"));
        InstallEngine(SharedDll("18.0"), "18.0");
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const std::string app = planted.scenario().path("app");
    CreateFolders(app);
    CopyFileA((BinFolder() + "\\host_plain.exe").c_str(), (app + "\\host.exe").c_str(), FALSE);
    CopyFileA((BinFolder() + "\\RuntimeManager.dll").c_str(),
              (app + "\\RuntimeManager.dll").c_str(), FALSE);
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string(kSettingOff)) {
        utf16 += std::string{c, '\0'};
    }
    WriteTextFile(app + "\\host.ini", utf16);
    JsonValue check;
    const std::string plan = SavePlan(planted, app + "\\host.exe", check);
    const std::string line = SavedLine(plan);
    const std::string stale = IdInPlan(line, "folder-missing");
    const std::string encoding = IdInPlan(line, "ini-encoding");
    ASSERT_FALSE(stale.empty()) << line;
    ASSERT_FALSE(encoding.empty()) << line;

    const std::string cond = ",\"onlyIf\":\"uninstalled\"";
    ASSERT_NE(line.find(cond), std::string::npos);
    std::string edited = line;
    edited.erase(edited.find(cond), cond.size());
    const std::string editedPlan = planted.scenario().path("edited.json");
    WriteTextFile(editedPlan, edited + "\n");
    const Snapshot before = planted.snapshot();
    const HostRun refused = planted.rtm({"fix", "--plan", editedPlan, "--finding", stale,
                                         "--journal", planted.journalRoot(), "--json"});
    EXPECT_EQ(refused.exitCode, 4u) << refused.lines.back();
    EXPECT_EQ(Difference(before, planted.snapshot()), "");

    const HostRun run = planted.rtm({"fix", "--plan", plan, "--finding", stale, "--finding",
                                     encoding, "--journal", planted.journalRoot(), "--json"});
    const JsonValue fix = JsonOutput(run);
    ASSERT_EQ(fix["result"].string(), "applied") << run.lines.back();
    std::vector<std::string> ops = Ops(fix);
    std::sort(ops.begin(), ops.end());
    EXPECT_EQ(ops, (std::vector<std::string>{"ini-reencode", "registry-delete-value"}));
    EXPECT_EQ(ReadFileBytes(app + "\\host.ini"), kSettingOff);

    const HostRun undoRun = planted.undo();
    EXPECT_EQ(undoRun.exitCode, 0u) << undoRun.lines.back();
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// Without --journal the run's folder is made under %ProgramData%\\RuntimeManager\\journal.
TEST(RtmFix, keepsItsJournalUnderProgramDataByDefault) {
    Planted planted(PlantEngineBesideTheHost);
    const JsonValue fix =
        JsonOutput(planted.rtm({"fix", "--host", planted.scenario().hostPath(), "--json"}));
    ASSERT_EQ(fix["result"].string(), "applied");
    const std::string journal = fix["journal"].string();
    char data[MAX_PATH] = "";
    ASSERT_GT(GetEnvironmentVariableA("ProgramData", data, sizeof(data)), 0u);
    EXPECT_EQ(Lower(journal.substr(0, journal.find_last_of('\\'))),
              Lower(std::string(data) + "\\RuntimeManager\\journal"));
    const HostRun undo = planted.rtm({"fix", "--undo", journal});
    EXPECT_EQ(undo.exitCode, 0u);
    RemoveTree(journal);
}

// A plan that is no check's output is refused with exit 4, as one JSON document.
TEST(RtmFix, aPlanThatIsNoChecksOutputIsRefused) {
    Planted planted(PlantEngineBesideTheHost);
    const std::string plan = planted.scenario().path("plan.json");
    WriteTextFile(plan, "{\"command\":\"list\"}\n");
    const HostRun run = planted.rtm({"fix", "--plan", plan, "--json"});
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_THAT(JsonOutput(run)["stale"].string(), HasSubstr("no rtm check --json output"));
}

// A plan of another JSON schema lays out its findings otherwise (schema 1 gave one host's at the
// top level): refused with exit 4, even with its fingerprint intact, and nothing changes.
TEST(RtmFix, aPlanOfAnotherSchemaIsRefused) {
    Planted planted([](Planted&) {});
    const std::string host = PlantAppHost(planted);
    std::string line = CheckDocumentLine(planted, host);
    const std::string schema = "\"schema\":2,";
    ASSERT_NE(line.find(schema), std::string::npos);
    ASSERT_NE(line.find("\"op\":\"move-file\""), std::string::npos); // a fix it would carry out
    line.replace(line.find(schema), schema.size(), "\"schema\":1,");
    const std::string plan = planted.scenario().path("plan.json");
    WriteTextFile(plan, line + "\n");
    const Snapshot before = planted.snapshot();
    const HostRun run =
        planted.rtm({"fix", "--plan", plan, "--journal", planted.journalRoot(), "--json"});
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_EQ(JsonOutput(run)["result"].string(), "stale-plan");
    EXPECT_THAT(JsonOutput(run)["stale"].string(), HasSubstr("another JSON schema than 2"));
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
}

// A journal on another volume: a deleted file is copied there, the copy checked, and only then
// the original removed; undo moves it back the same way. Under Wine, Z:\\dev\\shm is another
// file system than C: (a rename between them fails as between volumes).
TEST(RtmFix, movesAcrossVolumesCopyCheckAndRemove) {
    const std::string shm = "Z:\\dev\\shm";
    if (GetFileAttributesA(shm.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no second volume at " << shm;
    }
    Planted planted([](Planted& at) {
        at.scenario().engine("zbrt.dll", "", EngineKind::NotADll);
        InstallEngine(SharedDll("21.0"), "21.0");
    });
    const std::string folder = planted.scenario().folderPath();
    const std::string root = shm + "\\rtm-fix-" + folder.substr(folder.find_last_of('\\') + 1);
    RemoveTree(root);
    // Only a move the system refuses as between volumes shows the copy, check and remove.
    const std::string probe = planted.scenario().path("probe");
    WriteTextFile(probe, "probe");
    const BOOL renamed = MoveFileExA(probe.c_str(), (shm + "\\rtm-fix-probe").c_str(), 0);
    const DWORD why = GetLastError();
    DeleteFileA((shm + "\\rtm-fix-probe").c_str());
    DeleteFileA(probe.c_str());
    if (renamed || why != ERROR_NOT_SAME_DEVICE) {
        GTEST_SKIP() << shm << " is on the same volume as " << folder;
    }
    const Snapshot before = planted.snapshot();
    const JsonValue fix = JsonOutput(
        planted.rtm({"fix", "--host", planted.scenario().hostPath(), "--journal", root, "--json"}));
    ASSERT_EQ(fix["result"].string(), "applied");
    ASSERT_EQ(Ops(fix), std::vector<std::string>{"delete-file"});
    const std::string kept = fix["journal"].string() + "\\kept\\1\\zbrt.dll";
    EXPECT_EQ(ReadFileBytes(kept), before.at("file " + Lower(planted.scenario().path("zbrt.dll"))));
    EXPECT_EQ(GetFileAttributesA(planted.scenario().path("zbrt.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
    const HostRun undo = planted.rtm({"fix", "--undo", fix["journal"].string()});
    EXPECT_EQ(undo.exitCode, 0u);
    EXPECT_EQ(Difference(before, planted.snapshot()), "");
    RemoveTree(root);
}

} // namespace
