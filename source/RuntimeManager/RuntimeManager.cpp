// The library's entry point, its process-wide state, and the small exports.
#include "RuntimeManager.h"

#include "BCRTESwitch.h"
#include "ProcessModules.h"
#include "RuntimeManagerInternal.h"

char gOwnModulePath[MAX_PATH] = "";
HMODULE gOwnModuleHandle = nullptr;
bool gOwnModulePathComplete = false;

namespace {
constexpr char kEmptyVersion[] = "";
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        gOwnModulePathComplete = ReadModulePath(instance, gOwnModulePath, MAX_PATH);
    }
    return TRUE;
}

extern "C" int32_t IsBackwardCompatibleLoadEnabled(void) {
    return gBackwardCompatibleLoadEnabled ? 1 : 0;
}

extern "C" const char* GetZBVersion(HMODULE module) {
    const char* version = EngineVersionOf(module);
    return version != nullptr ? version : kEmptyVersion;
}

// The loaders arrive with their own change; until then they find nothing.
extern "C" HMODULE LoadExactRTE(int32_t* /*outError*/, const char* /*dllName*/,
                                const char* /*version*/, char* /*pathBuffer*/, int32_t /*useFF*/) {
    return nullptr;
}

extern "C" HMODULE LoadLatestCompatibleRTE(int32_t* /*outError*/, const char* /*dllName*/,
                                           const char* /*version*/, char* /*pathBuffer*/,
                                           int32_t /*useFF*/) {
    return nullptr;
}
