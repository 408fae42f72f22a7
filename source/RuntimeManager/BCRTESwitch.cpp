// The backward-compatibility switch: its value, the self-pin, and the forwarding to every engine
// module in the process and to the host executable.
#include "BCRTESwitch.h"

#include "ModuleReference.h"
#include "ProcessModules.h"
#include "ini/IniDocument.h"
#include "ini/IniParser.h"
#include "ini/IniResult.h"
#include "locator/PathRules.h"
#include "RuntimeManager.h"
#include "RuntimeManagerInternal.h"
#include "trace/Trace.h"

#include <cstring>

std::atomic<bool> gBackwardCompatibleLoadEnabled{true};
std::atomic<bool> gBackwardCompatibleSettingInitialized{false};

namespace {

constexpr const char* kForwardedModuleNames[] = {"zbrt.dll", "zbffrt.dll"};

// Who sets the switch: the host (through an export) or the lazy reading of the host's INI file.
enum class SwitchSetter { Host, LazySetting };

// The lazy reading runs once: the file is read and the switch stored under this init-once,
// which calls no engine's or host's function. The engines and the host executable are told after
// it, so that their EnableBackwardCompatibleLoad may call the library, or wait for a thread that
// does, without waiting for the init-once to end.
INIT_ONCE gLazySettingOnce = INIT_ONCE_STATIC_INIT;
// The thread reading, so that a loader it calls while the reading runs does not wait for itself:
// a C++ exception raised inside it (memory running out) runs the host's vectored handlers there.
std::atomic<DWORD> gLazySettingThread{0};

// Whether a value has been stored, and the store itself, are one step under this lock, so that
// the lazy reading never overrides a host's setting made while the file was being read.
// Nothing else is done under it.
SRWLOCK gSwitchStoreLock = SRWLOCK_INIT;
bool gSwitchStored = false;

HMODULE TakeOwnReference() noexcept {
    if (gOwnModulePathComplete) {
        return LoadLibraryA(gOwnModulePath);
    }
    // The recorded path was cut and could name another file: pin by our own address instead.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&gOwnModuleHandle), &self);
    return self;
}

// One reference to the library itself, never released, keeps it loaded once the switch is set.
void PinOwnModule() noexcept {
    if (gOwnModuleHandle.load() != nullptr) {
        return;
    }
    HMODULE pinned = TakeOwnReference();
    HMODULE none = nullptr;
    // Two threads setting the switch for the first time at once: one reference stays.
    if (pinned != nullptr && !gOwnModuleHandle.compare_exchange_strong(none, pinned)) {
        FreeLibrary(pinned);
    }
}

bool StoreSwitch(bool enabled, SwitchSetter setter) noexcept {
    AcquireSRWLockExclusive(&gSwitchStoreLock);
    bool store = setter == SwitchSetter::Host || !gSwitchStored;
    if (store) {
        gSwitchStored = true;
        gBackwardCompatibleLoadEnabled.store(enabled);
    }
    ReleaseSRWLockExclusive(&gSwitchStoreLock);
    return store;
}

// True when `text`, with its ASCII letters lowered byte by byte, equals `lower`.
bool EqualsLowered(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

void ForwardToEngineModules(int value) noexcept {
    HMODULE handles[kMaxProcessModules];
    std::size_t count = EnumerateProcessModules(handles);
    char path[kModulePathSize];
    for (std::size_t i = 0; i < count; ++i) {
        // A cut path is still looked at: a name in its folders is seen.
        if (!ReadModulePathPrefix(handles[i], path, sizeof(path)) || !PathNamesEngine(path)) {
            continue;
        }
        // Held while it is called; the module at this address may have been replaced since the
        // list was read, so its path is looked at again.
        unique_hmodule held = ReferenceModuleAt(handles[i]);
        if (held && ReadModulePathPrefix(held.get(), path, sizeof(path)) && PathNamesEngine(path)) {
            CallEnableBackwardCompatibleLoad(held.get(), value);
        }
    }
}

// Tells the engines in the process and the host executable the switch, then marks it set.
void TellSwitch(int value) noexcept {
    ForwardToEngineModules(value);
    CallEnableBackwardCompatibleLoad(GetModuleHandleA(nullptr), value);
    gBackwardCompatibleSettingInitialized.store(true);
}

void SetSwitch(int32_t enabled) noexcept {
    const int value = enabled != 0 ? 1 : 0;
    PinOwnModule();
    StoreSwitch(value != 0, SwitchSetter::Host);
    TellSwitch(value);
}

// What the lazy reading is given: the executable whose INI file it reads (null: the running
// one) and, for an observer, where to put what it read; and what it did: whether its value
// was stored, which the host's own setting made meanwhile prevents.
struct LazyReading {
    const char* executablePath;
    SettingSource* source;
    bool stored = false;
};

BOOL CALLBACK ReadLazySetting(PINIT_ONCE /*once*/, PVOID parameter, PVOID* /*context*/) noexcept {
    auto& reading = *static_cast<LazyReading*>(parameter);
    gLazySettingThread.store(GetCurrentThreadId());
    SettingSource read = ReadHostSetting(reading.executablePath);
    const bool enabled = !read.off;
    if (reading.source != nullptr) {
        *reading.source = std::move(read);
    }
    reading.stored = StoreSwitch(enabled, SwitchSetter::LazySetting);
    gLazySettingThread.store(0);
    return TRUE;
}

} // namespace

extern "C" void SetBackwardCompatibleLoadEnabled(int32_t enabled) {
    SetSwitch(enabled);
    TraceSession trace;
    if (trace.active()) {
        TraceSwitchSet(trace, enabled);
    }
}

// Names are matched anywhere in the path, folders included, and in their exact case.
bool PathNamesEngine(const char* path) noexcept {
    for (const char* name : kForwardedModuleNames) {
        if (std::strstr(path, name) != nullptr) {
            return true;
        }
    }
    return false;
}

void ForwardSwitchToModule(HMODULE module) noexcept {
    CallEnableBackwardCompatibleLoad(module, gBackwardCompatibleLoadEnabled.load() ? 1 : 0);
}

IniReading ReadIniValue(const char* configPath, const char* sectionName,
                        const char* keyName) noexcept {
    IniReading reading;
    IniFile* doc = IniCreate();
    const char* value = nullptr;
    // Only the asked-for section is kept: the same value, without building the rest.
    reading.result =
        doc != nullptr ? IniLoadFileSection(doc, configPath, sectionName) : kIniOutOfMemory;
    if (reading.result == kIniOk && IniKeyExists(doc, sectionName, keyName) != 0 &&
        IniGetValue(doc, sectionName, keyName, &value) != 0) {
        try {
            reading.value = value; // copied before the document that owns it goes
        } catch (...) {
            reading.value.clear(); // out of memory reads as no value: the setting stays on
            reading.result = kIniOutOfMemory;
        }
    }
    IniDestroy(doc);
    return reading;
}

std::string ReadIniString(const char* configPath, const char* sectionName,
                          const char* keyName) noexcept {
    return ReadIniValue(configPath, sectionName, keyName).value;
}

bool ReadBackwardCompatibleSetting(const char* configPath) noexcept {
    return SettingValueIsOn(ReadIniString(configPath, kSettingSection, kSettingKey));
}

bool SettingValueIsOn(std::string_view value) noexcept {
    for (std::string_view word : FalseSettingWords) {
        if (EqualsLowered(value, word)) {
            return false;
        }
    }
    return true;
}

std::string GetHostIniPath(const char* executablePath) noexcept {
    // The same 260-byte rule for a given path as for the running executable's own.
    if (executablePath != nullptr) {
        return std::strlen(executablePath) < MAX_PATH ? IniPathBesideExecutable(executablePath)
                                                      : std::string();
    }
    char path[MAX_PATH];
    // A cut path would name another file; without a whole path there is no INI file to read.
    if (!ReadModulePath(GetModuleHandleA(nullptr), path, MAX_PATH)) {
        return std::string();
    }
    return IniPathBesideExecutable(path);
}

SettingSource ReadHostSetting(const char* executablePath) noexcept {
    SettingSource source;
    source.read = true;
    source.file = GetHostIniPath(executablePath);
    IniReading read = ReadIniValue(source.file.c_str(), kSettingSection, kSettingKey);
    source.result = read.result;
    source.value = std::move(read.value);
    source.off = !SettingValueIsOn(source.value);
    return source;
}

void EnsureBackwardCompatibleSetting(const char* executablePath, SettingSource* source) noexcept {
    if (gLazySettingThread.load() == GetCurrentThreadId()) {
        return; // called during the reading on this thread: waiting would never end
    }
    LazyReading reading{executablePath, source};
    InitOnceExecuteOnce(&gLazySettingOnce, ReadLazySetting, &reading, nullptr);
    if (reading.stored) {
        // The switch as it stands: a host's setting made since the store is not told otherwise.
        PinOwnModule();
        TellSwitch(gBackwardCompatibleLoadEnabled.load() ? 1 : 0);
    }
}

extern "C" void SetBackwardCompatibleLoadEnabledFromConfigFileSetting(const char* configPath) {
    // A null path names no file, like an empty one: the setting is then on.
    const char* path = configPath != nullptr ? configPath : "";
    const IniReading reading = ReadIniValue(path, kSettingSection, kSettingKey);
    SetSwitch(SettingValueIsOn(reading.value) ? 1 : 0);
    TraceSession trace;
    if (trace.active()) {
        TraceSwitchSetFromFile(trace, configPath, reading.result, reading.value.c_str());
    }
}
