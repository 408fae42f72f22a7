// One formatter for rtm explain and the library's trace: each loader event becomes a line.
#include "trace/TraceFormat.h"

#include "BCRTESwitch.h"
#include "ProcessModules.h"
#include "RTECompatibilityMap.h"
#include "ini/IniResult.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view kCutMarker = " ...[cut]";
constexpr std::size_t kPlaceNameWidth = 18;

struct PlaceNumberEntry {
    LocatorPlace place;
    int number;
};

constexpr PlaceNumberEntry kPlaceNumbers[] = {
    {LocatorPlace::HostIni, 4},         {LocatorPlace::ExecutableFolder, 5},
    {LocatorPlace::RegistryPath, 6},    {LocatorPlace::ExpandedBaseDir, 7},
    {LocatorPlace::ProgramFilesDir, 8}, {LocatorPlace::FixedBaseDir, 9},
};

constexpr int kHostExecutableNumber = 1;
constexpr int kLoadedModulesNumber = 2;
constexpr int kLoadedFFEngineNumber = 3;

std::string_view TextOf(const char* text) noexcept {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

bool IsInsertAt(std::string_view text, std::size_t at) noexcept {
    return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
}

// %1 itself, not %10 and beyond.
bool IsFirstInsertAt(std::string_view text, std::size_t at) noexcept {
    const std::size_t next = at + 2;
    return text[at + 1] == '1' && (next >= text.size() || text[next] < '0' || text[next] > '9');
}

// Writes a system message into the caller's buffer. What does not fit is cut, and the text then
// ends with the cut marker when there is room for it: a cut path is never shown as whole.
class MessageWriter {
  public:
    MessageWriter(char* text, std::size_t size) noexcept : text_(text), size_(size) {
        text_[0] = '\0';
    }

    bool cut() const noexcept { return cut_; }

    // `filled` marks a filled insert, which trimming at the end never eats into.
    void append(std::string_view piece, bool filled) noexcept {
        if (cut_) {
            return;
        }
        if (length_ + piece.size() < size_) {
            copy(piece);
            kept_ = filled ? length_ : kept_;
        } else {
            cutWithin(piece);
        }
    }

    // A cut before an insert can leave a separator dangling at the end, and the message's own
    // line end leaves spaces.
    void trimEnd() noexcept {
        while (length_ > kept_ &&
               std::string_view(" :,").find(text_[length_ - 1]) != std::string_view::npos) {
            text_[--length_] = '\0';
        }
    }

  private:
    // The marker takes the buffer's last characters, over text already written if need be; a
    // buffer too small for it is left empty rather than holding a cut text unmarked.
    void cutWithin(std::string_view piece) noexcept {
        cut_ = true;
        const std::size_t limit = size_ - 1;
        if (limit < kCutMarker.size()) {
            length_ = 0;
            text_[0] = '\0';
            return;
        }
        const std::size_t end = limit - kCutMarker.size();
        if (length_ < end) {
            copy(piece.substr(0, end - length_));
        }
        length_ = end;
        copy(kCutMarker);
        kept_ = length_;
    }

    void copy(std::string_view piece) noexcept {
        std::memcpy(text_ + length_, piece.data(), piece.size());
        length_ += piece.size();
        text_[length_] = '\0';
    }

    char* text_;
    std::size_t size_;
    std::size_t length_ = 0;
    std::size_t kept_ = 0;
    bool cut_ = false;
};

struct LoadErrorWord {
    DWORD code;
    const char* words;
};

constexpr LoadErrorWord kLoadErrorWords[] = {
    {ERROR_FILE_NOT_FOUND, "the file could not be found when it was loaded"},
    {ERROR_ACCESS_DENIED, "the file may not be read"},
    {ERROR_BAD_EXE_FORMAT, "not a 64-bit Windows DLL"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "built for another processor"},
    {ERROR_MOD_NOT_FOUND, "a DLL it needs is missing"},
    {ERROR_PROC_NOT_FOUND, "a DLL it needs lacks a function it uses"},
    {ERROR_DLL_INIT_FAILED, "its start-up code (DllMain) failed"},
    {ERROR_DLL_NOT_FOUND, "no engine file was found"},
};

struct IniResultWord {
    int32_t result;
    const char* words;
};

constexpr IniResultWord kIniResultWords[] = {
    {kIniFileMissing, "does not exist"},
    {kIniOpenFailed, "cannot be opened"},
    {kIniReadError, "gave a read error"},
    {kIniUnsupportedEncoding, "begins with a UTF-16 or UTF-32 byte-order mark"},
    {kIniOutOfMemory, "could not be read for want of memory"},
    {kIniSeekFailed, "could not be repositioned while it was read"},
};

bool SameText(const char* a, const char* b) noexcept {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The versions a request asks for: the walk's list, or the version alone.
bool Asks(const char* requested, bool walk, const char* version) noexcept {
    const CompatibilityEntry* row = walk && requested != nullptr
                                        ? FindCompatibilityRow(VersionStringToCode(requested))
                                        : nullptr;
    if (row == nullptr) {
        return SameText(requested, version);
    }
    for (uint32_t i = 0; i < row->compatibleCount; ++i) {
        if (SameText(VersionCodeToString(row->compatibleCodes[i]), version)) {
            return true;
        }
    }
    return false;
}

// Why the place that gave the file gave it for this request.
void AddWhyThere(TraceLine& line, const PickFacts& pick, PickVerdict verdict) noexcept {
    if (pick.source != PickSource::Disk || pick.placeName == nullptr) {
        return;
    }
    const std::string_view name = pick.placeName;
    switch (pick.place) {
    case LocatorPlace::HostIni:
        line.add("; it was found through DLLPath in the host's INI file (").add(name);
        line.add("), a place that does not depend on the version, so it is returned for every "
                 "version asked for");
        return;
    case LocatorPlace::ExecutableFolder:
        line.add("; it was found in the host executable's folder (").add(name);
        line.add("), a place that does not depend on the version, so it is returned for every "
                 "version asked for");
        return;
    case LocatorPlace::RegistryPath:
    case LocatorPlace::ExpandedBaseDir:
    case LocatorPlace::ProgramFilesDir:
    case LocatorPlace::FixedBaseDir:
        break;
    }
    line.add("; it was found at ").add(name);
    line.add(verdict == PickVerdict::NotAnEngine
                 ? ": the library does not check that a file it loads from disk is an engine"
                 : ", a place meant for one version that holds another: the library does not "
                   "compare the version of a file it loads from disk");
}

void ForwardStep(const LoadStep& step, void* context) {
    static_cast<TraceFormatter*>(context)->step(step);
}

void ForwardPlace(const LocatorStep& step, void* context) {
    static_cast<TraceFormatter*>(context)->place(step);
}

} // namespace

int PlaceNumber(LocatorPlace place) noexcept {
    for (const PlaceNumberEntry& entry : kPlaceNumbers) {
        if (entry.place == place) {
            return entry.number;
        }
    }
    return 0;
}

const char* LoadErrorWords(DWORD code) noexcept {
    for (const LoadErrorWord& entry : kLoadErrorWords) {
        if (entry.code == code) {
            return entry.words;
        }
    }
    return nullptr;
}

const char* IniResultWords(int32_t result) noexcept {
    if (result == kIniOk) {
        return nullptr;
    }
    for (const IniResultWord& entry : kIniResultWords) {
        if (entry.result == result) {
            return entry.words;
        }
    }
    return "could not be read";
}

PickVerdict JudgePick(const PickFacts& pick) noexcept {
    if (pick.reported == nullptr) {
        return PickVerdict::Unknown;
    }
    if (pick.reported[0] == '\0') {
        return PickVerdict::NotAnEngine;
    }
    return Asks(pick.requested, pick.walk, pick.reported) ? PickVerdict::Asked
                                                          : PickVerdict::WrongVersion;
}

void AddAskedVersions(TraceLine& line, const char* requested, bool walk) noexcept {
    const CompatibilityEntry* row = walk && requested != nullptr
                                        ? FindCompatibilityRow(VersionStringToCode(requested))
                                        : nullptr;
    if (row == nullptr) {
        line.add(requested != nullptr ? requested : "no version");
        return;
    }
    for (uint32_t i = 0; i < row->compatibleCount; ++i) {
        line.add(i == 0 ? "" : ", ").add(VersionCodeToString(row->compatibleCodes[i]));
    }
}

namespace {

// A DLL name as the variants are told apart by: letter case aside.
bool SameName(const char* a, std::string_view b) noexcept {
    return a != nullptr && std::strlen(a) == b.size() && _strnicmp(a, b.data(), b.size()) == 0;
}

} // namespace

bool AddVariantWarning(TraceLine& line, const char* dllName, const char* version,
                       int32_t useFF) noexcept {
    const bool ff = useFF != 0;
    if (!(SameName(dllName, "zbffrt.dll") && !ff) && !(SameName(dllName, "zbrt.dll") && ff)) {
        return false;
    }
    line.add("warning: ").add(dllName).add(" is asked for with useFF=").addNumber(ff ? 1 : 0);
    line.add(": the call reads the registry key HKLM\\").add(RuntimeRegistryKey(ff));
    line.add("\\").add(TextOf(version)).add(" and the section [").add(RuntimeIniSection(ff));
    line.add("] of the host's INI file; with useFF=").addNumber(ff ? 0 : 1);
    line.add(" it would read HKLM\\").add(RuntimeRegistryKey(!ff)).add("\\");
    line.add(TextOf(version)).add(" and [").add(RuntimeIniSection(!ff)).add("]");
    return true;
}

void AddCheckHint(TraceLine& line, const char* host) noexcept {
    line.add(" rtm check --host \"")
        .add(host != nullptr && host[0] != '\0' ? host : "EXE")
        .add("\"");
}

void AddPickWarning(TraceLine& line, const PickFacts& pick, const char* host) noexcept {
    const PickVerdict verdict = JudgePick(pick);
    if (verdict != PickVerdict::WrongVersion && verdict != PickVerdict::NotAnEngine) {
        return;
    }
    line.add(TextOf(pick.path));
    if (verdict == PickVerdict::NotAnEngine) {
        line.add(" is not an engine (it reports no version)");
    } else {
        line.add(" is version ").add(pick.reported).add(", which this request did not ask for (");
        AddAskedVersions(line, pick.requested, pick.walk);
        line.add(")");
    }
    AddWhyThere(line, pick, verdict);
    line.add(". Run");
    AddCheckHint(line, host);
    line.add(" to see how to fix it.");
}

TraceLine& TraceLine::add(std::string_view text) noexcept {
    const std::size_t room = kSize - 1 - length_;
    const std::size_t taken = text.size() < room ? text.size() : room;
    std::memcpy(text_ + length_, text.data(), taken);
    length_ += taken;
    text_[length_] = '\0';
    cut_ = cut_ || taken < text.size();
    return *this;
}

TraceLine& TraceLine::addNumber(long long value) noexcept {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%lld", value);
    return add(digits);
}

TraceLine& TraceLine::addPadded(std::string_view text, std::size_t width) noexcept {
    add(text);
    for (std::size_t i = text.size(); i < width; ++i) {
        add(" ");
    }
    return *this;
}

TraceLine& TraceLine::addError(DWORD code, const char* insert) noexcept {
    // Room for the message and a filled path: what does not fit the line is cut there anyway.
    char message[kSize];
    SystemMessageText(code, insert, message, sizeof(message));
    addNumber(static_cast<long long>(code));
    const char* words = code != 0 ? LoadErrorWords(code) : nullptr;
    if (words != nullptr) {
        add(" (").add(words).add(message[0] != '\0' ? ": " : "").add(message).add(")");
    } else if (message[0] != '\0') {
        add(" (").add(message).add(")");
    }
    return *this;
}

const char* TraceLine::finish() noexcept {
    if (cut_) {
        const std::size_t keep = kSize - 1 - kCutMarker.size();
        length_ = length_ < keep ? length_ : keep;
        std::memcpy(text_ + length_, kCutMarker.data(), kCutMarker.size());
        length_ += kCutMarker.size();
        text_[length_] = '\0';
    }
    return text_;
}

void SystemMessageText(DWORD code, const char* insert, char* text, std::size_t size) noexcept {
    if (size == 0) {
        return;
    }
    char raw[kSystemMessageSize];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, raw, sizeof(raw), nullptr);
    length = length < sizeof(raw) ? length : 0;
    // Messages end with CR LF; some hold more than one line.
    for (DWORD i = 0; i < length; ++i) {
        raw[i] = raw[i] == '\r' || raw[i] == '\n' ? ' ' : raw[i];
    }
    const std::string_view message(raw, length);
    MessageWriter writer(text, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size() && !writer.cut(); ++i) {
        if (!IsInsertAt(message, i)) {
            continue;
        }
        writer.append(message.substr(start, i - start), false);
        // An insert left unfilled would read as garbage: the message stops before it.
        if (insert == nullptr || !IsFirstInsertAt(message, i)) {
            start = message.size();
            break;
        }
        writer.append(insert, true);
        start = i + 2;
        ++i;
    }
    writer.append(message.substr(start < message.size() ? start : message.size()), false);
    writer.trimEnd();
}

