// Child processes of the fault-injection test.
#include "FaultRun.h"

#include "UniqueHandle.h"

#include <windows.h>

#include <fstream>

namespace {

constexpr UINT kTimedOutExitCode = 0xDEAD;
constexpr int kStartAttempts = 3;
constexpr int kUnreachedRestarts = 2; // starts made again after one that never reached the host

// The arguments are paths and words without quotes; a space needs the pair around it.
std::string CommandLine(const std::string& host, const std::string& reportFile,
                        const std::vector<std::string>& arguments) {
    std::string line = "\"" + host + "\" \"" + reportFile + "\"";
    for (const std::string& argument : arguments) {
        const bool spaced = argument.empty() || argument.find(' ') != std::string::npos;
        line += spaced ? " \"" + argument + "\"" : " " + argument;
    }
    return line;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// One start of the host, its end waited for.
FaultRunResult StartOnce(const std::string& host, std::string commandLine,
                         unsigned long timeoutMs) {
    const std::string folder = host.substr(0, host.find_last_of('\\'));
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    FaultRunResult result;
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR under a steady stream of them.
    bool running = false;
    for (int attempt = 1; !running && attempt <= kStartAttempts; ++attempt) {
        running =
            CreateProcessA(host.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &started) != 0;
        if (!running && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (!running) {
        result.exitCode = GetLastError();
        result.lines.push_back("cannot start " + host);
        return result;
    }
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        result.timedOut = true;
        TerminateProcess(process.get(), kTimedOutExitCode);
        WaitForSingleObject(process.get(), INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    result.exitCode = exitCode;
    return result;
}

} // namespace

FaultRunResult RunFaultHost(const std::string& host, const std::string& reportFile,
                            const std::vector<std::string>& arguments, unsigned long timeoutMs) {
    const std::string commandLine = CommandLine(host, reportFile, arguments);
    int unreached = 0;
    for (;;) {
        DeleteFileA(reportFile.c_str()); // an earlier run's, under the same name
        FaultRunResult result = StartOnce(host, commandLine, timeoutMs);
        const bool reached = GetFileAttributesA(reportFile.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (reached || result.timedOut || result.exitCode == 0 || unreached == kUnreachedRestarts ||
            !result.lines.empty()) {
            result.unreached = unreached;
            if (reached) {
                result.lines = ReadLines(reportFile);
            }
            return result;
        }
        ++unreached;
    }
}
