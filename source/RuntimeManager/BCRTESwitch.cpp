// The backward-compatibility switch: its value, the self-pin, and the forwarding to every engine
// module in the process and to the host executable.
#include "BCRTESwitch.h"

#include "ProcessModules.h"
#include "RuntimeManager.h"
#include "RuntimeManagerInternal.h"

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

// Reading the setting from an INI file arrives with the INI reader; until then it switches on.
extern "C" void SetBackwardCompatibleLoadEnabledFromConfigFileSetting(const char* /*configPath*/) {
    SetBackwardCompatibleLoadEnabled(1);
}
