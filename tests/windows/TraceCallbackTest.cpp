// The trace inside a host whose vectored exception handler calls traced exports each time
// something writes to the debugger (vectored_host.exe, which has no guard of its own): every call
// returns, with the trace off, to standard error and the debugger, and to a file; and a line
// traced from inside the library's own debugger output, on the same thread, goes to standard
// error only, so that the handler's calls end instead of raising the exception again.
#include "RtmScenarioSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::Each;
using ::testing::Ge;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

const std::regex kPrefix(R"(^\[RuntimeManager pid \d+ tid \d+ [^\]]+\] )");

// The handler calls GetZBVersion(null) first whenever it runs; the host itself never does.
constexpr char kHandlerLine[] = "GetZBVersion(null): \"\"";

enum class Destination { Off, StandardError, File };

// What the host's handler reported: the debugger texts it saw, how often it ran, and how deeply
// its runs were nested (-1: the host never reported, its calls did not all return).
struct HandlerReport {
    std::vector<std::string> debugger;
    int runs = -1;
    int deepest = -1;
};

HandlerReport ReadHandlerReport(const HostRun& run) {
    HandlerReport report;
    for (const std::string& line : run.lines) {
        if (line.rfind("debugger ", 0) == 0) {
            report.debugger.push_back(line.substr(std::strlen("debugger ")));
        }
        std::sscanf(line.c_str(), "handler runs=%d deepest=%d", &report.runs, &report.deepest);
    }
    return report;
}

std::string TextOf(const std::string& line) {
    return std::regex_replace(line, kPrefix, "", std::regex_constants::format_first_only);
}

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The vectored host in a fresh scenario, with engine 21.0 installed, the trace sent to
// `destination`, and standard error kept apart. `traceFile` receives the file's lines.
HostRun RunVectoredHost(Destination destination, const std::vector<std::string>& arguments,
                        std::vector<std::string>* traceFile = nullptr) {
    Scenario scenario;
    scenario.hostProgram("vectored_host.exe").separateErrors();
    const std::string file = scenario.path("trace.log");
    scenario.env("RUNTIMEMANAGER_TRACE", destination == Destination::StandardError
                                             ? std::optional<std::string>("1")
                                             : std::nullopt);
    scenario.env("RUNTIMEMANAGER_TRACE_FILE", destination == Destination::File
                                                  ? std::optional<std::string>(file)
                                                  : std::nullopt);
    HostRun run = scenario.run(arguments);
    if (traceFile != nullptr) {
        *traceFile = FileLines(file);
    }
    return run;
}

struct ReturnCase {
    const char* name;
    Destination destination;
    int deepest; // the handler's runs nest this deep
};

// Standard error: the host's own debug print runs the handler, whose traced calls write to the
// debugger and run it once more; the calls of that second run skip the debugger.
const ReturnCase kReturnCases[] = {
    {"traceOff", Destination::Off, 1},
    {"standardErrorAndDebugger", Destination::StandardError, 2},
    {"file", Destination::File, 1},
};

void PrintTo(const ReturnCase& c, std::ostream* out) {
    *out << c.name;
}

