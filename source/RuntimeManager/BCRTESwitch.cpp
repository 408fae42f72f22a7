// The backward-compatibility switch: its value, the self-pin, and the forwarding to every engine
// module in the process and to the host executable.
#include "BCRTESwitch.h"

#include "ProcessModules.h"
#include "ini/IniDocument.h"
#include "ini/IniParser.h"
#include "RuntimeManager.h"
#include "RuntimeManagerInternal.h"
#include "locator/BoundedString.h"
#include "trace/Trace.h"

#include <cstdlib>
#include <cstring>

bool gBackwardCompatibleLoadEnabled = true;
bool gBackwardCompatibleSettingInitialized = false;

namespace {

constexpr const char* kForwardedModuleNames[] = {"zbrt.dll", "zbffrt.dll"};

// Names are matched anywhere in the path, folders included, and in their exact case.
bool PathNamesEngine(const char* path) noexcept {
    for (const char* name : kForwardedModuleNames) {
        if (std::strstr(path, name) != nullptr) {
            return true;
        }
    }
    return false;
}

// One reference to the library itself, never released, keeps it loaded once the switch is set.
void PinOwnModule() noexcept {
    if (gOwnModuleHandle != nullptr) {
        return;
    }
    if (gOwnModulePathComplete) {
        gOwnModuleHandle = LoadLibraryA(gOwnModulePath);
        return;
    }
    // The recorded path was cut and could name another file: pin by our own address instead.
    HMODULE self = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCSTR>(&gOwnModuleHandle), &self)) {
        gOwnModuleHandle = self;
    }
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
        ReadModulePath(handles[i], path, sizeof(path));
        if (PathNamesEngine(path)) {
            CallEnableBackwardCompatibleLoad(handles[i], value);
        }
    }
}

} // namespace

extern "C" void SetBackwardCompatibleLoadEnabled(int32_t enabled) {
    SetBackwardCompatibleSwitch(enabled);
    TraceSession trace;
    if (trace.active()) {
        TraceSwitchSet(trace, enabled);
    }
}

void SetBackwardCompatibleSwitch(int32_t enabled) noexcept {
    const int value = enabled != 0 ? 1 : 0;
    PinOwnModule();
    gBackwardCompatibleLoadEnabled = value != 0;
    ForwardToEngineModules(value);
    CallEnableBackwardCompatibleLoad(GetModuleHandleA(nullptr), value);
    gBackwardCompatibleSettingInitialized = true;
}

void ForwardSwitchToModule(HMODULE module) noexcept {
    CallEnableBackwardCompatibleLoad(module, gBackwardCompatibleLoadEnabled ? 1 : 0);
}

std::string ReadIniString(const char* configPath, const char* sectionName,
                          const char* keyName) noexcept {
    std::string result;
    IniFile* doc = IniCreate();
    const char* value = nullptr;
    if (doc != nullptr && IniLoadFile(doc, configPath) == 0 &&
        IniKeyExists(doc, sectionName, keyName) != 0 &&
        IniGetValue(doc, sectionName, keyName, &value) != 0) {
        try {
            result = value; // copied before the document that owns it goes
        } catch (...) {
            result.clear(); // out of memory reads as no value: the setting stays on
        }
    }
    IniDestroy(doc);
    return result;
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
    char path[MAX_PATH];
    // A cut path would name another file; without a whole path there is no INI file to read.
    if (executablePath != nullptr) {
        if (std::strlen(executablePath) >= MAX_PATH) {
            return std::string();
        }
        BoundedCopy(path, MAX_PATH, executablePath);
    } else if (!ReadModulePath(GetModuleHandleA(nullptr), path, MAX_PATH)) {
        return std::string();
    }
    char drive[_MAX_DRIVE];
    char folder[_MAX_DIR];
    char name[_MAX_FNAME];
    _splitpath(path, drive, folder, name, nullptr);
    try {
        return std::string(drive) + folder + name + ".ini";
    } catch (...) {
        return std::string();
    }
}

void EnsureBackwardCompatibleSetting(const char* executablePath, SettingSource* source) noexcept {
    std::string file = GetHostIniPath(executablePath);
    std::string value = ReadIniString(file.c_str(), kSettingSection, kSettingKey);
    const bool enabled = SettingValueIsOn(value);
    if (source != nullptr) {
        source->file = std::move(file);
        source->value = std::move(value);
    }
    SetBackwardCompatibleSwitch(enabled ? 1 : 0);
}

extern "C" void SetBackwardCompatibleLoadEnabledFromConfigFileSetting(const char* configPath) {
    // A null path names no file, like an empty one: the setting is then on.
    const char* path = configPath != nullptr ? configPath : "";
    TraceSession trace;
    if (!trace.active()) {
        SetBackwardCompatibleSwitch(ReadBackwardCompatibleSetting(path) ? 1 : 0);
        return;
    }
    SettingSource source;
    source.value = ReadIniString(path, kSettingSection, kSettingKey);
    SetBackwardCompatibleSwitch(SettingValueIsOn(source.value) ? 1 : 0);
    try {
        source.file = path;
    } catch (...) {
        source.file.clear(); // the trace then says no file was read, the switch is set all the same
    }
    TraceSwitchSetFromFile(trace, configPath, source);
}
