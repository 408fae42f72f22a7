// The words in which rtm explain and the library's own trace describe a loader call: one line
// per event, built in a fixed buffer, so that both say exactly the same thing.
#pragma once

#include "RuntimeManagerInternal.h"
#include "locator/RuntimeLocator.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Keeps the thread's last error across the trace's own system calls, so that a host that reads
// it after an export sees what the untraced export would have left.
class LastErrorKeeper {
  public:
    LastErrorKeeper() noexcept : saved_(GetLastError()) {}
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
    ~LastErrorKeeper() { SetLastError(saved_); }

  private:
    DWORD saved_;
};

// Receives each finished line, without a line end.
using TraceLineFn = void (*)(const char* line, void* context);

// The number of a place in the search order that the README tables: 1 the host executable,
// 2 loaded modules, 3 a loaded FF engine, 4 to 9 the disk places.
int PlaceNumber(LocatorPlace place) noexcept;

// One line of text in a fixed buffer. Text that does not fit is cut, and the line then ends with
// a marker that says so: a cut path is never shown as if it were whole.
class TraceLine {
  public:
    static constexpr std::size_t kSize = 2048;

    TraceLine& add(std::string_view text) noexcept;
    TraceLine& addNumber(long long value) noexcept;
    // `text` padded with spaces to `width` characters.
    TraceLine& addPadded(std::string_view text, std::size_t width) noexcept;
    // "CODE (WORDS: the system's message)", the words for a failed load's code where there are
    // some, or just the code when there is nothing to say; `insert`, the path of the file that
    // failed when there is one, fills the message's %1.
    TraceLine& addError(DWORD code, const char* insert = nullptr) noexcept;
    // The text, terminated, with the cut marker when something did not fit.
    const char* finish() noexcept;

  private:
    char text_[kSize] = "";
    std::size_t length_ = 0;
    bool cut_ = false;
};

// What a failed load's code means, in a user's words (193: "not a 64-bit Windows DLL"); null
// for codes without such words.
const char* LoadErrorWords(DWORD code) noexcept;

// What the INI reader's result means for the setting, in words such as "does not exist"; null
// for 0 (the whole file was read).
const char* IniResultWords(int32_t result) noexcept;

// How a picked engine answers the request: a version it asked for, another one, or no engine
// (it reports no version). Unknown: its version is not known (not loaded, not read).
enum class PickVerdict { Asked, WrongVersion, NotAnEngine, Unknown };
PickVerdict JudgePick(const PickFacts& pick) noexcept;
// The versions the request asked for, in the walk's order: "21.0, 20.0, 19.0, 18.0".
void AddAskedVersions(TraceLine& line, const char* requested, bool walk) noexcept;
// The warning for a pick that is not what the request asked for (nothing for one that is): what
// the file is, where it came from and why that place gave it, and the command that shows the
// fix for `host`, the host executable (null or empty: not known).
void AddPickWarning(TraceLine& line, const PickFacts& pick, const char* host) noexcept;
// The warning for a call whose DLL name and useFF disagree (zbffrt.dll with 0, zbrt.dll with
// 1): which registry key and INI section it reads, and which the other variant would. Returns
// false, adding nothing, when they agree or the name is another.
bool AddVariantWarning(TraceLine& line, const char* dllName, const char* version,
                       int32_t useFF) noexcept;
// ' rtm check --host "HOST"' (EXE when `host` is null or empty): the hints name the host.
void AddCheckHint(TraceLine& line, const char* host) noexcept;

// The system's message for a Win32 code on one line; empty when the system has none. A message
// written for an insert (such as "%1 is not a valid Win32 application") gets `insert` in place
// of %1, or is cut before the insert when `insert` is null: raw inserts are never shown. Text
// that does not fit `size` is cut and then ends with " ...[cut]" (a buffer too small even for
// that is left empty), so that a cut path is never shown as whole.
void SystemMessageText(DWORD code, const char* insert, char* text, std::size_t size) noexcept;
// The longest system message read, with its terminator, before any insert is filled.
constexpr std::size_t kSystemMessageSize = 512;
// Of the host executable's path, what the hints name (a longer one is cut, and marked so).
constexpr std::size_t kHostPathSize = 1024;

// What a loader call left behind, as the caller sees it.
struct TraceOutcome {
    HMODULE engine;      // null when none was had
    const char* path;    // the host's path buffer after the call
    const char* version; // the engine's gZBRTVersion text, or null
    int32_t error;       // *outError after the call
    bool switchOn;       // the switch after the call
};

// Formats the events of loader calls and hands each line to `emit`. Its observers pass every
// step of a call to it; it keeps no state but the lines' destination and the host executable's
// path (which its hints name), and leaves the thread's last error as it found it.
class TraceFormatter {
  public:
    TraceFormatter(TraceLineFn emit, void* context) noexcept;
    TraceFormatter(const TraceFormatter&) = delete;
    TraceFormatter& operator=(const TraceFormatter&) = delete;

    // "LoadLatestCompatibleRTE(zbrt.dll, 18.0, useFF=0): newest compatible version", and a
    // warning when the name and useFF disagree (zbffrt.dll with 0, zbrt.dll with 1): which key
    // and INI section the call reads, and which the other variant would.
    void call(bool exact, const char* dllName, const char* version, int32_t useFF) noexcept;
    // "host executable: PATH"; `path` null or empty when it is not known.
    void host(const char* path, bool described) noexcept;
    void step(const LoadStep& step) noexcept;
    void place(const LocatorStep& step) noexcept;
    // The engine chosen, its version, the error code and the switch: four lines; after 1157
    // (no engine file found), a hint naming the command that checks this host.
    void outcome(const TraceOutcome& outcome) noexcept;
    // Any other line, such as the trace's one-line account of a small export.
    void text(std::string_view text) noexcept;

    // Pass to a loader: every step and every place of its disk searches reach this formatter.
    const LoadObserver* observer() const noexcept { return &loadObserver_; }

  private:
    void emit(TraceLine& line) noexcept;
    void formatStep(const LoadStep& step) noexcept;
    void formatPlace(const LocatorStep& step) noexcept;
    void setting(const LoadStep& step) noexcept;
    void processStep(const LoadStep& step) noexcept;
    void diskResult(const LoadStep& step) noexcept;
    void picked(const LoadStep& step) noexcept;

    TraceLineFn emit_;
    void* context_;
    char host_[kHostPathSize] = "";
    LocatorObserver placeObserver_;
    LoadObserver loadObserver_;
};