TraceFormatter::TraceFormatter(TraceLineFn emit, void* context) noexcept
    : emit_(emit),
      context_(context), placeObserver_{ForwardPlace, this}, loadObserver_{ForwardStep,
                                                                           &placeObserver_, this} {}

void TraceFormatter::emit(TraceLine& line) noexcept {
    emit_(line.finish(), context_);
}

void TraceFormatter::step(const LoadStep& step) noexcept {
    const LastErrorKeeper keeper;
    formatStep(step);
}

void TraceFormatter::place(const LocatorStep& step) noexcept {
    const LastErrorKeeper keeper;
    formatPlace(step);
}

void TraceFormatter::text(std::string_view text) noexcept {
    TraceLine line;
    line.add(text);
    emit(line);
}

void TraceFormatter::call(bool exact, const char* dllName, const char* version,
                          int32_t useFF) noexcept {
    TraceLine line;
    line.add(exact ? "LoadExactRTE(" : "LoadLatestCompatibleRTE(");
    line.add(dllName != nullptr ? dllName : "(null)").add(", ");
    line.add(version != nullptr ? version : "(null)").add(", useFF=");
    line.addNumber(useFF).add("): ");
    line.add(exact ? "exact version" : "newest compatible version");
    if (useFF != 0) {
        line.add(", FF variant");
    }
    emit(line);
    TraceLine warning;
    if (AddVariantWarning(warning, dllName, version, useFF)) {
        emit(warning);
    }
}

