// The opt-in trace: where its lines go, what each carries, and the traced loaders.
#include "trace/Trace.h"

#include "BCRTESwitch.h"
#include "ProcessModules.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr DWORD kVariableSize = 4; // room for "1" and more, to tell "1" from "10"
constexpr std::size_t kPrefixedSize = TraceLine::kSize + 80;

// Whether the trace is wanted is decided once, on the first call of any export: an environment
// lookup costs more than a whole warm loader call under some systems, and the trace must cost
// nothing while it is off. Racing first calls decide the same; the value is only ever stored.
enum TraceDecision : int { kUndecided, kTraceOff, kTraceOn };
std::atomic<int> gTraceDecision{kUndecided};

// RUNTIMEMANAGER_TRACE is on only when it is exactly "1".
bool TraceVariableSet() noexcept {
    char value[kVariableSize] = "";
    const DWORD length = GetEnvironmentVariableA(kTraceVariable, value, kVariableSize);
    return length == 1 && value[0] == '1';
}

// A path that did not fit the buffer would name another file: no file then.
bool ReadTraceFilePath(char* path, DWORD size) noexcept {
    const DWORD length = GetEnvironmentVariableA(kTraceFileVariable, path, size);
    return length > 0 && length < size;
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

// cppcheck-suppress constParameter ; a handle is compared, never written through
bool IsUsableHandle(HANDLE handle) noexcept {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// "[RuntimeManager pid 1234 2026-12-23T04:30:00.123Z] " before each line.
std::size_t FormatPrefix(char* text, std::size_t size) noexcept {
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int length =
        std::snprintf(text, size, "[RuntimeManager pid %lu %04u-%02u-%02uT%02u:%02u:%02u.%03uZ] ",
                      static_cast<unsigned long>(GetCurrentProcessId()), now.wYear, now.wMonth,
                      now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length)
                                                                 : 0;
}

// The failed file's path is in the buffer only when a file was found; otherwise the buffer
// holds whatever the caller left there and is not read.
// cppcheck-suppress constParameter ; a module handle is compared, never written through
const char* FailedPath(HMODULE module, const int32_t* outError, const char* pathBuffer) noexcept {
    return module == nullptr && *outError != static_cast<int32_t>(ERROR_DLL_NOT_FOUND) ? pathBuffer
                                                                                       : nullptr;
}

bool TraceWanted() noexcept {
    int decision = gTraceDecision.load(std::memory_order_relaxed);
    if (decision == kUndecided) {
        const LastErrorKeeper keeper;
        char value[kVariableSize];
        const bool wanted = TraceVariableSet() ||
                            GetEnvironmentVariableA(kTraceFileVariable, value, sizeof(value)) > 0;
        decision = wanted ? kTraceOn : kTraceOff;
        gTraceDecision.store(decision, std::memory_order_relaxed);
    }
    return decision == kTraceOn;
}

} // namespace

TraceSession::TraceSession() noexcept : formatter_(WriteLine, this) {
    if (!TraceWanted()) {
        return;
    }
    // On: the file is named afresh for every call, and opened for that call only.
    const LastErrorKeeper keeper;
    active_ = true;
    char path[MAX_PATH * 4];
    if (ReadTraceFilePath(path, sizeof(path))) {
        toFile_ = true;
        file_ = OpenTraceFile(path);
    }
}

void TraceSession::WriteLine(const char* line, void* context) {
    static_cast<TraceSession*>(context)->write(line);
}

void TraceSession::write(const char* line) noexcept {
    const LastErrorKeeper keeper;
    char text[kPrefixedSize];
    std::size_t length = FormatPrefix(text, sizeof(text));
    const int added = std::snprintf(text + length, sizeof(text) - length, "%s\r\n", line);
    // The formatter's lines are shorter than its buffer, which this one exceeds.
    if (added < 0 || static_cast<std::size_t>(added) >= sizeof(text) - length) {
        return;
    }
    length += static_cast<std::size_t>(added);
    if (toFile_) {
        if (file_) {
            WriteAll(file_.get(), text, length);
        }
        return;
    }
    OutputDebugStringA(text);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (IsUsableHandle(error)) {
        WriteAll(error, text, length);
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
    HMODULE module = exact ? LoadExactRuntime(outError, dllName, version, pathBuffer, useFF,
                                              formatter.observer())
                           : LoadLatestCompatibleRuntime(outError, dllName, version, pathBuffer,
                                                         useFF, formatter.observer());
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

void TraceSwitchSetFromFile(TraceSession& trace, const char* configPath,
                            const char* value) noexcept {
    const LastErrorKeeper keeper;
    TraceLine line;
    line.add("SetBackwardCompatibleLoadEnabledFromConfigFileSetting(");
    line.add(configPath != nullptr ? configPath : "null").add(")");
    trace.formatter().text(line.finish());
    // A null path reads as no INI file, as it does for the switch.
    trace.formatter().step(LoadStep{LoadStepKind::Setting, nullptr, nullptr, nullptr, 0,
                                    configPath != nullptr ? configPath : "", value,
                                    gBackwardCompatibleLoadEnabled});
}
