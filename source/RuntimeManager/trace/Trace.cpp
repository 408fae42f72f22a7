// The opt-in trace: where its lines go, what each carries, and the traced loaders.
#include "trace/Trace.h"

#include "BCRTESwitch.h"
#include "ProcessModules.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr DWORD kVariableSize = 64; // room for the documented values, and a wrong one to show
constexpr std::size_t kPrefixedSize = TraceLine::kSize + 80;

// Whether the trace is wanted is decided once, on the first call of any export: an environment
// lookup costs more than a whole warm loader call under some systems, and the trace must cost
// nothing while it is off. Racing first calls decide the same; only the one whose decision is
// stored says that it ignores a value.
enum TraceDecision : int { kUndecided, kTraceOff, kTraceOn };
std::atomic<int> gTraceDecision{kUndecided};

// RUNTIMEMANAGER_TRACE: "1" turns the trace on, "0" or no value leaves it off; any other value
// is ignored, and said so.
enum class TraceValue { Unset, On, Off, Ignored };

TraceValue ReadTraceVariable(char (&value)[kVariableSize]) noexcept {
    const DWORD length = GetEnvironmentVariableA(kTraceVariable, value, kVariableSize);
    if (length == 0) {
        return TraceValue::Unset;
    }
    if (length == 1 && (value[0] == '1' || value[0] == '0')) {
        return value[0] == '1' ? TraceValue::On : TraceValue::Off;
    }
    if (length >= kVariableSize) {
        value[0] = '\0'; // did not fit: not shown
    }
    return TraceValue::Ignored;
}