void TraceFormatter::host(const char* path, bool described) noexcept {
    host_[0] = '\0';
    if (path != nullptr) {
        const std::size_t length = std::strlen(path);
        const std::size_t kept = length < sizeof(host_) ? length : sizeof(host_) - 1;
        std::memcpy(host_, path, kept);
        host_[kept] = '\0';
    }
    TraceLine line;
    line.add("host executable: ");
    line.add(path != nullptr && path[0] != '\0' ? path : "(its path could not be read)");
    if (described) {
        line.add(" (described from its file; its code is not run)");
    }
    emit(line);
}

void TraceFormatter::setting(const LoadStep& step) noexcept {
    TraceLine line;
    line.add("setting: ");
    const char* verdict = step.switchOn ? "on" : "off";
    if (step.path == nullptr) {
        line.add("already set, switch ").add(verdict);
    } else if (step.path[0] == '\0') {
        line.add("no INI file (the executable's path could not be read), so ").add(verdict);
    } else if (step.error != 0) {
        line.add(step.path).add(" ").add(IniResultWords(step.error)).add(" (INI reader result ");
        line.addNumber(step.error).add("): no setting is read from it, so ").add(verdict);
    } else if (step.value == nullptr || step.value[0] == '\0') {
        line.add("no value in ").add(step.path).add(", so ").add(verdict);
    } else {
        line.add(kSettingKey).add("=").add(step.value).add(" in ").add(step.path);
        line.add(step.offWord ? " (a word that switches it off)"
                              : " (not a word that switches it off: f, false, no, n, 0)");
        line.add(", so ").add(verdict);
    }
    emit(line);
}

