// The library's opt-in trace inside a real host: the variables that turn it on, where its lines
// go, what each line carries, that it says what rtm explain says, and that it never shows a cut
// path as whole. (That results stay the same is shown by the Traced.* rerun of the scenarios.)
#include "RtmScenarioSupport.h"

#include "trace/TraceFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

// ---- one line in a fixed buffer ------------------------------------------------------------

struct LineCase {
    const char* name;
    std::size_t length; // of the text added
    bool cut;
};

const LineCase kLineCases[] = {
    {"short", 40, false},
    {"fillsTheBufferExactly", TraceLine::kSize - 1, false},
    {"oneCharacterTooLong", TraceLine::kSize, true},
    {"farTooLong", 3 * TraceLine::kSize, true},
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class TraceLineFit : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLineFit, textThatDoesNotFitEndsWithTheCutMarker) {
    const LineCase& c = GetParam();
    const std::string text(c.length, 'p');
    TraceLine line;
    const std::string finished = line.add(text).finish();
    EXPECT_LT(finished.size(), TraceLine::kSize);
    if (c.cut) {
        EXPECT_THAT(finished, EndsWith(" ...[cut]"));
        EXPECT_EQ(finished.substr(0, finished.size() - 9), text.substr(0, finished.size() - 9));
    } else {
        EXPECT_EQ(finished, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TraceLineFit, ::testing::ValuesIn(kLineCases), CaseName());

TEST(TraceLineText, errorsCarryTheSystemsMessageOnOneLineWithoutInserts) {
    for (const DWORD code : {DWORD{0}, DWORD{2}, DWORD{126}, DWORD{193}, DWORD{1157}}) {
        SCOPED_TRACE(code);
        char message[512];
        SystemMessageText(code, nullptr, message, sizeof(message));
        const std::string text = message;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("%\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), ' ');
        // A failed load's code also comes with the library's words for it.
        const char* words = code != 0 ? LoadErrorWords(code) : nullptr;
        EXPECT_EQ(words != nullptr, code != 0);
        TraceLine line;
        EXPECT_EQ(std::string(line.addError(code).finish()),
                  std::to_string(code) + " (" +
                      (words != nullptr ? std::string(words) + ": " : std::string()) + text + ")");
    }
    // A code the system has no message for is the number alone.
    TraceLine line;
    EXPECT_EQ(std::string(line.addError(0x2000FFFF).finish()), "536936447");
    char tiny[4];
    SystemMessageText(193, nullptr, tiny, sizeof(tiny));
    EXPECT_LT(std::string(tiny).size(), sizeof(tiny));
}

std::string MessageText(DWORD code, const char* insert, std::size_t size = 1024) {
    std::vector<char> text(size, 'x');
    SystemMessageText(code, insert, text.data(), text.size());
    const std::string result = text.data();
    EXPECT_LT(result.size(), size) << "the text ends inside the buffer";
    return result;
}

// The text before the insert as the cut form shows it: without the separator left dangling.
std::string BeforeInsert(const std::string& filled, const std::string& insert) {
    std::string before = filled.substr(0, filled.find(insert));
    while (!before.empty() && std::string(" :,").find(before.back()) != std::string::npos) {
        before.pop_back();
    }
    return before;
}

const char kFailedFile[] = "C:\\Program Files\\ZB\\zb21\\zbrt.dll";

TEST(SystemMessageText, fillsTheInsertWithTheFailedFilesPathOrStopsBeforeIt) {
    // 193's message is written for the file's path on every system.
    const std::string filled = MessageText(ERROR_BAD_EXE_FORMAT, kFailedFile);
    ASSERT_NE(filled.find(kFailedFile), std::string::npos) << filled;
    EXPECT_EQ(filled.find('%'), std::string::npos) << filled;
    EXPECT_EQ(filled.find_first_of("\r\n"), std::string::npos) << filled;
    // Without a path the same message stops where the path would stand.
    EXPECT_EQ(MessageText(ERROR_BAD_EXE_FORMAT, nullptr), BeforeInsert(filled, kFailedFile));
    // A message without an insert is the same with or without a path.
    EXPECT_EQ(MessageText(ERROR_FILE_NOT_FOUND, kFailedFile),
              MessageText(ERROR_FILE_NOT_FOUND, nullptr));
    TraceLine line;
    EXPECT_EQ(std::string(line.addError(ERROR_BAD_EXE_FORMAT, kFailedFile).finish()),
              "193 (not a 64-bit Windows DLL: " + filled + ")");
}

TEST(SystemMessageText, pathThatDoesNotFitIsShownAsCut) {
    const std::string filled = MessageText(ERROR_BAD_EXE_FORMAT, kFailedFile);
    const std::size_t pathAt = filled.find(kFailedFile);
    ASSERT_NE(pathAt, std::string::npos) << filled;
    const std::string marker = " ...[cut]";
    // Buffers that end within the path, from one that holds all but its last character down to
    // one that holds none of it.
    for (const std::size_t short_by : {std::size_t{1}, std::size_t{10}, sizeof(kFailedFile) - 1}) {
        const std::size_t size = pathAt + sizeof(kFailedFile) - short_by;
        SCOPED_TRACE(size);
        const std::string cut = MessageText(ERROR_BAD_EXE_FORMAT, kFailedFile, size);
        EXPECT_EQ(cut.find(kFailedFile), std::string::npos) << cut;
        if (size > marker.size()) {
            EXPECT_THAT(cut, EndsWith(marker));
            const std::string kept = cut.substr(0, cut.size() - marker.size());
            EXPECT_EQ(kept, filled.substr(0, kept.size()));
        }
    }
}

// ---- the setting, in the library's words ---------------------------------------------------

struct SettingLineCase {
    const char* name;
    int32_t result; // the INI reader's
    const char* value;
    bool offWord;
    bool switchOn;
    const char* line;
};

const SettingLineCase kSettingLineCases[] = {
    {"offWord", 0, "No", true, false,
     "setting: AllowLoadingBinariesInLatestCompatibleZB=No in C:\\App\\host.ini (a word that "
     "switches it off), so off"},
    {"otherWord", 0, "off", false, true,
     "setting: AllowLoadingBinariesInLatestCompatibleZB=off in C:\\App\\host.ini (not a word "
     "that switches it off: f, false, no, n, 0), so on"},
    {"noValue", 0, "", false, true, "setting: no value in C:\\App\\host.ini, so on"},
    {"missing", -22, "", false, true,
     "setting: C:\\App\\host.ini does not exist (INI reader result -22): no setting is read "
     "from it, so on"},
    {"cannotBeOpened", -5001, "", false, true,
     "setting: C:\\App\\host.ini cannot be opened (INI reader result -5001): no setting is read "
     "from it, so on"},
    {"readError", -5002, "", false, true,
     "setting: C:\\App\\host.ini gave a read error (INI reader result -5002): no "
     "setting is read from it, so on"},
    {"byteOrderMark", -3, "", false, true,
     "setting: C:\\App\\host.ini begins with a UTF-16 or UTF-32 byte-order mark (INI reader "
     "result -3): no setting is read from it, so on"},
    {"outOfMemory", -12, "", false, true,
     "setting: C:\\App\\host.ini could not be read for want of memory (INI reader result -12): no "
     "setting is read from it, so on"},
};

void PrintTo(const SettingLineCase& c, std::ostream* out) {
    *out << c.name;
}

void CollectLine(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

class SettingLine : public ::testing::TestWithParam<SettingLineCase> {};

TEST_P(SettingLine, saysWhichFileWasReadAndWhatCameOfIt) {
    const SettingLineCase& c = GetParam();
    std::vector<std::string> lines;
    TraceFormatter formatter(CollectLine, &lines);
    LoadStep step;
    step.kind = LoadStepKind::Setting;
    step.error = c.result;
    step.path = "C:\\App\\host.ini";
    step.value = c.value;
    step.offWord = c.offWord;
    step.switchOn = c.switchOn;
    formatter.step(step);
    EXPECT_THAT(lines, ElementsAreArray({std::string(c.line)}));
}

INSTANTIATE_TEST_SUITE_P(Results, SettingLine, ::testing::ValuesIn(kSettingLineCases), CaseName());

// ---- the trace inside a host ---------------------------------------------------------------

const std::regex
    kPrefix(R"(^\[RuntimeManager pid (\d+) tid (\d+) \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )");

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        EXPECT_THAT(line, EndsWith("\r")) << "lines end with CR LF";
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The text after the prefix of each trace line; fails for a line without the prefix.
std::vector<std::string> WithoutPrefix(const std::vector<std::string>& lines,
                                       std::vector<std::string>* pids = nullptr) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_search(line, match, kPrefix)) {
            ADD_FAILURE() << "no pid and timestamp: " << line;
            continue;
        }
        if (pids != nullptr) {
            pids->push_back(match[1]);
        }
        texts.push_back(match.suffix());
    }
    return texts;
}

std::vector<std::string> TracedLines(const HostRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (std::regex_search(line, kPrefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Trace, fileHoldsTheLinesRtmExplainPrintsForTheHost) {
    MachineState machine;
    Scenario scenario;
    machine.registryPath("19.0", scenario.path("zb19"));
    scenario.engine("zb19\\zbrt.dll", "19.0");
    InstallEngine(SharedDll("21.0"), "21.0", EngineKind::NotADll);
    scenario.hostIni("[ZBRT]\r\nDLLPath=" + scenario.path("empty") + "\r\n").folder("empty");
    const std::string traceFile = scenario.path("trace.log");
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);

    const HostRun host = scenario.run({"latest", "zbrt.dll", "18.0", "0"});
    ASSERT_THAT(LinesStartingWith(host, "result "),
                ElementsAreArray({"result " + scenario.path("zb19\\zbrt.dll") + " err=0 path=" +
                                  scenario.path("zb19\\zbrt.dll") + " version=19.0"}));
    EXPECT_THAT(TracedLines(host), IsEmpty()) << "with a file, nothing goes to standard error";
    std::vector<std::string> trace = WithoutPrefix(ReadLines(traceFile));
    // The host then asks GetZBVersion, which the trace reports on a line of its own.
    ASSERT_THAT(trace, Contains(StartsWith("GetZBVersion(")));
    EXPECT_EQ(trace.back(), "GetZBVersion(" + scenario.path("zb19\\zbrt.dll") + "): \"19.0\"");
    trace.pop_back();

    scenario.env("RUNTIMEMANAGER_TRACE_FILE", std::nullopt);
    const HostRun explain = scenario.runFromBin(
        "rtm.exe", {"explain", "--host", scenario.hostPath(), "zbrt.dll", "18.0"});
    std::vector<std::string> expected;
    for (const std::string& line : explain.lines) {
        if (line.rfind("forward ", 0) == 0) {
            continue; // the fixture engine's own output when it is told the switch
        }
        const std::string described = " (described from its file; its code is not run)";
        expected.push_back(
            line.size() > described.size() &&
                    line.compare(line.size() - described.size(), described.size(), described) == 0
                ? line.substr(0, line.size() - described.size())
                : line);
    }
    EXPECT_THAT(trace, ElementsAreArray(expected));
    EXPECT_THAT(trace, Contains("engine:  " + scenario.path("zb19\\zbrt.dll")));
    EXPECT_THAT(trace, Contains(AllOf(StartsWith("  -> " + SharedDll("21.0") + " did not load"),
                                      HasSubstr("error 193"))));
}

struct VariableCase {
    const char* name;
    std::optional<std::string> value;
    bool traced;
    bool reported; // the value is said to be ignored, once
};

const VariableCase kVariableCases[] = {
    {"one", "1", true, false},         {"zero", "0", false, false},
    {"otherWord", "yes", false, true}, {"trueIsNotOne", "true", false, true},
    {"ten", "10", false, true},        {"unset", std::nullopt, false, false},
};

void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << c.name;
}

class TraceVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(TraceVariable, onlyOneTurnsTheTraceOnAndItGoesToStandardError) {
    const VariableCase& c = GetParam();
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    scenario.env("RUNTIMEMANAGER_TRACE", c.value).env("RUNTIMEMANAGER_TRACE_FILE", std::nullopt);
    const HostRun run = scenario.run(
        {"exact", "zbrt.dll", "20.0", "0", "switch", "latest", "zbrt.dll", "20.0", "0"});
    const std::string result =
        "result " + SharedDll("20.0") + " err=0 path=" + SharedDll("20.0") + " version=20.0";
    EXPECT_THAT(LinesStartingWith(run, "result "), ElementsAreArray({result, result}));
    std::vector<std::string> traced = WithoutPrefix(TracedLines(run));
    if (c.reported) {
        // Said once, however many calls the host makes, and nothing else is written.
        EXPECT_THAT(traced,
                    ElementsAreArray({"RUNTIMEMANAGER_TRACE=" + *c.value +
                                      " is ignored: only 1 turns the trace on, and 0 leaves it "
                                      "off"}));
        return;
    }
    if (!c.traced) {
        EXPECT_THAT(traced, IsEmpty());
        return;
    }
    EXPECT_THAT(traced, Contains("LoadExactRTE(zbrt.dll, 20.0, useFF=0): exact version"));
    EXPECT_THAT(traced, Contains("host executable: " + scenario.hostPath()));
    EXPECT_THAT(traced, Contains("engine:  " + SharedDll("20.0")));
    EXPECT_THAT(traced, Contains("IsBackwardCompatibleLoadEnabled(): 1"));
}

INSTANTIATE_TEST_SUITE_P(Values, TraceVariable, ::testing::ValuesIn(kVariableCases), CaseName());

TEST(Trace, everyExportSaysWhatItDid) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("sub\\zbrt.dll", "19.0")
        .file("conf.ini", "[ZBBackwardCompatibility]\r\nAllowLoadingBinariesInLatestCompatibleZB="
                          "No\r\n");
    const std::string traceFile = scenario.path("trace.log");
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    scenario.run({"set", "7", "setini", "conf.ini", "switch", "version", "null", "loadlib",
                  "sub\\zbrt.dll", "exact", "zbrt.dll", "19.0", "0"});
    const std::vector<std::string> trace = WithoutPrefix(ReadLines(traceFile));
    const std::string engine = scenario.path("sub\\zbrt.dll");
    EXPECT_THAT(trace,
                Contains("SetBackwardCompatibleLoadEnabled(7): switch on, told to the engines in "
                         "the process and the host executable"));
    EXPECT_THAT(trace, Contains("SetBackwardCompatibleLoadEnabledFromConfigFileSetting(" +
                                scenario.path("conf.ini") + ")"));
    EXPECT_THAT(trace,
                Contains("setting: AllowLoadingBinariesInLatestCompatibleZB=No in " +
                         scenario.path("conf.ini") + " (a word that switches it off), so off"));
    EXPECT_THAT(trace, Contains("IsBackwardCompatibleLoadEnabled(): 0"));
    EXPECT_THAT(trace, Contains("GetZBVersion(null): \"\""));
    EXPECT_THAT(trace, Contains("setting: already set, switch off"));
    EXPECT_THAT(trace, Contains("  2 loaded zbrt.dll: " + engine + " is 19.0, taken"));
    EXPECT_THAT(trace, Contains("engine:  " + engine));
}