// Several processes may append to one file at the same time; each line is one write.
unique_hfile OpenTraceFile(const char* path) noexcept {
    return unique_hfile(CreateFileA(path, FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteAll(HANDLE handle, const char* text, std::size_t length) noexcept {
    DWORD written = 0;
    WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
}

// Under Wine, an append is the file's size read and then a write at that offset: lines that the
// threads of one process append at once through their own handles overwrite one another. The
// threads therefore append one at a time. The lock holds one WriteFile call and nothing else,
// never code of the host's; it is taken only while the trace goes to a file, and several
// processes are not held by it.
SRWLOCK gTraceFileLock = SRWLOCK_INIT;

void AppendLine(HANDLE file, const char* text, std::size_t length) noexcept {
    AcquireSRWLockExclusive(&gTraceFileLock);
    WriteAll(file, text, length);
    ReleaseSRWLockExclusive(&gTraceFileLock);
}

// cppcheck-suppress constParameter ; a handle is compared, never written through
bool IsUsableHandle(HANDLE handle) noexcept {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Threads writing a trace line to the debugger at this moment. OutputDebugStringA raises an
// exception that runs the host's vectored handlers on the same thread, inside the call; a traced
// export that such a handler calls finds its thread here and writes its lines to standard error
// only, so that a handler tracing on every such exception does not recurse without end. A fixed
// table of thread ids: nothing allocated, nothing to free, and no lock; a thread finding it full
// skips the debugger output of that line as well.
constexpr std::size_t kDebuggerWriterSlots = 64;
std::atomic<DWORD> gDebuggerWriters[kDebuggerWriterSlots]; // 0: free; no thread has id 0

bool IsWritingToDebugger(DWORD thread) noexcept {
    for (const std::atomic<DWORD>& slot : gDebuggerWriters) {
        if (slot.load(std::memory_order_relaxed) == thread) {
            return true;
        }
    }
    return false;
}

// Holds a slot of the table for one line's debugger output.
class DebuggerWriter {
  public:
    explicit DebuggerWriter(DWORD thread) noexcept {
        for (std::atomic<DWORD>& slot : gDebuggerWriters) {
            DWORD free = 0;
            if (slot.compare_exchange_strong(free, thread)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~DebuggerWriter() {
        if (slot_ != nullptr) {
            slot_->store(0);
        }
    }
    DebuggerWriter(const DebuggerWriter&) = delete;
    DebuggerWriter& operator=(const DebuggerWriter&) = delete;

    bool held() const noexcept { return slot_ != nullptr; }

  private:
    std::atomic<DWORD>* slot_ = nullptr;
};

void WriteToDebugger(const char* text) noexcept {
    const DWORD thread = GetCurrentThreadId();
    if (IsWritingToDebugger(thread)) {
        return; // traced from inside this thread's own debugger output
    }
    const DebuggerWriter writer(thread);
    if (writer.held()) {
        OutputDebugStringA(text);
    }
}

// "[RuntimeManager pid 1234 tid 5678 2026-12-23T04:30:00.123Z] " before each line.
std::size_t FormatPrefix(char* text, std::size_t size) noexcept {
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int length = std::snprintf(
        text, size, "[RuntimeManager pid %lu tid %lu %04u-%02u-%02uT%02u:%02u:%02u.%03uZ] ",
        static_cast<unsigned long>(GetCurrentProcessId()),
        static_cast<unsigned long>(GetCurrentThreadId()), now.wYear, now.wMonth, now.wDay,
        now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length)
                                                                 : 0;
}

// One line with its prefix and line end, to `file`, or to standard error and the debugger when
// `file` is null. The formatter's lines are shorter than this buffer.
void WritePrefixedLine(const char* line, HANDLE file) noexcept {
    char text[kPrefixedSize];
    std::size_t length = FormatPrefix(text, sizeof(text));
    const int added = std::snprintf(text + length, sizeof(text) - length, "%s\r\n", line);
    if (added < 0 || static_cast<std::size_t>(added) >= sizeof(text) - length) {
        return;
    }
    length += static_cast<std::size_t>(added);
    // Each line is one write call, and nothing here waits while code of the host's runs.
    if (file != nullptr) {
        AppendLine(file, text, length);
        return;
    }
    // Standard error first: a line that a vectored handler traces from inside the debugger
    // output below then comes after the line that raised it.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (IsUsableHandle(error)) {
        WriteAll(error, text, length);
    }
    WriteToDebugger(text);
}

void ReportIgnoredValue(const char* value) noexcept {
    TraceLine line;
    line.add(kTraceVariable);
    line.add(value[0] != '\0' ? "=" : " (a long value)").add(value);
    line.add(" is ignored: only 1 turns the trace on, and 0 leaves it off");
    WritePrefixedLine(line.finish(), nullptr);
}

// The failed file's path is in the buffer only when a file was found; otherwise the buffer
// holds whatever the caller left there and is not read.
// cppcheck-suppress constParameter ; a module handle is compared, never written through
const char* FailedPath(HMODULE module, const int32_t* outError, const char* pathBuffer) noexcept {
    return module == nullptr && *outError != static_cast<int32_t>(ERROR_DLL_NOT_FOUND) ? pathBuffer
                                                                                       : nullptr;
}

bool TraceWanted() noexcept {
    const int decided = gTraceDecision.load(std::memory_order_relaxed);
    if (decided != kUndecided) {
        return decided == kTraceOn;
    }
    const LastErrorKeeper keeper;
    char value[kVariableSize];
    const TraceValue traceValue = ReadTraceVariable(value);
    char file[1];
    const bool wanted = traceValue == TraceValue::On ||
                        GetEnvironmentVariableA(kTraceFileVariable, file, sizeof(file)) > 0;
    int expected = kUndecided;
    if (gTraceDecision.compare_exchange_strong(expected, wanted ? kTraceOn : kTraceOff) &&
        traceValue == TraceValue::Ignored) {
        ReportIgnoredValue(value);
    }
    return wanted;
}

} // namespace

TraceSession::TraceSession() noexcept : formatter_(WriteLine, this) {
    if (!TraceWanted()) {
        return;
    }
    // On: the file is named afresh for every call, and opened for that call only. A name of any
    // length sends the lines to the file; one too long for the buffer is skipped like any other
    // file that cannot be opened.
    const LastErrorKeeper keeper;
    active_ = true;
    char path[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableA(kTraceFileVariable, path, sizeof(path));
    if (length > 0) {
        toFile_ = true;
        if (length < sizeof(path)) {
            file_ = OpenTraceFile(path);
        }
    }
}

void TraceSession::WriteLine(const char* line, void* context) {
    static_cast<TraceSession*>(context)->write(line);
}

void TraceSession::write(const char* line) noexcept {
    const LastErrorKeeper keeper;
    if (!toFile_) {
        WritePrefixedLine(line, nullptr);
    } else if (file_) {
        WritePrefixedLine(line, file_.get());
    }
}

HMODULE TracedLoad(TraceSession& trace, bool exact, int32_t* outError, const char* dllName,
                   const char* version, char* pathBuffer, int32_t useFF) noexcept {
    TraceFormatter& formatter = trace.formatter();
    {
        const LastErrorKeeper keeper;
        formatter.call(exact, dllName, version, useFF);
        char host[kModulePathSize];
        formatter.host(ReadModulePath(nullptr, host, sizeof(host)) ? host : nullptr, false);
    }
    LoadCall call{outError, dllName, version, pathBuffer, useFF};
    call.observer = formatter.observer();
    HMODULE module = exact ? LoadExactRuntime(call) : LoadLatestCompatibleRuntime(call);
    const LastErrorKeeper keeper;
    if (outError == nullptr || dllName == nullptr || pathBuffer == nullptr) {
        formatter.text("a required argument is null: nothing was done, the result is null");
        return module;
    }
    formatter.outcome(TraceOutcome{module, FailedPath(module, outError, pathBuffer),
                                   EngineVersionOf(module), *outError,
                                   gBackwardCompatibleLoadEnabled});
    return module;
}

void TraceSwitchQuery(TraceSession& trace, int32_t enabled) noexcept {
    const LastErrorKeeper keeper;
    TraceLine line;
    line.add("IsBackwardCompatibleLoadEnabled(): ").addNumber(enabled);
    trace.formatter().text(line.finish());
}

void TraceVersionQuery(TraceSession& trace, HMODULE module, const char* version) noexcept {
    const LastErrorKeeper keeper;
    TraceLine line;
    line.add("GetZBVersion(");
    char path[kModulePathSize];
    if (module == nullptr) {
        line.add("null");
    } else if (ReadModulePath(module, path, sizeof(path))) {
        line.add(path);
    } else {
        line.add("a module whose path could not be read whole");
    }
    line.add("): \"").add(version).add("\"");
    trace.formatter().text(line.finish());
}

void TraceSwitchSet(TraceSession& trace, int32_t enabled) noexcept {
    const LastErrorKeeper keeper;
    TraceLine line;
    line.add("SetBackwardCompatibleLoadEnabled(").addNumber(enabled).add("): switch ");
    line.add(gBackwardCompatibleLoadEnabled ? "on" : "off");
    line.add(", told to the engines in the process and the host executable");
    trace.formatter().text(line.finish());
}

void TraceSwitchSetFromFile(TraceSession& trace, const char* configPath, int32_t result,
                            const char* value) noexcept {
    const LastErrorKeeper keeper;
    TraceLine line;
    line.add("SetBackwardCompatibleLoadEnabledFromConfigFileSetting(");
    line.add(configPath != nullptr ? configPath : "null").add(")");
    trace.formatter().text(line.finish());
    // A null path reads as no INI file, as it does for the switch.
    LoadStep step;
    step.kind = LoadStepKind::Setting;
    step.error = result;
    step.path = configPath != nullptr ? configPath : "";
    step.value = value;
    step.switchOn = gBackwardCompatibleLoadEnabled;
    step.offWord = !SettingValueIsOn(value);
    trace.formatter().step(step);
}