void TraceFormatter::processStep(const LoadStep& step) noexcept {
    TraceLine line;
    const std::string_view version = TextOf(step.version);
    const bool found = step.module != nullptr;
    if (step.kind == LoadStepKind::HostExecutable) {
        line.add("  ").addNumber(kHostExecutableNumber).add(" host executable: ");
        line.add(found ? "an engine of " : "not an engine of ").add(version);
        line.add(found ? ", taken" : "");
    } else {
        const int number = step.kind == LoadStepKind::LoadedFFEngine ? kLoadedFFEngineNumber
                                                                     : kLoadedModulesNumber;
        line.add("  ").addNumber(number).add(" loaded ").add(TextOf(step.dllName)).add(": ");
        if (found && step.path != nullptr) {
            line.add(step.path).add(" is ").add(version).add(", taken");
        } else if (found) {
            char path[kModulePathSize];
            const bool whole = ReadModulePath(step.module, path, sizeof(path));
            line.add(path).add(whole ? std::string_view() : kCutMarker);
            line.add(" is ").add(version).add(", taken");
        } else {
            line.add("none of ").add(version);
        }
    }
    emit(line);
}

void TraceFormatter::diskResult(const LoadStep& step) noexcept {
    TraceLine line;
    line.add("  -> ");
    const auto code = static_cast<DWORD>(step.error);
    if (step.error == 0 && step.path != nullptr && step.module == nullptr) {
        line.add("would load ")
            .add(step.path)
            .add("; stopped before loading it: none of its code runs");
    } else if (step.error == 0 && step.path != nullptr) {
        line.add("loaded ").add(step.path);
    } else if (step.path != nullptr) {
        line.add(step.path).add(" did not load: error ").addError(code, step.path);
    } else {
        line.add("no file found: error ").addError(code);
    }
    emit(line);
}