TEST(Trace, appendsSoThatSeveralHostsShareOneFile) {
    MachineState machine;
    Scenario scenario;
    const std::string traceFile = scenario.path("shared.log");
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    const std::size_t first = ReadLines(traceFile).size();
    scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    std::vector<std::string> pids;
    const std::vector<std::string> trace = WithoutPrefix(ReadLines(traceFile), &pids);
    ASSERT_GT(first, 0u);
    EXPECT_THAT(trace, SizeIs(2 * first));
    EXPECT_NE(pids.front(), pids.back()) << "each line names the process that wrote it";
    EXPECT_EQ(trace.front(), "LoadExactRTE(zbrt.dll, 20.0, useFF=0): exact version");
    EXPECT_EQ(trace[first], trace.front());
}

// A file that cannot be opened is skipped silently, and never a reason to write to standard
// error instead: one in a folder that does not exist, and names of any length too long to be a
// file the library can open (its buffer takes 1,039 characters).
struct FileNameCase {
    const char* name;
    const char* relative; // in the scenario folder; null: `length` characters of the full path
    std::size_t length;
};

const FileNameCase kFileNameCases[] = {
    {"inAFolderThatDoesNotExist", "no such folder\\trace.log", 0},
    {"longerThanAPath", nullptr, 300},
    {"fillsTheBuffer", nullptr, 1039},
    {"oneMoreThanTheBuffer", nullptr, 1040},
    {"farLonger", nullptr, 5000},
};

