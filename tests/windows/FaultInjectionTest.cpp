// Fault injection under Wine: for each row of a small table (each export, traced and not; the
// loaders with the engine in the process, in the host executable, in each place of the disk
// search, and nowhere; the setting from the host's INI file and from named files) the host
// first records the calls the library makes to its imports, then the row runs once more for
// every position in that sequence and every way the call there can fail, each run in a fresh
// process. Every run must end cleanly, leave nothing behind, and give a result the library's
// contract allows for that failure: where the contract fixes it, that result alone.
#include "FaultRun.h"
#include "Figure.h"
#include "ModuleSymbols.h"
#include "Scenario.h"
#include "../fixtures/VersionSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kUntouchedError = 12345;
constexpr char kUntouchedPath[] = "untouched";
constexpr int kLoadError = -1;         // the code of the engine load that failed
constexpr char kLoadPath[] = "<load>"; // the path of that load
constexpr char kCutPath[] = "<cut>";   // empty, or the module's path cut to the buffer
constexpr std::size_t kAllPositions = 200;
constexpr std::size_t kSampledPositions = 60;
constexpr unsigned kSampleSeed = 18;
constexpr unsigned long kRunTimeoutMs = 30000;
constexpr std::size_t kMaxReportedFailures = 4;
constexpr char kSettingOff[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB=No\r\n";
constexpr char kSettingLong[] =
    "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB="
    "a value longer than the string keeps in itself\r\n";
constexpr char kSharedSubfolder[] = "Ostrevia\\Shared\\Zorbel Run-Time";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return Lower(text).find(Lower(part)) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// ---- what a run gives ----

// A loader's result (module, error, path buffer, version of the module) or another export's
// result text, then the switch, the self-pin this call took, and what the engines were told.
struct Outcome {
    std::string module = "null";
    int error = kUntouchedError;
    std::string path = kUntouchedPath;
    std::string version = "-";
    std::string value; // the whole result of an export that is no loader
    int switchValue = 1;
    int pinned = 1;
    std::vector<std::string> forwards; // "VERSION PATH VALUE"

    Outcome& off() {
        switchValue = 0;
        return *this;
    }
    Outcome& unpinned() {
        pinned = 0;
        return *this;
    }
    Outcome& told(const std::string& engineVersion, const std::string& enginePath, int told) {
        forwards.push_back(engineVersion + " " + enginePath + " " + std::to_string(told));
        return *this;
    }
    Outcome& withError(int code) {
        error = code;
        return *this;
    }
    Outcome& withPath(const std::string& text) {
        path = text;
        return *this;
    }
};

Outcome Found(const std::string& path, const std::string& version) {
    Outcome outcome;
    outcome.module = path;
    outcome.error = 0;
    outcome.path = path;
    outcome.version = version;
    return outcome;
}

Outcome NotFound() {
    return Outcome().withError(ERROR_DLL_NOT_FOUND);
}

Outcome FailedLoad() {
    return Outcome().withError(kLoadError).withPath(kLoadPath);
}

Outcome Value(const std::string& value) {
    Outcome outcome;
    outcome.value = value;
    return outcome;
}

struct Call {
    int index = 0;    // among every call
    int position = 0; // among the calls that can fail, 0 for one that cannot
    std::string function;
    int modes = 0;
    std::string site; // where in the library: return addresses, innermost first
    std::string subject;
};

struct FailedLoadLine {
    std::string function;
    int code = 0;
    std::string path;
};

// What one call left on the heap and in the handle table.
struct Leftovers {
    std::vector<std::size_t> blocks; // sizes, in the order of their addresses
    std::vector<std::string> sites;  // where each of them was allocated, in the same order
    int throws = 0;
    long handlesBefore = -1;
    long handlesAfter = -1;
    std::vector<std::string> leaks;  // handles the ledger saw opened and not closed
    std::vector<std::string> opened; // "VALUE TYPE" of handles the list gained
};

struct RunReport {
    Outcome outcome;
    Leftovers left;
    Leftovers again; // the same failure made once more in the process, when asked for
    bool loader = false;
    bool result = false;
    bool faultAtLoad = false; // the library's own path read at load was failed
    bool done = false;
    std::vector<Call> calls;
    std::vector<std::string> imports; // "DLL NAME MODES"
    std::vector<FailedLoadLine> failedLoads;
    std::vector<std::string> problems; // what the run itself says went wrong
};

std::string Field(const std::string& line, const std::string& name, const std::string& next) {
    std::size_t begin = line.find(name);
    if (begin == std::string::npos) {
        return "";
    }
    begin += name.size();
    std::size_t end = next.empty() ? std::string::npos : line.find(next, begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// "WORD WORD ... REST": the first `count` words, then the rest of the line.
std::vector<std::string> Words(const std::string& line, std::size_t count) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < count && at <= line.size()) {
        std::size_t space = line.find(' ', at);
        if (space == std::string::npos) {
            words.push_back(line.substr(at));
            at = line.size() + 1;
            break;
        }
        words.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    words.push_back(at <= line.size() ? line.substr(at) : "");
    return words;
}

bool ParseHeapAndHandles(const std::string& line, Leftovers& left) {
    unsigned long reportedBefore = 0;
    unsigned long reportedAfter = 0;
    if (StartsWith(line, "blocks ")) {
        std::istringstream in(line.substr(7));
        std::size_t count = 0;
        in >> count;
        left.blocks.assign(count, 0);
        for (std::size_t& size : left.blocks) {
            in >> size;
        }
    } else if (StartsWith(line, "block-site ")) {
        left.sites.push_back(Words(line.substr(11), 1)[1]);
    } else if (StartsWith(line, "throws ")) {
        left.throws = std::stoi(line.substr(7));
    } else if (StartsWith(line, "leak handle ")) {
        left.leaks.push_back(line.substr(5));
    } else if (StartsWith(line, "new-handle ")) {
        left.opened.push_back(line.substr(11));
    } else if (std::sscanf(line.c_str(), "handles %lu %lu %ld %ld", &reportedBefore, &reportedAfter,
                           &left.handlesBefore, &left.handlesAfter) == 4) {
        if (reportedBefore != reportedAfter) {
            left.leaks.push_back("GetProcessHandleCount before/after: " + line.substr(8));
        }
    } else {
        return false;
    }
    return true;
}

void ParseReferences(const std::string& line, RunReport& report) {
    int held = 0;
    int expected = 0;
    if (StartsWith(line, "leak ")) {
        report.problems.push_back(line);
    } else if (std::sscanf(line.c_str(), "returned-refs %d %d", &held, &expected) == 2 &&
               held != expected) {
        report.problems.push_back("references on the returned engine (held, expected): " +
                                  line.substr(14));
    } else if (std::sscanf(line.c_str(), "selfrefs %d %d", &held, &expected) == 2 &&
               held != expected) {
        report.problems.push_back("references on the library (held, expected): " + line.substr(9));
    } else if (StartsWith(line, "pinned ")) {
        report.outcome.pinned = std::stoi(line.substr(7));
    }
}

void ParseResult(const std::string& line, RunReport& report) {
    report.result = true;
    Outcome& o = report.outcome;
    if (!StartsWith(line, "result module=")) {
        o.value = line.substr(7);
        return;
    }
    report.loader = true;
    o.module = Field(line, "module=", " err=");
    o.error = std::stoi(Field(line, " err=", " path="));
    o.path = Field(line, " path=", " version=");
    o.version = Field(line, " version=", "");
}

RunReport Parse(const FaultRunResult& run) {
    RunReport report;
    for (const std::string& line : run.lines) {
        if (StartsWith(line, "call ")) {
            std::vector<std::string> w = Words(line.substr(5), 5);
            report.calls.push_back(
                Call{std::stoi(w[0]), std::stoi(w[1]), w[2], std::stoi(w[3]), w[4], w[5]});
        } else if (StartsWith(line, "import ")) {
            report.imports.push_back(line.substr(7));
        } else if (StartsWith(line, "load-failed ")) {
            std::vector<std::string> w = Words(line.substr(12), 2);
            report.failedLoads.push_back(FailedLoadLine{w[0], std::stoi(w[1]), w[2]});
        } else if (ParseHeapAndHandles(line, report.left)) {
        } else if (StartsWith(line, "again ") &&
                   ParseHeapAndHandles(line.substr(6), report.again)) {
        } else if (StartsWith(line, "result ") && !report.result) {
            ParseResult(line, report);
        } else if (StartsWith(line, "switch ")) {
            report.outcome.switchValue = std::stoi(line.substr(7));
        } else if (StartsWith(line, "forward ")) {
            report.outcome.forwards.push_back(line.substr(8));
        } else if (StartsWith(line, "fault-at-load ")) {
            report.faultAtLoad = true;
        } else if (line == "done") {
            report.done = true;
        } else if (StartsWith(line, "stray-file ") || StartsWith(line, "again stray-file ")) {
            report.problems.push_back("the library made a file under a name it was not given: " +
                                      line);
        } else if (StartsWith(line, "unpatched ") || StartsWith(line, "unknown-") ||
                   StartsWith(line, "setup-failed") || StartsWith(line, "no-target")) {
            report.problems.push_back(line);
        } else {
            ParseReferences(line, report);
        }
    }
    if (run.timedOut) {
        report.problems.push_back("hung: ended after " + std::to_string(kRunTimeoutMs) + " ms");
    } else if (run.exitCode != 0 || !report.done) {
        char code[32];
        std::snprintf(code, sizeof(code), "0x%lX", run.exitCode);
        report.problems.push_back(std::string("did not end cleanly: exit ") + code);
    }
    return report;
}

// ---- what the contract allows ----

// Another result allowed when the failed call is one of `functions` (any when empty), its
// subject names `subject`, it comes after the last recorded call of `after` and no later than
// the last recorded call of `upTo` (either may be empty), and it fails in `mode` (0: any). A
// required result is the only one allowed for such a failure: the library's contract fixes what
// that failure gives (a place whose call failed is skipped, a failed reading of the setting leaves
// it on), and the row's fixture makes that differ from the result without the failure.
struct Alternative {
    std::vector<std::string> functions;
    std::string subject;
    Outcome outcome = {};
    std::string after = {};
    std::string upTo = {};
    bool required = false;
    int mode = 0;
};

Alternative Required(Alternative alternative) {
    alternative.required = true;
    return alternative;
}

struct Row {
    std::string name;
    std::function<void(const std::string& folder, MachineState& machine)> layout;
    std::vector<std::string> setup;
    std::vector<std::string> target;
    Outcome expected;
    std::vector<Alternative> alternatives;
    std::string hostProgram = "fault_host.exe"; // the host's program, from the bin folder
    std::string hostVersion = {};               // the engine version patched into it, if any
};

// The calls that read the module list, a module's path or exports: a failure there may leave
// an engine untold of the switch, and nothing else.
bool IsForwardingCall(const std::string& function) {
    return function == "K32EnumProcessModules" || function == "GetModuleFileNameA" ||
           function == "GetModuleHandleExA" || function == "GetProcAddress";
}

bool SameForwards(std::vector<std::string> expected, std::vector<std::string> actual,
                  bool mayMiss) {
    for (std::string& line : expected) {
        line = Lower(line);
    }
    for (std::string& line : actual) {
        line = Lower(line);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    if (!mayMiss) {
        return expected == actual;
    }
    return std::includes(expected.begin(), expected.end(), actual.begin(), actual.end());
}

// The last engine load that failed during the run, or null.
const FailedLoadLine* LastFailedLoad(const RunReport& report) {
    const FailedLoadLine* load = nullptr;
    for (const FailedLoadLine& line : report.failedLoads) {
        load = line.function == "LoadLibraryExA" ? &line : load;
    }
    return load;
}

bool Matches(const Outcome& expected, const RunReport& report, const Call* fault) {
    const Outcome& actual = report.outcome;
    const FailedLoadLine* load = LastFailedLoad(report);
    const std::string faulted = fault != nullptr ? fault->function : "";
    bool path = Lower(expected.path) == Lower(actual.path);
    if (expected.path == kLoadPath) {
        path = load != nullptr && Lower(load->path) == Lower(actual.path);
    } else if (expected.path == kCutPath) {
        path = actual.path.empty() || StartsWith(Lower(actual.path), Lower(expected.module));
    }
    const bool error = expected.error == kLoadError ? load != nullptr && actual.error == load->code
                                                    : expected.error == actual.error;
    // The self-pin: by the library's path, or by its address when that path was not read whole.
    const bool pinFailed =
        faulted == "LoadLibraryA" ||
        (faulted == "GetModuleHandleExA" && Contains(fault->subject, "\\RuntimeManager.dll"));
    const bool pinned = expected.pinned == actual.pinned || (pinFailed && actual.pinned == 0);
    return Lower(expected.module) == Lower(actual.module) && error && path &&
           expected.version == actual.version && expected.value == actual.value &&
           expected.switchValue == actual.switchValue && pinned &&
           SameForwards(expected.forwards, actual.forwards, IsForwardingCall(faulted));
}

int LastIndexOf(const std::vector<Call>& calls, const std::string& function) {
    int last = 0;
    for (const Call& call : calls) {
        last = call.function == function ? call.index : last;
    }
    return last;
}

bool Applies(const Alternative& alternative, const Call& fault, int mode,
             const std::vector<Call>& calls) {
    const bool function = alternative.functions.empty() ||
                          std::find(alternative.functions.begin(), alternative.functions.end(),
                                    fault.function) != alternative.functions.end();
    return function && (alternative.mode == 0 || alternative.mode == mode) &&
           Contains(fault.subject, alternative.subject) &&
           (alternative.after.empty() || fault.index > LastIndexOf(calls, alternative.after)) &&
           (alternative.upTo.empty() || fault.index <= LastIndexOf(calls, alternative.upTo));
}

std::string Describe(const Outcome& o) {
    std::string text = o.value.empty() ? "module=" + o.module + " err=" + std::to_string(o.error) +
                                             " path=" + o.path + " version=" + o.version
                                       : o.value;
    text += " switch=" + std::to_string(o.switchValue) + " pinned=" + std::to_string(o.pinned);
    for (const std::string& line : o.forwards) {
        text += "\n      forward " + line;
    }
    return text;
}

// Rules for every loader result, whatever failed: no success without a module, and an error
// other than "not found" is exactly the last failed engine load's code, with its path.
void CheckLoaderCoherence(const RunReport& report, std::vector<std::string>& problems) {
    const Outcome& o = report.outcome;
    if (o.module == "null" && (o.error == 0 || o.error == kUntouchedError)) {
        problems.push_back("no module, but the error says " + std::to_string(o.error));
    }
    if (o.error == 0 || o.error == kUntouchedError ||
        o.error == static_cast<int>(ERROR_DLL_NOT_FOUND)) {
        return;
    }
    const FailedLoadLine* load = LastFailedLoad(report);
    if (load == nullptr || load->code != o.error || Lower(load->path) != Lower(o.path)) {
        problems.push_back("error " + std::to_string(o.error) + " with path " + o.path +
                           " is not the last failed load's");
    }
}

// What the C++ runtime linked into the library makes once per process, at the first exception
// thrown in it (a failed allocation that the library catches): heap blocks and handles of its
// thread support that a repeat does not make again. Measured by MeasureRuntimeOnce: the blocks
// by the place in the runtime's code that allocated them (the innermost frame of their call
// site), the handles by their kind. Whichever call of a process makes them, they are that
// call's leftovers only beyond this; a block the library's own code allocated has a place of
// its own in the library, whatever its size, and counts.
struct RuntimeOnce {
    bool measured = false;
    std::map<std::string, int> places;  // innermost frame of the allocating call -> blocks
    std::map<std::string, int> handles; // kind -> count
    std::vector<std::size_t> sizes;     // as measured, for the report
};
RuntimeOnce gRuntimeOnce;

// What is left of the runtime's one-time state to attribute in one process: each process makes
// it once, in whichever of its calls throws first.
using RuntimeBudget = RuntimeOnce;

RuntimeBudget FreshProcess() {
    return gRuntimeOnce;
}

// "+1a2b<+3c4d": the innermost frame, the place that called the allocator.
std::string InnermostFrame(const std::string& site) {
    return site.substr(0, site.find('<'));
}

std::string HandleKind(const std::string& opened) {
    return opened.substr(opened.find(' ') + 1);
}

std::string SizesText(const std::vector<std::size_t>& sizes) {
    std::string text;
    for (std::size_t size : sizes) {
        text += (text.empty() ? "" : " ") + std::to_string(size);
    }
    return text;
}

// Takes one unit of `key` out of `budget`; false when none is left.
bool Take(std::map<std::string, int>& budget, const std::string& key) {
    auto found = budget.find(key);
    if (found == budget.end() || found->second == 0) {
        return false;
    }
    --found->second;
    return true;
}

// Nothing left on the heap or in the handle table, other than the runtime's own state of the
// process's first exception, which `budget` still holds when this call may have made it.
void CheckLeftovers(const Leftovers& left, RuntimeBudget& budget,
                    std::vector<std::string>& problems) {
    problems.insert(problems.end(), left.leaks.begin(), left.leaks.end());
    if (left.handlesBefore < 0 || left.handlesAfter < 0) {
        problems.push_back("the system's handle list could not be read");
        return;
    }
    std::vector<std::size_t> blocks;
    bool madeRuntimeState = false;
    for (std::size_t i = 0; i < left.blocks.size(); ++i) {
        const bool runtimes = budget.measured && i < left.sites.size() &&
                              Take(budget.places, InnermostFrame(left.sites[i]));
        madeRuntimeState = madeRuntimeState || runtimes;
        if (!runtimes) {
            blocks.push_back(left.blocks[i]);
        }
    }
    // The runtime's handles come with its blocks.
    long handles = left.handlesAfter - left.handlesBefore;
    std::string opened;
    for (const std::string& handle : left.opened) {
        if (madeRuntimeState && Take(budget.handles, HandleKind(handle))) {
            --handles;
        } else {
            opened += (opened.empty() ? "" : ", ") + handle;
        }
    }
    std::sort(blocks.begin(), blocks.end());
    if (!blocks.empty()) {
        problems.push_back("heap blocks left, of sizes " + SizesText(blocks));
    }
    if (handles != 0) {
        problems.push_back("handles left: " + std::to_string(left.handlesBefore) + " before, " +
                           std::to_string(left.handlesAfter) + " after (new: " + opened + ")");
    }
}

// Now and then a run ends with one more handle that none of the library's own calls opened
// (its ledger is clean) and nothing else amiss: seen as an event, which the system makes for a
// critical section the first time two threads contend for it (the loader's, say, with a thread
// of Wine's own) and keeps. Such a run is made once more and counts by its repeat: a handle the
// library leaks is left again.
// On a machine of few cores the contention, and so the event, comes often enough that one repeat
// is not always enough: a run is repeated up to this many times, the recording run too.
constexpr int kRepeats = 3;

bool OnlyForeignHandles(const RunReport& report, const std::vector<std::string>& problems) {
    return problems.size() == 1 && StartsWith(problems.front(), "handles left") &&
           report.left.leaks.empty() && !report.left.opened.empty();
}

// Under a heavy load Wine now and then loses a process's connection to its server ("wine
// client error: write: Bad file descriptor"): the process ends with exit code 0 before its
// report is complete. A crash ends with the exception's code instead; only this is repeated.
bool LostByWine(const FaultRunResult& run, const RunReport& report) {
    return !run.timedOut && run.exitCode == 0 && !report.done;
}

// Every problem of one run: how it ended, what it left, and whether its result is allowed.
std::vector<std::string> Judge(const Row& row, const RunReport& report, const Call& fault, int mode,
                               const std::vector<Call>& recorded, RuntimeBudget& budget) {
    std::vector<std::string> problems = report.problems;
    if (!report.done) {
        return problems;
    }
    CheckLeftovers(report.left, budget, problems);
    if (report.loader) {
        CheckLoaderCoherence(report, problems);
    }
    bool required = false;
    bool allowedRequired = false;
    bool allowed = Matches(row.expected, report, &fault);
    for (const Alternative& alternative : row.alternatives) {
        if (fault.function.empty() || !Applies(alternative, fault, mode, recorded)) {
            continue;
        }
        const bool matches = Matches(alternative.outcome, report, &fault);
        required = required || alternative.required;
        allowedRequired = allowedRequired || (alternative.required && matches);
        allowed = allowed || matches;
    }
    if (required) {
        allowed = allowedRequired; // the result without the failure is not among them
    }
    if (!allowed) {
        problems.push_back("result not allowed for this failure:\n      " +
                           Describe(report.outcome));
    }
    return problems;
}

// ---- starting the host ----

// Starts of the host that never reached it (no report file), made again by RunFaultHost: Wine's
// own fault. More than a few in one test mean a Wine that does not work.
std::atomic<int> gUnreachedStarts{0};
constexpr int kUnreachedAllowed = 3;

FaultRunResult RunHost(const std::string& host, const std::string& reportFile,
                       const std::vector<std::string>& arguments, unsigned long timeoutMs) {
    FaultRunResult result = RunFaultHost(host, reportFile, arguments, timeoutMs);
    gUnreachedStarts += result.unreached;
    return result;
}

// ---- the rows ----

std::string Shared(const std::string& base, const std::string& version) {
    return base + "\\" + kSharedSubfolder + "\\" + version + "\\zbrt.dll";
}

// Every row's Program Files places point into its own folder, empty unless the row fills them.
std::vector<std::string> Isolated(const std::string& folder, std::vector<std::string> more = {}) {
    std::vector<std::string> setup = {"env", "ProgramFiles", folder + "\\pf"};
    setup.insert(setup.end(), more.begin(), more.end());
    return setup;
}

// A row's folder under the test's own: its name, a slash made a dash.
std::string RowFolder(const std::string& root, std::string name) {
    std::replace(name.begin(), name.end(), '/', '-');
    return root + "\\" + name;
}

// Engines in folders no place of the search names: a failing wrapper leaves their folder in its
// caller's buffer (the registry's), or a cut of its expansion names one. A library that uses
// what a failed call left behind loads one of them, and no row's result allows that.
void LayOutDecoys(const std::string& folder) {
    constexpr const char* kVersions[] = {"19.0", "20.0", "21.0"};
    const std::string decoy = folder + "\\decoy";
    InstallEngine(decoy + "\\zbrt.dll", "18.0");
    InstallEngine(decoy + "\\zbffrt.dll", "18.0");
    for (const char* version : kVersions) {
        InstallEngine(Shared(decoy, version), "18.0");
        // %ProgramFiles%\Ostrevia\Shared\Zorbel Run-Time cut at its last backslash.
        InstallEngine(folder + "\\pf\\Ostrevia\\Shared\\" + version + "\\zbrt.dll", "18.0");
    }
}

// A setting file that says off and takes every road of the reader: a key set and then replaced,
// more keys than a section holds without its index, a line longer than the first buffers, a
// continuation run to join, a section that is not kept, and more than two read blocks. The
// value that switches the setting off comes first, in the first block: a library that reads a
// document whose load failed part way sees it there.
std::string RichSettingFile() {
    std::string text = "[ZBBackwardCompatibility]\r\n"
                       "AllowLoadingBinariesInLatestCompatibleZB=yes\r\n";
    for (int i = 1; i <= 9; ++i) {
        text += "Name" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    }
    text += "allowloadingbinariesinlatestcompatiblezb = No\r\n";
    text += "Long=" + std::string(300, 'x') + "\r\n";
    text += "Msg Line1=abc\r\nMsg Line2=def\r\n";
    text += "[Other]\r\nDLLPath=elsewhere\r\n";
    while (text.size() < 5000) {
        text += "; a comment that only makes the file longer than two read blocks\r\n";
    }
    return text;
}

// A traced row: the library's trace written to a file in the row's folder.
std::vector<std::string> TracedTo(const std::string& folder, std::vector<std::string> setup) {
    setup.insert(setup.end(), {"env", "RUNTIMEMANAGER_TRACE_FILE", folder + "\\trace.log"});
    return setup;
}

std::vector<Row> MakeRows(const std::string& root) {
    std::vector<Row> rows;
    auto add = [&rows, &root](const std::string& name, auto build) {
        const std::string folder = RowFolder(root, name);
        rows.push_back(build(folder));
        rows.back().name = name;
    };
    const std::vector<std::string> inspection = {"K32EnumProcessModules", "GetModuleFileNameA",
                                                 "GetModuleHandleExA", "GetProcAddress"};
    // The calls that read the setting's INI file (and, for the host's, the executable's path):
    // any of them failing fails the reading, and the setting is then on. A read error in the
    // mark check's four bytes counts too: the stream's error flag outlasts the repositioning,
    // and the first block read reports it.
    const std::vector<std::string> reading = {
        "GetModuleFileNameA", "malloc", "realloc", "fopen", "fread", "fseek", "FindFirstFileA"};
    auto readingFails = [&reading](const Outcome& on) {
        return std::vector<Alternative>{Required({reading, "", on, "", "fclose"})};
    };
    auto loadedEngine = [](const std::string& folder, MachineState&) {
        InstallEngine(folder + "\\loaded\\zbrt.dll", "19.0");
    };

    auto version = [&](const std::string& f) {
        return Row{"",
                   loadedEngine,
                   Isolated(f, {"preload", "loaded\\zbrt.dll"}),
                   {"version", "loaded\\zbrt.dll"},
                   Value("version=19.0").unpinned(),
                   // A module without the export has the empty version.
                   {Required({{"GetProcAddress"}, "gZBRTVersion", Value("version=").unpinned()})}};
    };
    add("GetZBVersion", version);
    add("GetZBVersion/traced", [&](const std::string& f) {
        Row row = version(f);
        row.setup = TracedTo(f, row.setup);
        return row;
    });
    auto query = [&](const std::string& f) {
        return Row{"", nullptr, Isolated(f), {"switch"}, Value("switch=1").unpinned(), {}};
    };
    add("IsBackwardCompatibleLoadEnabled", query);
    add("IsBackwardCompatibleLoadEnabled/traced", [&](const std::string& f) {
        Row row = query(f);
        row.setup = TracedTo(f, row.setup);
        return row;
    });
    auto setOff = [&](const std::string& f) {
        const std::string engine = f + "\\loaded\\zbrt.dll";
        return Row{"",
                   loadedEngine,
                   Isolated(f, {"preload", "loaded\\zbrt.dll"}),
                   {"set", "0"},
                   Value("set").off().told("19.0", engine, 0),
                   {}};
    };
    add("SetBackwardCompatibleLoadEnabled", setOff);
    add("SetBackwardCompatibleLoadEnabled/traced", [&](const std::string& f) {
        Row row = setOff(f);
        row.setup = TracedTo(f, row.setup);
        return row;
    });
    // The library's own path, read while it loads, not read whole: it pins itself by address.
    for (const char* mode : {"1", "2"}) {
        add(std::string("SetBackwardCompatibleLoadEnabled/own-path-") +
                (mode[0] == '1' ? "unread" : "cut"),
            setOff);
        rows.back().setup.insert(rows.back().setup.begin(), {"own-path-fails", mode});
    }
    // A failed reading of the file leaves the setting on. A value too long for the string to
    // keep in itself is copied into memory of its own: that allocation failing throws inside
    // the library, which catches it.
    auto fromFile = [&](const std::string& f, const std::string& contents, bool off) {
        const std::string engine = f + "\\loaded\\zbrt.dll";
        auto layout = [loadedEngine, contents](const std::string& folder, MachineState& machine) {
            loadedEngine(folder, machine);
            WriteTextFile(folder + "\\setting.ini", contents);
        };
        Outcome read = Value("setini").told("19.0", engine, off ? 0 : 1);
        read.switchValue = off ? 0 : 1;
        return Row{"",
                   layout,
                   Isolated(f, {"preload", "loaded\\zbrt.dll"}),
                   {"setini", "setting.ini"},
                   read,
                   readingFails(Value("setini").told("19.0", engine, 1))};
    };
    add("SetFromConfigFile", [&](const std::string& f) { return fromFile(f, kSettingOff, true); });
    add("SetFromConfigFile/traced", [&](const std::string& f) {
        Row row = fromFile(f, kSettingOff, true);
        row.setup = TracedTo(f, row.setup);
        return row;
    });
    add("SetFromConfigFile/long-value",
        [&](const std::string& f) { return fromFile(f, kSettingLong, false); });
    add("SetFromConfigFile/every-part",
        [&](const std::string& f) { return fromFile(f, RichSettingFile(), true); });
    // Something under the path that cannot be opened as a file: a folder. The switch, off
    // before, is on after.
    add("SetFromConfigFile/unopenable", [&](const std::string& f) {
        const std::string engine = f + "\\loaded\\zbrt.dll";
        auto layout = [loadedEngine](const std::string& folder, MachineState& machine) {
            loadedEngine(folder, machine);
            CreateFolders(folder + "\\setting-folder");
        };
        return Row{"",
                   layout,
                   Isolated(f, {"preload", "loaded\\zbrt.dll", "set", "0"}),
                   {"setini", "setting-folder"},
                   Value("setini").told("19.0", engine, 0).told("19.0", engine, 1).unpinned(),
                   {}};
    });

    // The loaders with the engine already in the process (loaded from a folder the disk
    // search never looks at): the lazy setting tells it the switch, the loader once more. Not
    // seen in the process, it is not found (the disk holds nothing); its path not read again
    // for the buffer, the buffer holds what could be read.
    auto exactInProcess = [&](const std::string& f, const std::string& relative) {
        const std::string engine = f + "\\" + relative;
        auto layout = [relative](const std::string& folder, MachineState&) {
            InstallEngine(folder + "\\" + relative, "19.0");
        };
        const Outcome found = Found(engine, "19.0")
                                  .withError(kUntouchedError)
                                  .told("19.0", engine, 1)
                                  .told("19.0", engine, 1);
        Outcome cut = found;
        cut.path = kCutPath;
        return Row{"",
                   layout,
                   Isolated(f, {"preload", relative}),
                   {"exact", "zbrt.dll", "19.0", "0"},
                   found,
                   {{inspection, "", NotFound().told("19.0", engine, 1), "GetModuleHandleA"},
                    {{"GetModuleFileNameA"}, relative, cut, "GetModuleHandleA"}}};
    };
    add("exact/in-process",
        [&](const std::string& f) { return exactInProcess(f, "loaded\\zbrt.dll"); });
    // A loaded FF engine of the exact version serves a request for the plain engine.
    add("exact/in-process-FF",
        [&](const std::string& f) { return exactInProcess(f, "ff\\zbffrt.dll"); });
    // The host executable is itself the engine asked for: it is returned, told twice (by the
    // lazy setting and by the loader). Not seen as one, nothing is found.
    add("exact/host-engine", [&](const std::string& f) {
        const std::string host = f + "\\host.exe";
        const Outcome found = Found(host, "19.0")
                                  .withError(kUntouchedError)
                                  .told("19.0", host, 1)
                                  .told("19.0", host, 1);
        Outcome cut = found;
        cut.path = kCutPath;
        Row row{"",
                nullptr,
                Isolated(f),
                {"exact", "zbrt.dll", "19.0", "0"},
                found,
                {{inspection, "", NotFound().told("19.0", host, 1), "GetModuleHandleA"},
                 {{"GetModuleFileNameA"}, "host.exe", cut, "GetModuleHandleA"}}};
        row.hostProgram = "fault_host_engine.exe";
        row.hostVersion = "19.0";
        return row;
    });
    auto latestInProcess = [&](const std::string& f) {
        const std::string engine = f + "\\loaded\\zbrt.dll";
        return Row{"",
                   loadedEngine,
                   Isolated(f, {"preload", "loaded\\zbrt.dll"}),
                   {"latest", "zbrt.dll", "19.0", "0"},
                   Found(engine, "19.0").told("19.0", engine, 1).told("19.0", engine, 1),
                   {// Not seen by the walk: the fallback finds it, after the walk's last search.
                    {inspection, "",
                     Found(engine, "19.0")
                         .withError(ERROR_DLL_NOT_FOUND)
                         .told("19.0", engine, 1)
                         .told("19.0", engine, 1)
                         .told("19.0", engine, 1)},
                    {{"GetModuleFileNameA"},
                     "loaded\\zbrt.dll",
                     Found(engine, "19.0")
                         .withPath(kCutPath)
                         .told("19.0", engine, 1)
                         .told("19.0", engine, 1)},
                    {{"GetModuleFileNameA"},
                     "loaded\\zbrt.dll",
                     Found(engine, "19.0")
                         .withError(ERROR_DLL_NOT_FOUND)
                         .withPath(kCutPath)
                         .told("19.0", engine, 1)
                         .told("19.0", engine, 1)
                         .told("19.0", engine, 1)}}};
    };
    add("latest/in-process", latestInProcess);
    // A loaded engine of the version asked for, and another beside the host. When the loader's
    // module list cannot be had, the loaded one is not returned and the disk search answers; a
    // list that fails (mode 1) after it was written is no list.
    add("exact/in-process-and-beside", [&](const std::string& f) {
        const std::string loaded = f + "\\loaded\\zbrt.dll";
        const std::string beside = f + "\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState&) {
            InstallEngine(folder + "\\loaded\\zbrt.dll", "19.0");
            InstallEngine(folder + "\\zbrt.dll", "19.0");
        };
        const Outcome found = Found(loaded, "19.0")
                                  .withError(kUntouchedError)
                                  .told("19.0", loaded, 1)
                                  .told("19.0", loaded, 1);
        Outcome cut = found;
        cut.path = kCutPath;
        const Outcome fromDisk =
            Found(beside, "19.0").told("19.0", loaded, 1).told("19.0", beside, 1);
        Alternative listFailed{{"K32EnumProcessModules"}, "", fromDisk, "GetModuleHandleA"};
        listFailed.mode = 1;
        return Row{"",
                   layout,
                   Isolated(f, {"preload", "loaded\\zbrt.dll"}),
                   {"exact", "zbrt.dll", "19.0", "0"},
                   found,
                   {{inspection, "", fromDisk, "GetModuleHandleA"},
                    {{"GetModuleFileNameA"}, "loaded\\zbrt.dll", cut, "GetModuleHandleA"},
                    Required(listFailed)}};
    });
    add("exact/nowhere", [&](const std::string& f) {
        return Row{"", nullptr, Isolated(f), {"exact", "zbrt.dll", "19.0", "0"}, NotFound(), {}};
    });
    add("latest/nowhere", [&](const std::string& f) {
        return Row{"", nullptr, Isolated(f), {"latest", "zbrt.dll", "19.0", "0"}, NotFound(), {}};
    });

    // One row per place of the disk search, the engine there and nowhere else: a failed call
    // of that place skips it (nothing is found), a failed load is reported with its code and
    // path; no other result is allowed for them.
    auto diskRow = [&](const std::string& engine, Row row, std::vector<Alternative> placeCalls) {
        if (row.target.empty()) {
            row.target = {"exact", "zbrt.dll", "19.0", "0"};
        }
        row.expected = Found(engine, "19.0").told("19.0", engine, 1);
        for (Alternative& alternative : placeCalls) {
            alternative.outcome = NotFound();
            alternative.after = "K32EnumProcessModules"; // the disk search, not the setting
            row.alternatives.push_back(Required(alternative));
        }
        row.alternatives.push_back(Required({{"LoadLibraryExA"}, "", FailedLoad()}));
        return row;
    };
    add("exact/host-ini", [&](const std::string& f) {
        const std::string engine = f + "\\ini-engines\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState&) {
            InstallEngine(folder + "\\ini-engines\\zbrt.dll", "19.0");
            WriteTextFile(folder + "\\host.ini", "[ZBRT]\r\nDLLPath=ini-engines\r\n");
        };
        return diskRow(engine, Row{"", layout, Isolated(f), {}, {}, {}},
                       {{{"GetModuleFileNameA"}, "host.exe size=260", {}},
                        {{"GetPrivateProfileStringA"}, "host.ini", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    add("exact/exe-folder", [&](const std::string& f) {
        const std::string engine = f + "\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState&) {
            InstallEngine(folder + "\\zbrt.dll", "19.0");
        };
        return diskRow(engine, Row{"", layout, Isolated(f), {}, {}, {}},
                       {{{"GetModuleFileNameA"}, "host.exe size=260", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    // The registry's Path written with a variable: cut at its last backslash, its expansion
    // would name the folder above, which holds another engine.
    add("exact/registry", [&](const std::string& f) {
        const std::string engine = f + "\\reg\\19\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState& machine) {
            InstallEngine(folder + "\\reg\\19\\zbrt.dll", "19.0");
            InstallEngine(folder + "\\reg\\zbrt.dll", "18.0");
            machine.registryPath("19.0", "%RTM_FAULT_ROOT%\\reg\\19", false, REG_EXPAND_SZ);
        };
        return diskRow(engine,
                       Row{"", layout, Isolated(f, {"env", "RTM_FAULT_ROOT", f}), {}, {}, {}},
                       {{{"RegOpenKeyExA", "RegQueryValueExA"}, "Zorbel Run-Time\\19.0", {}},
                        {{"ExpandEnvironmentStringsA"}, "%RTM_FAULT_ROOT%", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    // The FF variant: its own registry key. The host's INI file names the decoy folder in the
    // plain engine's section, which the FF search does not read.
    add("exact/registry-FF", [&](const std::string& f) {
        const std::string engine = f + "\\regff\\zbffrt.dll";
        auto layout = [](const std::string& folder, MachineState& machine) {
            InstallEngine(folder + "\\regff\\zbffrt.dll", "19.0");
            machine.registryPath("19.0", folder + "\\regff", true);
            WriteTextFile(folder + "\\host.ini", "[ZBRT]\r\nDLLPath=decoy\r\n");
        };
        return diskRow(engine,
                       Row{"", layout, Isolated(f), {"exact", "zbffrt.dll", "19.0", "1"}, {}, {}},
                       {{{"RegOpenKeyExA", "RegQueryValueExA"}, "Zorbel FF Run-Time\\19.0", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    // The same with the library's trace written to a file: the trace's own calls failing change
    // nothing.
    add("exact/registry-traced", [&](const std::string& f) {
        const std::string engine = f + "\\reg\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState& machine) {
            InstallEngine(folder + "\\reg\\zbrt.dll", "19.0");
            machine.registryPath("19.0", folder + "\\reg");
        };
        return diskRow(engine, Row{"", layout, TracedTo(f, Isolated(f)), {}, {}, {}},
                       {{{"RegOpenKeyExA", "RegQueryValueExA"}, "Zorbel Run-Time\\19.0", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    add("exact/ProgramFiles", [&](const std::string& f) {
        const std::string engine = Shared(f + "\\pf", "19.0");
        auto layout = [](const std::string& folder, MachineState&) {
            InstallEngine(Shared(folder + "\\pf", "19.0"), "19.0");
        };
        return diskRow(engine, Row{"", layout, Isolated(f), {}, {}, {}},
                       {{{"ExpandEnvironmentStringsA"}, "%ProgramFiles%", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    add("exact/ProgramFilesDir", [&](const std::string& f) {
        const std::string engine = Shared(f + "\\pfd", "19.0");
        auto layout = [](const std::string& folder, MachineState&) {
            InstallEngine(Shared(folder + "\\pfd", "19.0"), "19.0");
        };
        return diskRow(engine, Row{"", layout, {"env", "ProgramFiles", "-"}, {}, {}, {}},
                       {{{"RegOpenKeyExA", "RegQueryValueExA"}, "CurrentVersion", {}},
                        {{"GetFileAttributesA"}, engine, {}}});
    });
    add("exact/fixed-folder", [&](const std::string& f) {
        const std::string engine = MachineState::SharedRuntimeFolder("19.0") + "\\zbrt.dll";
        auto layout = [engine](const std::string&, MachineState&) {
            InstallEngine(engine, "19.0");
        };
        return diskRow(engine, Row{"", layout, Isolated(f), {}, {}, {}},
                       {{{"GetFileAttributesA"}, engine, {}}});
    });

    // The walk finds 20.0 in the registry; a failed load there is not the result: the walk
    // and the fallback go on and find nothing, and the buffer keeps the failed file's path.
    auto latestRegistry = [&](const std::string& f) {
        const std::string engine = f + "\\reg20\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState& machine) {
            InstallEngine(folder + "\\reg20\\zbrt.dll", "20.0");
            machine.registryPath("20.0", folder + "\\reg20");
        };
        return Row{
            "",
            layout,
            Isolated(f),
            {"latest", "zbrt.dll", "19.0", "0"},
            Found(engine, "20.0").told("20.0", engine, 1),
            {Required({{"RegOpenKeyExA", "RegQueryValueExA"}, "Zorbel Run-Time\\20.0", NotFound()}),
             Required({{"GetFileAttributesA"}, engine, NotFound()}),
             Required({{"LoadLibraryExA"}, "", NotFound().withPath(kLoadPath)})}};
    };
    add("latest/registry", latestRegistry);
    // Traced to standard error (the host's report file).
    add("latest/registry-traced-stderr", [&](const std::string& f) {
        Row row = latestRegistry(f);
        row.setup.insert(row.setup.end(), {"env", "RUNTIMEMANAGER_TRACE", "1"});
        return row;
    });

    // The host's INI file switches the setting off, so the exact 19.0 is loaded; a failed
    // reading leaves it on, and the walk takes the 21.0 engine.
    add("latest/host-ini-setting", [&](const std::string& f) {
        const std::string engine19 = f + "\\reg19\\zbrt.dll";
        const std::string engine21 = f + "\\reg21\\zbrt.dll";
        auto layout = [](const std::string& folder, MachineState& machine) {
            InstallEngine(folder + "\\reg19\\zbrt.dll", "19.0");
            InstallEngine(folder + "\\reg21\\zbrt.dll", "21.0");
            machine.registryPath("19.0", folder + "\\reg19");
            machine.registryPath("21.0", folder + "\\reg21");
            WriteTextFile(folder + "\\host.ini", kSettingOff);
        };
        std::vector<Alternative> alternatives =
            readingFails(Found(engine21, "21.0").told("21.0", engine21, 1));
        alternatives.push_back(Required(
            {{"RegOpenKeyExA", "RegQueryValueExA"}, "Zorbel Run-Time\\19.0", NotFound().off()}));
        alternatives.push_back(Required({{"GetFileAttributesA"}, engine19, NotFound().off()}));
        alternatives.push_back(Required({{"LoadLibraryExA"}, "", FailedLoad().off()}));
        return Row{"",
                   layout,
                   Isolated(f),
                   {"latest", "zbrt.dll", "19.0", "0"},
                   Found(engine19, "19.0").off().told("19.0", engine19, 0),
                   alternatives};
    });
    return rows;
}

// ---- running a row ----

struct Job {
    int position;
    int mode;
    bool warm; // made after a first unfailed call, in a process shared with other jobs
};

struct RowFigures {
    std::string name;
    std::size_t calls = 0;
    std::size_t positions = 0;
    std::size_t tested = 0;
    std::size_t runs = 0;
    std::size_t shared = 0; // runs made in processes shared with other runs
    std::size_t processes = 0;
    std::size_t failures = 0;
    std::size_t repeated = 0; // runs made again after a handle none of the library's calls opened
};

// Every position up to kAllPositions, and a fixed sample of the ones beyond.
std::vector<const Call*> PositionsToRun(const std::vector<Call>& calls) {
    std::vector<const Call*> failable;
    for (const Call& call : calls) {
        if (call.position > 0) {
            failable.push_back(&call);
        }
    }
    if (failable.size() <= kAllPositions + kSampledPositions) {
        return failable;
    }
    std::vector<const Call*> chosen(failable.begin(), failable.begin() + kAllPositions);
    std::vector<const Call*> rest(failable.begin() + kAllPositions, failable.end());
    std::mt19937 random(kSampleSeed);
    std::shuffle(rest.begin(), rest.end(), random);
    rest.resize(kSampledPositions);
    std::sort(rest.begin(), rest.end(),
              [](const Call* a, const Call* b) { return a->position < b->position; });
    chosen.insert(chosen.end(), rest.begin(), rest.end());
    return chosen;
}

// The host's command line after its report file: the mode and its two values, the row's setup
// and the call.
std::vector<std::string> HostArguments(const Row& row, const std::string& mode,
                                       const std::string& first, const std::string& second) {
    std::vector<std::string> arguments = {mode, first, second};
    arguments.insert(arguments.end(), row.setup.begin(), row.setup.end());
    arguments.push_back("call");
    arguments.insert(arguments.end(), row.target.begin(), row.target.end());
    return arguments;
}

unsigned Workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max(2u, std::min(12u, cores));
}

template <typename Work> void InParallel(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Workers(); ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                work(i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// ---- calls after a first one, several in a process ----

constexpr std::size_t kJobsPerProcess = 16;

// The calls a loader makes after a first call in its process: what the library does once per
// process (the trace decision, the lazy setting, the self-pin) is done then, and the rest is
// the same as the end of a first call. Those positions run in processes shared by several
// runs, each after an unfailed first call.
struct WarmPart {
    bool shared = false;
    int firstIndex = 0;      // the first recorded call of a first call's sequence that is shared
    std::vector<Call> calls; // as recorded after a first call
    Row row;                 // the row's outcomes as a call after a first one gives them
};

// Each "job N MODE" ... "job-end" part of a shared process's report, as the report of a run of
// its own; the process's closing lines go with the last. A part left open carries the
// process's end.
std::map<std::pair<int, int>, FaultRunResult> SplitJobs(const FaultRunResult& run) {
    std::map<std::pair<int, int>, FaultRunResult> parts;
    FaultRunResult* open = nullptr;
    FaultRunResult* last = nullptr;
    for (const std::string& line : run.lines) {
        int position = 0;
        int mode = 0;
        if (std::sscanf(line.c_str(), "job %d %d", &position, &mode) == 2) {
            open = &parts[{position, mode}];
            open->exitCode = run.exitCode;
            open->timedOut = run.timedOut;
        } else if (line == "job-end" && open != nullptr) {
            open->lines.push_back("done");
            open->exitCode = 0;
            open->timedOut = false;
            last = open;
            open = nullptr;
        } else if (open != nullptr) {
            open->lines.push_back(line);
        } else if (last != nullptr && line != "done") {
            last->lines.push_back(line);
        }
    }
    return parts;
}

// The forwards of a first call that a later one does not make (the lazy setting's), taken
// out of an outcome; and no self-pin.
Outcome AfterFirstCall(Outcome outcome, const std::vector<std::string>& firstOnly) {
    for (const std::string& line : firstOnly) {
        auto found =
            std::find_if(outcome.forwards.begin(), outcome.forwards.end(),
                         [&line](const std::string& f) { return Lower(f) == Lower(line); });
        if (found != outcome.forwards.end()) {
            outcome.forwards.erase(found);
        }
    }
    outcome.pinned = 0;
    return outcome;
}

WarmPart PlanWarm(const Row& row, const RunReport& cold, const std::string& host,
                  const std::string& folder) {
    WarmPart warm;
    if (row.target.empty() || (row.target[0] != "exact" && row.target[0] != "latest")) {
        return warm;
    }
    auto parts = SplitJobs(RunHost(host, folder + "\\runs\\record-warm.txt",
                                   HostArguments(row, "record-warm", "0", "0"), kRunTimeoutMs));
    const RunReport first = Parse(parts[{0, 0}]);
    const std::size_t n = cold.calls.size();
    const std::size_t m = first.calls.size();
    bool same = first.done && m > 0 && m <= n;
    for (std::size_t k = 0; same && k < m; ++k) {
        same = cold.calls[n - m + k].function == first.calls[k].function &&
               cold.calls[n - m + k].subject == first.calls[k].subject;
    }
    if (!same) {
        return warm; // (the trace's calls, for one, differ): every run in a fresh process
    }
    std::vector<std::string> firstOnly = cold.outcome.forwards;
    for (const std::string& line : first.outcome.forwards) {
        auto found = std::find(firstOnly.begin(), firstOnly.end(), line);
        if (found != firstOnly.end()) {
            firstOnly.erase(found);
        }
    }
    warm.row = row;
    warm.row.expected = AfterFirstCall(row.expected, firstOnly);
    for (Alternative& alternative : warm.row.alternatives) {
        alternative.outcome = AfterFirstCall(alternative.outcome, firstOnly);
    }
    if (!Matches(warm.row.expected, first, nullptr)) {
        ADD_FAILURE() << row.name << ", a call after the first, no fault:\n      "
                      << Describe(first.outcome);
        return warm;
    }
    warm.shared = true;
    warm.firstIndex = cold.calls[n - m].index;
    warm.calls = first.calls;
    return warm;
}

struct JobContext {
    const Row& row;
    const std::vector<Call>& calls; // a first call's
    const WarmPart& warm;
    const std::string& host;
    const std::string& folder;
    std::atomic<bool>& threw; // some run's failure made the library throw (and catch)
};

const Call& FaultOf(const JobContext& context, const Job& job) {
    const std::vector<Call>& calls = job.warm ? context.warm.calls : context.calls;
    return *std::find_if(calls.begin(), calls.end(),
                         [&job](const Call& call) { return call.position == job.position; });
}

// A run made once more, and why, for the log: one line, whole beside the other workers' lines.
void LogRepeat(const Row& row, const Call& fault, const Job& job,
               const std::vector<std::string>& problems) {
    std::string line = "made once more: " + row.name + ", failing call " +
                       std::to_string(fault.position) + " (" + fault.function + " " +
                       fault.subject + ") in mode " + std::to_string(job.mode) + ":";
    for (const std::string& problem : problems) {
        line += " " + problem + ";";
    }
    static std::mutex writing;
    const std::lock_guard<std::mutex> lock(writing);
    std::cout << line << std::endl;
}

// Runs the jobs of one task in one process (one cold job, or several warm ones) and judges
// each. A job whose process Wine lost, or that gained only a handle none of the library's
// calls opened, or that a shared process did not reach, runs again in a process of its own.
void RunTask(const JobContext& context, const std::vector<Job>& jobs,
             const std::vector<std::size_t>& task, std::vector<std::vector<std::string>>& problems,
             std::atomic<std::size_t>& repeated, std::atomic<std::size_t>& processes) {
    const bool warm = jobs[task.front()].warm;
    const Row& row = warm ? context.warm.row : context.row;
    const std::vector<Call>& calls = warm ? context.warm.calls : context.calls;
    auto runJobs = [&](const std::vector<std::size_t>& chosen) {
        const Job& head = jobs[chosen.front()];
        const std::string report = context.folder + "\\runs\\" + (warm ? "w" : "p") +
                                   std::to_string(head.position) + "m" + std::to_string(head.mode) +
                                   ".txt";
        std::string list;
        for (std::size_t i : chosen) {
            list += (list.empty() ? "" : ",") + std::to_string(jobs[i].position) + ":" +
                    std::to_string(jobs[i].mode);
        }
        ++processes;
        const FaultRunResult result =
            warm ? RunHost(context.host, report, HostArguments(row, "fail-warm", list, "0"),
                           kRunTimeoutMs)
                 : RunHost(context.host, report,
                           HostArguments(row, "fail", std::to_string(head.position),
                                         std::to_string(head.mode)),
                           kRunTimeoutMs);
        std::map<std::pair<int, int>, FaultRunResult> parts;
        if (warm) {
            parts = SplitJobs(result);
        } else {
            parts[{head.position, head.mode}] = result;
        }
        bool clean = true;
        std::vector<std::size_t> again;
        RuntimeBudget budget = FreshProcess();
        for (std::size_t i : chosen) {
            auto part = parts.find({jobs[i].position, jobs[i].mode});
            if (part == parts.end()) {
                again.push_back(i);
                continue;
            }
            const RunReport ran = Parse(part->second);
            if (ran.left.throws > 0) {
                context.threw = true;
            }
            problems[i] = Judge(row, ran, FaultOf(context, jobs[i]), jobs[i].mode, calls, budget);
            if (OnlyForeignHandles(ran, problems[i]) || LostByWine(part->second, ran)) {
                again.push_back(i);
                LogRepeat(row, FaultOf(context, jobs[i]), jobs[i], problems[i]);
            }
            clean = clean && problems[i].empty();
        }
        if (clean && again.empty()) {
            DeleteFileA(report.c_str());
        }
        return again;
    };
    for (std::size_t i : runJobs(task)) {
        bool settled = false;
        for (int attempt = 0; attempt < kRepeats && !settled; ++attempt) {
            ++repeated;
            settled = runJobs({i}).empty();
        }
        if (!settled && problems[i].empty()) {
            problems[i].push_back("no report of this run");
        }
    }
}

// A copy of a built program with the engine version patched into its version slot.
bool CopyWithVersion(const std::string& program, const std::string& destination,
                     const std::string& version) {
    std::ifstream in(BinFolder() + "\\" + program, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t slot = bytes.find(kVersionSlotMarker);
    if (slot == std::string::npos || version.size() >= kVersionSlotSize) {
        return false;
    }
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(slot), kVersionSlotSize, '\0');
    std::copy(version.begin(), version.end(), bytes.begin() + static_cast<std::ptrdiff_t>(slot));
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// The host and the library in a row's folder: the host's INI file and folder are the row's.
bool LayOutHost(const std::string& folder, const std::string& program = "fault_host.exe",
                const std::string& version = {}) {
    CreateFolders(folder + "\\runs");
    if (!version.empty()) {
        if (!CopyWithVersion(program, folder + "\\host.exe", version)) {
            return false;
        }
    } else if (!CopyFileA((BinFolder() + "\\" + program).c_str(), (folder + "\\host.exe").c_str(),
                          FALSE)) {
        return false;
    }
    return CopyFileA((BinFolder() + "\\RuntimeManager.dll").c_str(),
                     (folder + "\\RuntimeManager.dll").c_str(), FALSE);
}

template <typename... Args> std::string Formatted(const char* format, Args... args) {
    char line[1024];
    std::snprintf(line, sizeof(line), format, args...);
    return line;
}

// One figure, marked for the test command to show.
template <typename... Args> void ShowFormatted(const char* format, Args... args) {
    ShowFigure(Formatted(format, args...));
}

// One line of a table: the test's output, which the test command keeps in its log.
template <typename... Args> void LogFormatted(const char* format, Args... args) {
    std::cout << Formatted(format, args...) << std::endl;
}

// A call site by the functions that hold its return addresses and the offsets in them, innermost
// first ("IniMalloc+0x3c<IniMakeKey+0x5e"), since one function can make the same call in several
// places; the addresses when the DLL carries no symbols.
std::string NameSite(const ModuleSymbols& symbols, const std::string& site) {
    if (symbols.empty()) {
        return site;
    }
    std::string named;
    for (std::size_t at = 0; at < site.size();) {
        std::size_t next = site.find('<', at);
        const std::string part =
            site.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // The return address follows the call, which may end its function: look one byte back.
        const auto rva = static_cast<std::uint32_t>(std::strtoul(part.c_str() + 1, nullptr, 16));
        const ModuleSymbols::Place place =
            rva > 0 ? symbols.placeOf(rva - 1) : ModuleSymbols::Place{};
        std::string name = place.function.empty() ? part : place.function;
        if (!place.function.empty()) {
            char offset[16];
            std::snprintf(offset, sizeof(offset), "+0x%x", place.offset + 1);
            name += offset;
        }
        named += (named.empty() ? "" : "<") + name;
        at = next == std::string::npos ? site.size() : next + 1;
    }
    return named;
}

// The setting read from a file whose value is too long to be kept in the string itself: the
// copy of the value allocates, and failing that allocation throws inside the library, which
// catches it. The same failure is then made once more in the same process: the runtime's
// first-exception state is what the first call left and the second did not.
void MeasureRuntimeOnce(const std::string& folder) {
    WriteTextFile(folder + "\\setting.ini", kSettingLong);
    ASSERT_TRUE(LayOutHost(folder));
    const std::string host = folder + "\\host.exe";
    const std::vector<std::string> target = {"call", "setini", "setting.ini"};
    auto arguments = [&target](const std::string& mode, int position) {
        std::vector<std::string> all = {mode, std::to_string(position), "1"};
        all.insert(all.end(), target.begin(), target.end());
        return all;
    };
    const RunReport recorded =
        Parse(RunHost(host, folder + "\\runs\\record.txt", arguments("record", 0), kRunTimeoutMs));
    int copy = 0;
    for (const Call& call : recorded.calls) {
        copy = call.function == "fclose"                   ? -1
               : (copy == -1 && call.function == "malloc") ? call.position
                                                           : copy;
    }
    ASSERT_GT(copy, 0) << "no allocation after the file was read";
    // Measured twice, each in a process of its own, and only what both made counts: a handle
    // the system makes now and then beside it (see OnlyForeignHandles) is no part of it. A
    // process whose repeat left a handle is measured again.
    std::vector<RunReport> measured;
    RunReport twice;
    for (int attempt = 0; attempt <= 2 * kRepeats && measured.size() < 2; ++attempt) {
        twice = Parse(RunHost(host, folder + "\\runs\\twice.txt", arguments("fail-twice", copy),
                              kRunTimeoutMs));
        if (twice.done && twice.again.handlesAfter == twice.again.handlesBefore) {
            measured.push_back(twice);
        }
    }
    ASSERT_TRUE(twice.done) << "the calibration run did not end cleanly";
    EXPECT_GT(twice.left.throws, 0) << "the failed allocation threw nothing";
    EXPECT_GT(twice.again.throws, 0) << "the repeat threw nothing";
    EXPECT_TRUE(twice.again.blocks.empty()) << "a repeat left blocks: a leak per failure";
    EXPECT_EQ(twice.again.handlesAfter, twice.again.handlesBefore) << "a repeat left handles";
    EXPECT_TRUE(twice.left.leaks.empty() && twice.again.leaks.empty());
    ASSERT_EQ(measured.size(), 2u) << "no two calibration runs whose repeat left nothing";
    ASSERT_EQ(twice.left.sites.size(), twice.left.blocks.size()) << "blocks without their sites";
    const ModuleSymbols symbols(BinFolder() + "\\RuntimeManager.dll");
    std::string places;
    for (std::size_t i = 0; i < twice.left.blocks.size(); ++i) {
        const std::string place = InnermostFrame(twice.left.sites[i]);
        ++gRuntimeOnce.places[place];
        places += "\n  " + std::to_string(twice.left.blocks[i]) + " bytes from " +
                  NameSite(symbols, twice.left.sites[i]);
    }
    std::map<std::string, int> earlier;
    for (const std::string& handle : measured.front().left.opened) {
        ++earlier[HandleKind(handle)];
    }
    for (const std::string& handle : twice.left.opened) {
        const std::string kind = HandleKind(handle);
        if (gRuntimeOnce.handles[kind] < earlier[kind]) {
            ++gRuntimeOnce.handles[kind];
        }
    }
    EXPECT_EQ(measured.front().left.blocks, twice.left.blocks)
        << "two calibration runs left different blocks";
    gRuntimeOnce.sizes = twice.left.blocks;
    std::sort(gRuntimeOnce.sizes.begin(), gRuntimeOnce.sizes.end());
    gRuntimeOnce.measured = !::testing::Test::HasFailure();
    std::string kinds;
    for (const auto& [kind, count] : gRuntimeOnce.handles) {
        if (count > 0) {
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
        }
    }
    long handles = 0;
    for (const auto& [kind, count] : gRuntimeOnce.handles) {
        handles += count;
    }
    ShowFormatted("the C++ runtime's state of a first exception: %zu heap blocks (%s bytes), %ld "
                  "handles (%s); the same failure again leaves %zu blocks and %ld handles",
                  gRuntimeOnce.sizes.size(), SizesText(gRuntimeOnce.sizes).c_str(), handles,
                  kinds.empty() ? "-" : kinds.c_str(), twice.again.blocks.size(),
                  twice.again.handlesAfter - twice.again.handlesBefore);
    std::cout << "the runtime's blocks, by where they were allocated:" << places << std::endl;
}

// Which of the library's calls the rows reached and failed: by import, and by call site (the
// place in the library's code that made the call, told by its return addresses).
struct Coverage {
    std::vector<std::string> imports;                         // "DLL NAME MODES"
    std::set<std::string> reached;                            // imports called
    std::set<std::string> failed;                             // imports failed at least once
    std::map<std::pair<std::string, std::string>, int> sites; // (import, site): times failed
    std::map<std::pair<std::string, std::string>, std::string> firstRow; // where first reached
};

void NoteReached(Coverage& coverage, const std::vector<Call>& calls, const std::string& row) {
    for (const Call& call : calls) {
        coverage.reached.insert(call.function);
        if (call.position > 0) {
            const auto key = std::make_pair(call.function, call.site);
            coverage.sites.emplace(key, 0);
            coverage.firstRow.emplace(key, row);
        }
    }
}

void NoteFailed(Coverage& coverage, const Call& call) {
    coverage.failed.insert(call.function);
    ++coverage.sites[{call.function, call.site}];
}

RowFigures RunRow(const Row& row, const std::string& folder, Coverage& coverage) {
    RowFigures figures;
    figures.name = row.name;
    MachineState machine;
    machine.programFilesDir(folder + "\\pfd");
    CreateFolders(folder + "\\pf");
    CreateFolders(folder + "\\pfd");
    LayOutDecoys(folder);
    if (row.layout) {
        row.layout(folder, machine);
    }
    const std::string host = folder + "\\host.exe";
    if (!LayOutHost(folder, row.hostProgram, row.hostVersion)) {
        ADD_FAILURE() << row.name << ": cannot lay out the host";
        return figures;
    }

    const Call none{};
    RunReport recorded;
    std::vector<std::string> baseProblems;
    for (int attempt = 0; attempt <= kRepeats; ++attempt) {
        recorded = Parse(RunHost(host, folder + "\\runs\\record.txt",
                                 HostArguments(row, "record", "0", "0"), kRunTimeoutMs));
        RuntimeBudget budget = FreshProcess();
        baseProblems = Judge(row, recorded, none, 0, recorded.calls, budget);
        if (!OnlyForeignHandles(recorded, baseProblems)) {
            break;
        }
    }
    const bool ownPathFails = !row.setup.empty() && row.setup.front() == "own-path-fails";
    if (ownPathFails && !recorded.faultAtLoad) {
        baseProblems.push_back("the library's own path was not failed at load");
    }
    if (!Matches(row.expected, recorded, nullptr)) {
        baseProblems.push_back("the run without a fault gave:\n      " +
                               Describe(recorded.outcome));
    }
    for (const std::string& problem : baseProblems) {
        ADD_FAILURE() << row.name << ", no fault: " << problem;
    }
    if (coverage.imports.empty()) {
        coverage.imports = recorded.imports;
    }
    figures.calls = recorded.calls.size();
    NoteReached(coverage, recorded.calls, row.name);
    for (const Call& call : recorded.calls) {
        figures.positions += call.position > 0 ? 1 : 0;
    }
    const std::vector<const Call*> positions = PositionsToRun(recorded.calls);
    figures.tested = positions.size();
    const WarmPart warm = PlanWarm(row, recorded, host, folder);
    NoteReached(coverage, warm.calls, row.name);
    std::vector<Job> jobs;
    auto addJobs = [&jobs](const Call& call, bool shared) {
        for (int mode = 1; mode <= call.modes; ++mode) {
            jobs.push_back(Job{call.position, mode, shared});
        }
    };
    for (const Call* call : positions) {
        if (!warm.shared || call->index < warm.firstIndex) {
            addJobs(*call, false);
        }
    }
    if (warm.shared) {
        for (const Call& call : warm.calls) {
            if (call.position > 0) {
                addJobs(call, true);
            }
        }
    }
    // Each task: one job in a fresh process, or a few warm jobs sharing one.
    std::vector<std::vector<std::size_t>> tasks;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].warm || tasks.empty() || !jobs[tasks.back().front()].warm ||
            tasks.back().size() == kJobsPerProcess) {
            tasks.emplace_back();
        }
        tasks.back().push_back(i);
    }
    std::vector<std::vector<std::string>> problems(jobs.size());
    std::atomic<std::size_t> repeated{0};
    std::atomic<std::size_t> processes{0};
    std::atomic<bool> threw{false};
    const JobContext context{row, recorded.calls, warm, host, folder, threw};
    InParallel(tasks.size(), [&](std::size_t t) {
        RunTask(context, jobs, tasks[t], problems, repeated, processes);
    });
    for (const Job& job : jobs) {
        NoteFailed(coverage, FaultOf(context, job));
    }
    if (threw) {
        coverage.reached.insert("RaiseException"); // a throw goes through it, only on a failure
    }
    figures.repeated = repeated;
    figures.processes = processes;
    figures.runs = jobs.size();
    figures.shared = static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.warm; }));
    std::size_t reported = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (problems[i].empty()) {
            continue;
        }
        ++figures.failures;
        if (reported++ < kMaxReportedFailures) {
            const Call& fault = FaultOf(context, jobs[i]);
            std::string text;
            for (const std::string& problem : problems[i]) {
                text += "\n    " + problem;
            }
            ADD_FAILURE() << row.name << ": failing call " << fault.position << " ("
                          << fault.function << " " << fault.subject << ") in mode " << jobs[i].mode
                          << (jobs[i].warm ? ", after a first call" : "") << ":" << text;
        }
    }
    return figures;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "-" : text;
}

// The imports: how many the wrappers stand in for (each one patched, or the run says so), and
// of those which were failed, which only followed, and which the library never called.
void ShowImports(const Coverage& coverage) {
    std::vector<std::string> failed;
    std::vector<std::string> followed;
    std::vector<std::string> uncalled;
    std::size_t wrapped = 0;
    for (const std::string& import : coverage.imports) {
        std::vector<std::string> w = Words(import, 2);
        const int modes = std::stoi(w[2]);
        if (modes < 0) {
            continue;
        }
        ++wrapped;
        if (coverage.reached.count(w[1]) == 0) {
            uncalled.push_back(w[1]);
        } else if (modes > 0 && coverage.failed.count(w[1]) > 0) {
            failed.push_back(w[1]);
        } else {
            followed.push_back(w[1]);
        }
    }
    ShowFormatted("imports of RuntimeManager.dll: %zu; patched to a wrapper: %zu (failed in turn: "
                  "%zu, only followed: %zu, never called: %zu); not wrapped (the C++ runtime's "
                  "and those that cannot fail): %zu",
                  coverage.imports.size(), wrapped, failed.size(), followed.size(), uncalled.size(),
                  coverage.imports.size() - wrapped);
    LogFormatted("  failed in turn (%zu): %s", failed.size(), JoinNames(failed).c_str());
    LogFormatted("  called and followed, never failed (%zu): %s", followed.size(),
                 JoinNames(followed).c_str());
    LogFormatted("  wrapped but never called by the library (%zu): %s", uncalled.size(),
                 JoinNames(uncalled).c_str());
}

// The call sites of failable calls that the rows reached, one line each with the runs that
// failed it and the first row that reached it, then per import how many of them were failed.
void ShowCallSites(const Coverage& coverage) {
    const ModuleSymbols symbols(BinFolder() + "\\RuntimeManager.dll");
    std::map<std::string, std::pair<std::size_t, std::size_t>> perImport; // reached, failed
    std::vector<std::string> neverFailed;
    LogFormatted("%-26s %-96s %6s  %s", "call site of", "in (innermost first)", "failed",
                 "first reached by");
    for (const auto& [key, runs] : coverage.sites) {
        auto& counts = perImport[key.first];
        ++counts.first;
        counts.second += runs > 0 ? 1 : 0;
        const std::string where = NameSite(symbols, key.second);
        if (runs == 0) {
            neverFailed.push_back(key.first + " in " + where);
        }
        LogFormatted("%-26s %-96s %6d  %s", key.first.c_str(), where.c_str(), runs,
                     coverage.firstRow.at(key).c_str());
    }
    std::size_t sites = 0;
    std::size_t failed = 0;
    std::string line;
    for (const auto& [function, counts] : perImport) {
        sites += counts.first;
        failed += counts.second;
        line += (line.empty() ? "" : ", ") + function + " " + std::to_string(counts.second) + "/" +
                std::to_string(counts.first);
    }
    ShowFormatted("call sites of failable calls reached: %zu, each failed at least once: %zu "
                  "(the table of call sites is in the test's output%s)",
                  sites, failed, symbols.empty() ? "; the DLL carries no symbols: addresses" : "");
    LogFormatted("  per import (failed/reached): %s", line.c_str());
    LogFormatted("  reached and never failed: %s", JoinNames(neverFailed).c_str());
    EXPECT_TRUE(neverFailed.empty())
        << "call sites reached and never failed: " << JoinNames(neverFailed);
}

// The accounting of leftovers against the runtime's one-time state, on the state measured
// under Wine (blocks from three places in the runtime, two semaphores): what each call of one
// process is charged with, in order.
TEST(FaultAccounting, runtimeStateOfAFirstExceptionCountsOnceInTheCallThatMakesItOnly) {
    RuntimeOnce once;
    once.measured = true;
    once.places = {{"+100", 2}, {"+200", 1}};
    once.handles = {{"Semaphore", 2}};
    auto left = [](std::vector<std::pair<std::size_t, std::string>> blocks,
                   std::vector<std::string> opened) {
        Leftovers l;
        for (const auto& [size, site] : blocks) {
            l.blocks.push_back(size);
            l.sites.push_back(site + "<+9000");
        }
        l.handlesBefore = 20;
        l.handlesAfter = 20 + static_cast<long>(opened.size());
        l.opened = std::move(opened);
        return l;
    };
    const Leftovers runtimeState =
        left({{24, "+100"}, {24, "+100"}, {480, "+200"}}, {"116 Semaphore", "120 Semaphore"});
    struct Case {
        const char* name;
        std::vector<Leftovers> calls; // one process's calls, in order
        std::vector<std::vector<std::string>> problems;
    };
    const std::vector<Case> cases = {
        {"the first exception in the first call", {runtimeState, left({}, {})}, {{}, {}}},
        {"the first exception in a later call", {left({}, {}), runtimeState}, {{}, {}}},
        {"a block of the runtime's size from the library's own code",
         {left({{24, "+100"}, {24, "+100"}, {480, "+200"}, {480, "+300"}},
               {"116 Semaphore", "120 Semaphore"})},
         {{"heap blocks left, of sizes 480"}}},
        {"the same state twice in one process: the second is a leak",
         {runtimeState, runtimeState},
         {{},
          {"heap blocks left, of sizes 24 24 480",
           "handles left: 20 before, 22 after (new: 116 Semaphore, 120 Semaphore)"}}},
        {"an event the system made beside the state: a foreign handle",
         {left({{24, "+100"}, {24, "+100"}, {480, "+200"}},
               {"100 Event", "116 Semaphore", "120 Semaphore"})},
         {{"handles left: 20 before, 23 after (new: 100 Event)"}}},
        {"semaphores without the runtime's blocks are no state of it",
         {left({}, {"116 Semaphore", "120 Semaphore"})},
         {{"handles left: 20 before, 22 after (new: 116 Semaphore, 120 Semaphore)"}}},
    };
    for (const Case& c : cases) {
        RuntimeBudget budget = once;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            std::vector<std::string> problems;
            CheckLeftovers(c.calls[i], budget, problems);
            EXPECT_EQ(problems, c.problems[i]) << c.name << ", call " << i + 1;
        }
    }
    // Not measured, nothing is excused.
    RuntimeBudget unmeasured = once;
    unmeasured.measured = false;
    std::vector<std::string> problems;
    CheckLeftovers(runtimeState, unmeasured, problems);
    EXPECT_EQ(problems.size(), 2u);
}

TEST(FaultInjection, everyImportedCallFailsInTurnWithoutCrashLeakOrLie) {
    Scenario scenario;
    const std::vector<Row> rows = MakeRows(scenario.folderPath());
    Coverage coverage;
    std::vector<RowFigures> table;
    const auto started = std::chrono::steady_clock::now();
    MeasureRuntimeOnce(scenario.path("runtime-once"));
    for (const Row& row : rows) {
        table.push_back(RunRow(row, RowFolder(scenario.folderPath(), row.name), coverage));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ShowImports(coverage);
    ShowCallSites(coverage);
    LogFormatted("%-50s %6s %10s %7s %6s %7s %10s %9s", "scenario", "calls", "positions", "tested",
                 "runs", "shared", "processes", "failures");
    std::size_t runs = 0;
    std::size_t repeated = 0;
    std::size_t shared = 0;
    std::size_t processes = 0;
    for (const RowFigures& f : table) {
        repeated += f.repeated;
        shared += f.shared;
        processes += f.processes;
        LogFormatted("%-50s %6zu %10zu %7zu %6zu %7zu %10zu %9zu", f.name.c_str(), f.calls,
                     f.positions, f.tested, f.runs, f.shared, f.processes, f.failures);
        runs += f.runs;
    }
    std::size_t sampled = 0;
    for (const RowFigures& f : table) {
        sampled += f.tested < f.positions ? 1 : 0;
    }
    ShowFormatted(
        "%zu runs in %zu processes in %.1f s (%u at a time): each run of a first call in a "
        "fresh process; the %zu runs of a loader's calls after its first (\"shared\") up to "
        "%zu to a process, each after an unfailed first call; %zu rows with more than %zu "
        "positions, whose later ones are sampled (%zu, seed %u)",
        runs, processes, seconds, Workers(), shared, kJobsPerProcess, sampled, kAllPositions,
        kSampledPositions, kSampleSeed);
    ShowFormatted("%zu runs made once more: a new handle that none of the library's calls opened "
                  "and nothing else amiss, or a process Wine ended with exit code 0 mid-report",
                  repeated);
    ShowFormatted("%d starts of the host never reached it (no report file) and were made again",
                  gUnreachedStarts.load());
    EXPECT_LE(gUnreachedStarts.load(), kUnreachedAllowed)
        << "more than " << kUnreachedAllowed << " starts of the host never reached it: Wine";
    EXPECT_FALSE(coverage.imports.empty()) << "the host listed no imports";
}

} // namespace
