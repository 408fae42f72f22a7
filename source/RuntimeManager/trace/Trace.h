// The library's opt-in trace, a support tool: RUNTIMEMANAGER_TRACE=1 in the host's environment
// makes each export write what it did to OutputDebugStringA and to standard error, and
// RUNTIMEMANAGER_TRACE_FILE=PATH appends the same lines to that file instead. Whether either is
// set is read with the system's functions on the first call of an export; without them nothing
// is written and every export runs exactly as it does untraced. A RUNTIMEMANAGER_TRACE of any
// value but 1 or 0 is said to be ignored, once per process, on standard error. The trace takes
// no lock while code of the host's may run: the debugger output raises an exception that runs
// the host's vectored handlers on the calling thread, and a line traced by such a handler, from
// inside the library's own debugger output, goes to standard error only.
#pragma once

#include "UniqueHandle.h"
#include "trace/TraceFormat.h"

#include <windows.h>

#include <cstdint>

inline constexpr char kTraceVariable[] = "RUNTIMEMANAGER_TRACE";
inline constexpr char kTraceFileVariable[] = "RUNTIMEMANAGER_TRACE_FILE";

// The trace of one export call. While the trace is on, reads the file's name afresh, opens the
// file (shared, for appending) for the length of the call, and closes it at the end.
// Never fails: a file that cannot be opened is skipped. Leaves the thread's last error as it
// found it.
class TraceSession {
  public:
    TraceSession() noexcept;
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;

    bool active() const noexcept { return active_; }
    TraceFormatter& formatter() noexcept { return formatter_; }

  private:
    static void WriteLine(const char* line, void* context);
    void write(const char* line) noexcept;

    bool active_ = false;
    bool toFile_ = false;
    unique_hfile file_;
    TraceFormatter formatter_;
};

// The loaders, traced: the call, the host executable, every step, and the result.
HMODULE TracedLoad(TraceSession& trace, bool exact, int32_t* outError, const char* dllName,
                   const char* version, char* pathBuffer, int32_t useFF) noexcept;

// One line each for the small exports and the setters, once they have done their work.
void TraceSwitchQuery(TraceSession& trace, int32_t enabled) noexcept;
void TraceVersionQuery(TraceSession& trace, HMODULE module, const char* version) noexcept;
void TraceSwitchSet(TraceSession& trace, int32_t enabled) noexcept;
// `result`: the INI reader's result; `value`: the raw value read from the file, empty for none.
void TraceSwitchSetFromFile(TraceSession& trace, const char* configPath, int32_t result,
                            const char* value) noexcept;
