// Runs the fault-injection host many times at once: each run writes its report to a file of its
// own and inherits no handle, so runs made side by side never hold each other's output open.
#pragma once

#include <string>
#include <vector>

struct FaultRunResult {
    unsigned long exitCode = 0;
    bool timedOut = false;
    int unreached = 0; // starts that never reached the host, made again
    std::vector<std::string> lines;
};

// Starts `host` with `arguments` after the report file's path, in the host's folder, and waits
// for it at most `timeoutMs` (a run that takes longer is ended and marked timed out). The host
// makes its report file first of all: a start that failed without it never reached the host, and
// is made again, at most twice.
FaultRunResult RunFaultHost(const std::string& host, const std::string& reportFile,
                            const std::vector<std::string>& arguments, unsigned long timeoutMs);
