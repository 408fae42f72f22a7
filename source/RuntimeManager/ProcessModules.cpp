// Module list, module paths and the engine contract, shared by the switch and the loaders.
#include "ProcessModules.h"

#include "WalkSystem.h"

#include <psapi.h>

#include <cstring>

namespace {

constexpr char kVersionSymbol[] = "gZBRTVersion";
constexpr char kEnableSymbol[] = "EnableBackwardCompatibleLoad";

using EnableBackwardCompatibleLoadFn = void(__cdecl*)(int);

} // namespace

std::size_t EnumerateProcessModules(HMODULE (&handles)[kMaxProcessModules]) noexcept {
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), handles, sizeof(handles), &needed) ||
        needed < sizeof(HMODULE)) {
        return 0;
    }
    std::size_t listed = needed / sizeof(HMODULE);
    return listed < kMaxProcessModules ? listed : kMaxProcessModules;
}

namespace {

// The length GetModuleFileNameA reported: 0 on failure, `size` when the path was cut.
DWORD ReadModulePathLength(HMODULE module, char* path, DWORD size, WalkSystem* system) noexcept {
    if (size == 0) {
        return 0; // no room even for the terminator
    }
    DWORD length = system != nullptr ? system->moduleFileName(module, path, size)
                                     : GetModuleFileNameA(module, path, size);
    if (length == 0) {
        path[0] = '\0';
    } else if (length >= size) {
        path[size - 1] = '\0'; // older systems leave a cut path unterminated
    }
    return length;
}

} // namespace

bool ReadModulePath(HMODULE module, char* path, DWORD size, WalkSystem* system) noexcept {
    DWORD length = ReadModulePathLength(module, path, size, system);
    return length > 0 && length < size;
}

bool ReadModulePathPrefix(HMODULE module, char* path, DWORD size, WalkSystem* system) noexcept {
    return ReadModulePathLength(module, path, size, system) > 0;
}

const char* EngineVersionOf(HMODULE module) noexcept {
    if (module == nullptr) {
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(module, kVersionSymbol);
    if (symbol == nullptr) {
        return nullptr;
    }
    // The export is a variable holding a pointer to the engine's version string.
    return *reinterpret_cast<const char* const*>(symbol);
}

bool IsSameVersion(const char* engineVersion, const char* version) noexcept {
    return engineVersion != nullptr && version != nullptr &&
           std::strcmp(engineVersion, version) == 0;
}

bool IsEngineOfVersion(HMODULE module, const char* version) noexcept {
    return IsSameVersion(EngineVersionOf(module), version);
}

void CallEnableBackwardCompatibleLoad(HMODULE module, int value) noexcept {
    FARPROC symbol = GetProcAddress(module, kEnableSymbol);
    if (symbol != nullptr) {
        reinterpret_cast<EnableBackwardCompatibleLoadFn>(reinterpret_cast<void*>(symbol))(value);
    }
}