class VectoredHandler : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(VectoredHandler, everyCallReturns) {
    const ReturnCase& c = GetParam();
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    std::vector<std::string> file;
    const HostRun run = RunVectoredHost(
        c.destination, {"exact", "21.0", "version", "switch", "debugprint", "from the host"},
        &file);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.lines, Contains("exact returned " + SharedDll("21.0") + " err=0"));
    EXPECT_THAT(run.lines, Contains("version returned \"\""));
    EXPECT_THAT(run.lines, Contains("switch returned 1"));
    EXPECT_THAT(run.lines, Contains("debugprint returned"));
    const HandlerReport report = ReadHandlerReport(run);
    ASSERT_THAT(report.runs, Ge(1)) << "the host did not report: a call never returned";
    EXPECT_EQ(report.runs, static_cast<int>(report.debugger.size()));
    EXPECT_EQ(report.deepest, c.deepest);
    EXPECT_THAT(report.debugger, Contains("from the host"));
    if (c.destination == Destination::File) {
        // The library writes nothing to the debugger; the handler's calls are in the file.
        EXPECT_THAT(report.debugger, SizeIs(1));
        std::vector<std::string> texts;
        std::transform(file.begin(), file.end(), std::back_inserter(texts), TextOf);
        EXPECT_THAT(texts, Contains(kHandlerLine));
        EXPECT_THAT(texts, Contains("LoadExactRTE(zbrt.dll, 21.0, useFF=0): exact version"));
    } else {
        EXPECT_THAT(file, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, VectoredHandler, ::testing::ValuesIn(kReturnCases),
                         CaseName());

// Each line the library writes to the debugger runs the handler once; the lines of the calls
// the handler makes then go to standard error only, right after the line that raised them.
TEST(VectoredHandler, linesTracedInsideTheLibrarysDebuggerOutputGoToStandardErrorOnly) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    const HostRun run = RunVectoredHost(Destination::StandardError, {"exact", "21.0", "version"});
    ASSERT_THAT(run.lines, Contains("version returned \"\""));
    const HandlerReport report = ReadHandlerReport(run);
    EXPECT_EQ(report.deepest, 1);
    // The call's own lines, and nothing the handler traced.
    ASSERT_THAT(report.debugger, SizeIs(Ge(5u)));
    EXPECT_EQ(report.runs, static_cast<int>(report.debugger.size()));
    EXPECT_THAT(report.debugger, Each(ContainsRegex(R"(^\[RuntimeManager pid )")));
    EXPECT_THAT(report.debugger, Each(Not(HasSubstr(kHandlerLine))));
    EXPECT_THAT(report.debugger, Each(Not(HasSubstr("IsBackwardCompatibleLoadEnabled()"))));
    EXPECT_THAT(TextOf(report.debugger.front()),
                StartsWith("LoadExactRTE(zbrt.dll, 21.0, useFF=0)"));
    EXPECT_THAT(TextOf(report.debugger.back()), StartsWith("GetZBVersion(C:\\"));
    // Standard error holds every line: each debugger line, then the handler's calls it raised,
    // which begin with the handler's first call.
    const std::vector<std::string>& errors = run.errorLines;
    std::vector<std::string> raisers;
    for (std::size_t i = 1; i < errors.size(); ++i) {
        if (TextOf(errors[i]) == kHandlerLine) {
            raisers.push_back(errors[i - 1]);
        }
    }
    EXPECT_EQ(raisers, report.debugger);
}

// The host's own debug print runs the handler; the lines of its calls reach the debugger and run
// the handler again, once for each; the calls of those runs trace to standard error only.
TEST(VectoredHandler, hostsOwnDebugPrintTracesTheHandlersCallsOnceToTheDebugger) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    const HostRun run =
        RunVectoredHost(Destination::StandardError, {"debugprint", "from the host"});
    ASSERT_THAT(run.lines, Contains("debugprint returned"));
    const HandlerReport report = ReadHandlerReport(run);
    EXPECT_EQ(report.deepest, 2);
    ASSERT_THAT(report.debugger, SizeIs(Ge(3u)));
    EXPECT_EQ(report.runs, static_cast<int>(report.debugger.size()));
    EXPECT_EQ(report.debugger[0], "from the host");
    EXPECT_EQ(TextOf(report.debugger[1]), kHandlerLine);
    EXPECT_EQ(TextOf(report.debugger[2]), "IsBackwardCompatibleLoadEnabled(): 1");
    EXPECT_EQ(std::count_if(report.debugger.begin(), report.debugger.end(),
                            [](const std::string& line) { return TextOf(line) == kHandlerLine; }),
              1);
    // Once from the first run, once from each later one.
    const std::vector<std::string>& errors = run.errorLines;
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return TextOf(line) == kHandlerLine; }),
              report.runs);
}

} // namespace