void PrintTo(const FileNameCase& c, std::ostream* out) {
    *out << c.name;
}

class TraceFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(TraceFileName, thatCannotBeUsedIsSkippedSilently) {
    const FileNameCase& c = GetParam();
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    Scenario scenario;
    std::string name = scenario.path(c.relative != nullptr ? c.relative : "");
    if (c.relative == nullptr) {
        name += std::string(c.length > name.size() ? c.length - name.size() : 1, 'n');
    }
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", name).env("RUNTIMEMANAGER_TRACE", "1");
    const HostRun run = scenario.run({"latest", "zbrt.dll", "20.0", "0"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(LinesStartingWith(run, "result "),
                ElementsAreArray({"result " + SharedDll("20.0") +
                                  " err=0 path=" + SharedDll("20.0") + " version=20.0"}));
    EXPECT_THAT(TracedLines(run), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Names, TraceFileName, ::testing::ValuesIn(kFileNameCases), CaseName());

// Threads of one process tracing at once, to standard error or to one file (each call opens a
// handle of its own): every line is whole, with its prefix, and each thread's lines tell its own
// call in order.
struct ConcurrentCase {
    const char* name;
    bool toFile;
};

const ConcurrentCase kConcurrentCases[] = {{"standardError", false}, {"file", true}};

void PrintTo(const ConcurrentCase& c, std::ostream* out) {
    *out << c.name;
}

class TraceConcurrent : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(TraceConcurrent, eachLineIsWholeAndNamesItsThread) {
    const ConcurrentCase& c = GetParam();
    constexpr const char* kVersions[] = {"18.0", "19.0", "20.0", "21.0"};
    MachineState machine;
    std::vector<std::string> arguments = {"together"};
    std::vector<std::string> expectedEngines;
    for (const char* version : kVersions) {
        InstallEngine(SharedDll(version), version);
        arguments.insert(arguments.end(), {"exact", "zbrt.dll", version, "0", ";"});
        expectedEngines.push_back("engine:  " + SharedDll(version));
    }
    arguments.back() = "end";
    Scenario scenario;
    const std::string traceFile = scenario.path("threads.log");
    scenario.separateErrors();
    if (c.toFile) {
        scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    } else {
        scenario.env("RUNTIMEMANAGER_TRACE", "1").env("RUNTIMEMANAGER_TRACE_FILE", std::nullopt);
    }
    const HostRun run = scenario.run(arguments);
    ASSERT_THAT(run.lines, Contains("together done"));
    const std::vector<std::string> lines = c.toFile ? ReadLines(traceFile) : run.errorLines;
    ASSERT_THAT(lines, Not(IsEmpty()));
    const std::regex thread(R"(^\[RuntimeManager pid \d+ tid (\d+) [^\]]+\] (.*)$)");
    std::map<std::string, std::vector<std::string>> byThread;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, thread)) << "torn: " << line;
        const std::string text = match[2];
        EXPECT_EQ(text.find("[RuntimeManager pid"), std::string::npos) << "two in one: " << line;
        byThread[match[1]].push_back(text);
    }
    ASSERT_THAT(byThread, SizeIs(std::size(kVersions)));
    std::vector<std::string> engines;
    for (const auto& [tid, texts] : byThread) {
        SCOPED_TRACE(tid);
        // Each thread's lines tell its own call whole, in order, then its GetZBVersion.
        EXPECT_THAT(texts.front(), StartsWith("LoadExactRTE(zbrt.dll, "));
        ASSERT_THAT(texts, SizeIs(::testing::Ge(2u)));
        EXPECT_THAT(texts[texts.size() - 2], StartsWith("switch:  "));
        EXPECT_THAT(texts.back(), StartsWith("GetZBVersion("));
        for (const std::string& text : texts) {
            if (text.rfind("engine:  ", 0) == 0) {
                engines.push_back(text);
            }
        }
    }
    EXPECT_THAT(engines, ::testing::UnorderedElementsAreArray(expectedEngines));
}