void TraceFormatter::picked(const LoadStep& step) noexcept {
    if (step.pick == nullptr) {
        return;
    }
    const PickFacts& pick = *step.pick;
    if (pick.source == PickSource::Disk && pick.reported != nullptr) {
        TraceLine line;
        line.add("  -> ");
        line.add(pick.readAsData ? "the file holds " : "it reports ");
        if (pick.reported[0] == '\0') {
            line.add("no version");
        } else {
            line.add("version ").add(pick.reported);
        }
        line.add(pick.readAsData ? " (read as data)" : " (GetZBVersion)");
        line.add(", asked for ").add(TextOf(step.version));
        emit(line);
    }
    const PickVerdict verdict = JudgePick(pick);
    if (verdict == PickVerdict::WrongVersion || verdict == PickVerdict::NotAnEngine) {
        TraceLine warning;
        warning.add("warning: ");
        AddPickWarning(warning, pick, host_);
        emit(warning);
    }
}

void TraceFormatter::formatStep(const LoadStep& step) noexcept {
    TraceLine line;
    const std::string_view version = TextOf(step.version);
    switch (step.kind) {
    case LoadStepKind::Setting:
        setting(step);
        return;
    case LoadStepKind::ExactOnly:
        line.add("exact ").add(version).add(" only: ");
        line.add(TextOf(step.value) == "ff" ? "the FF variant is always loaded by exact version"
                                            : "the switch is off");
        break;
    case LoadStepKind::TryVersion:
        line.add("try ").add(version);
        break;
    case LoadStepKind::Fallback:
        line.add("fallback to exact ").add(version).add(": no compatible version could be had");
        break;
    case LoadStepKind::HostExecutable:
    case LoadStepKind::LoadedModules:
    case LoadStepKind::LoadedFFEngine:
        processStep(step);
        return;
    case LoadStepKind::DiskSearch:
        line.add("  disk search for ").add(TextOf(step.dllName)).add(" ").add(version).add(":");
        break;
    case LoadStepKind::Disk:
        diskResult(step);
        return;
    case LoadStepKind::Picked:
        picked(step);
        return;
    }
    emit(line);
}

void TraceFormatter::formatPlace(const LocatorStep& step) noexcept {
    TraceLine line;
    line.add("    ").addNumber(PlaceNumber(step.place)).add(" ");
    line.addPadded(TextOf(step.placeName), kPlaceNameWidth).add(" ");
    if (step.skip == LocatorSkip::None) {
        line.add(TextOf(step.candidate)).add(step.exists ? ": found" : ": not there");
    } else if (step.skip == LocatorSkip::NoVersion) {
        line.add("skipped (no-version)");
    } else {
        line.add("skipped (").add(LocatorSkipName(step.skip)).add(")");
        // A candidate that did not fit was cut: it is shown as such, never as a path.
        if (step.candidate != nullptr) {
            line.add(": ").add(step.candidate);
            line.add(step.skip == LocatorSkip::CandidateTooLong ? kCutMarker : std::string_view());
        } else if (step.lookedAt != nullptr) {
            line.add(": ").add(step.lookedAt);
        }
    }
    emit(line);
}

void TraceFormatter::outcome(const TraceOutcome& outcome) noexcept {
    const LastErrorKeeper keeper;
    TraceLine engine;
    TraceLine version;
    engine.add("engine:  ");
    if (outcome.engine != nullptr) {
        char path[kModulePathSize];
        const bool whole = ReadModulePath(outcome.engine, path, sizeof(path));
        engine.add(path).add(whole ? std::string_view() : kCutMarker);
        version.add("version: ")
            .add(outcome.version != nullptr && outcome.version[0] != '\0' ? outcome.version
                                                                          : "(none)");
    } else if (outcome.path != nullptr && outcome.path[0] != '\0') {
        engine.add("none (").add(outcome.path).add(" was found but did not load)");
    } else {
        engine.add("none");
    }
    emit(engine);
    if (outcome.engine != nullptr) {
        emit(version);
    }
    TraceLine error;
    const bool named = outcome.path != nullptr && outcome.path[0] != '\0';
    error.add("error:   ")
        .addError(static_cast<DWORD>(outcome.error), named ? outcome.path : nullptr);
    emit(error);
    TraceLine state;
    state.add("switch:  ").add(outcome.switchOn ? "on" : "off");
    emit(state);
    if (outcome.engine == nullptr && outcome.error == ERROR_DLL_NOT_FOUND) {
        TraceLine hint;
        hint.add("hint: no engine file was found for this call; run");
        AddCheckHint(hint, host_);
        hint.add(" to see what is installed and how to fix it");
        emit(hint);
    }
}