INSTANTIATE_TEST_SUITE_P(Destinations, TraceConcurrent, ::testing::ValuesIn(kConcurrentCases),
                         CaseName());

// The trace makes its own system calls; the host still finds the last error the untraced call
// would have left, found or not found, loaded or failed.
TEST(Trace, leavesTheThreadsLastErrorAsTheUntracedCallDoes) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "20.0");
    InstallEngine(SharedDll("19.0"), "19.0", EngineKind::NotADll);
    Scenario scenario;
    const std::vector<std::string> commands = {"exact",  "zbrt.dll", "20.0", "0", "lasterror",
                                               "exact",  "zbrt.dll", "17.0", "0", "lasterror",
                                               "latest", "zbrt.dll", "19.0", "0", "lasterror",
                                               "exact",  "zbrt.dll", "20.0", "0", "lasterror"};
    const HostRun untraced = scenario.run(commands);
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", scenario.path("trace.log"));
    const HostRun traced = scenario.run(commands);
    EXPECT_THAT(LinesStartingWith(traced, "lasterror "), SizeIs(4));
    EXPECT_EQ(LinesStartingWith(traced, "lasterror "), LinesStartingWith(untraced, "lasterror "));
    EXPECT_EQ(LinesStartingWith(traced, "result "), LinesStartingWith(untraced, "result "));
    EXPECT_THAT(ReadLines(scenario.path("trace.log")), Not(IsEmpty()));
}

TEST(Trace, candidateCutToFitIsMarkedAsCut) {
    MachineState machine;
    Scenario scenario;
    const std::string longFolder = scenario.path(std::string(240, 'd'));
    scenario.hostIni("[ZBRT]\r\nDLLPath=" + longFolder + "\r\n");
    const std::string traceFile = scenario.path("trace.log");
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    scenario.run({"exact", "zbrt.dll", "20.0", "0"});
    const std::vector<std::string> trace = WithoutPrefix(ReadLines(traceFile));
    const std::string place = "    4 host-ini           skipped (candidate-too-long): ";
    EXPECT_THAT(trace, Contains(AllOf(StartsWith(place), EndsWith(" ...[cut]"))));
    EXPECT_THAT(trace, Not(Contains(HasSubstr(longFolder + "\\zbrt.dll"))));
}

} // namespace
