// Everything the loaders and the locator read from the system, as one interface. Inside a host
// the library passes none and calls the system directly; rtm passes its own to run the same walk
// over a load predicted from the file's bytes and over a masked or amended installation.
#pragma once

#include "ModuleReference.h"
#include "ProcessModules.h"

#include <windows.h>

#include <cstddef>

// One value read under HKEY_LOCAL_MACHINE in the process's own registry view, as
// RegOpenKeyExA(KEY_QUERY_VALUE) and then RegQueryValueExA report it.
struct RegistryRead {
    bool keyOpened = false;
    LSTATUS status = ERROR_FILE_NOT_FOUND; // of the value query, when the key opened
    DWORD type = REG_NONE;
    DWORD size = 0; // bytes written, or needed when the status is ERROR_MORE_DATA
};

// What loading a file by its full path gave: a module, or null and the error the load set.
struct EngineLoad {
    HMODULE module = nullptr;
    DWORD error = 0;
};

// Each function stands for the system call named beside it and must answer as that call would.
// A module a WalkSystem hands out from loadEngine need not be a real one: the walk passes it only
// back to engineVersion and forwardSwitch, and to its caller, who knows what it is.
class WalkSystem {
  public:
    WalkSystem() = default;
    WalkSystem(const WalkSystem&) = delete;
    WalkSystem& operator=(const WalkSystem&) = delete;

    virtual DWORD fileAttributes(const char* path) noexcept = 0; // GetFileAttributesA
    // RegOpenKeyExA(HKEY_LOCAL_MACHINE, key) and RegQueryValueExA(value) into data (size bytes).
    virtual RegistryRead machineValue(const char* key, const char* value, BYTE* data,
                                      DWORD size) noexcept = 0;
    // GetPrivateProfileStringA(section, key, "", out, size, file).
    virtual DWORD profileString(const char* section, const char* key, char* out, DWORD size,
                                const char* file) noexcept = 0;
    virtual DWORD expandEnvironment(const char* text, char* out,
                                    DWORD size) noexcept = 0; // ExpandEnvironmentStringsA
    // LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) and its GetLastError.
    virtual EngineLoad loadEngine(const char* path) noexcept = 0;
    // The text gZBRTVersion of `module` points to (GetProcAddress, then the pointer), or null.
    virtual const char* engineVersion(HMODULE module) noexcept = 0;
    // Calls EnableBackwardCompatibleLoad(value) of `module`, when it exports one.
    virtual void forwardSwitch(HMODULE module, int value) noexcept = 0;
    // The modules of the process (K32EnumProcessModules). A WalkSystem may list modules of
    // its own making (such as those of a host process at start-up); the walk passes them only
    // to the functions below and to engineVersion, never to the system.
    virtual std::size_t processModules(HMODULE (&handles)[kMaxProcessModules]) noexcept = 0;
    // GetModuleFileNameA(module, path, size) for a listed or loaded module.
    virtual DWORD moduleFileName(HMODULE module, char* path, DWORD size) noexcept = 0;
    // A reference on a listed module (ReferenceModuleAt), null when it is gone; and its release.
    virtual HMODULE referenceModule(HMODULE module) noexcept = 0;
    virtual void releaseModule(HMODULE module) noexcept = 0;

  protected:
    ~WalkSystem() = default;
};

// The calls themselves, for a WalkSystem that passes some of them on unchanged.
RegistryRead ReadMachineValue(const char* key, const char* value, BYTE* data, DWORD size) noexcept;
EngineLoad LoadEngineFile(const char* path) noexcept;

// The calls the walk makes: through `system` when one is given, else straight to the system
// (inline, so that a host's call costs one test of a null pointer).
inline DWORD SystemFileAttributes(WalkSystem* system, const char* path) noexcept {
    return system != nullptr ? system->fileAttributes(path) : GetFileAttributesA(path);
}
inline RegistryRead SystemMachineValue(WalkSystem* system, const char* key, const char* value,
                                       BYTE* data, DWORD size) noexcept {
    return system != nullptr ? system->machineValue(key, value, data, size)
                             : ReadMachineValue(key, value, data, size);
}
inline DWORD SystemProfileString(WalkSystem* system, const char* section, const char* key,
                                 char* out, DWORD size, const char* file) noexcept {
    return system != nullptr ? system->profileString(section, key, out, size, file)
                             : GetPrivateProfileStringA(section, key, "", out, size, file);
}
inline DWORD SystemExpandEnvironment(WalkSystem* system, const char* text, char* out,
                                     DWORD size) noexcept {
    return system != nullptr ? system->expandEnvironment(text, out, size)
                             : ExpandEnvironmentStringsA(text, out, size);
}
inline EngineLoad SystemLoadEngine(WalkSystem* system, const char* path) noexcept {
    return system != nullptr ? system->loadEngine(path) : LoadEngineFile(path);
}
inline const char* SystemEngineVersion(WalkSystem* system, HMODULE module) noexcept {
    return system != nullptr ? system->engineVersion(module) : EngineVersionOf(module);
}
inline void SystemForwardSwitch(WalkSystem* system, HMODULE module, int value) noexcept {
    if (system != nullptr) {
        system->forwardSwitch(module, value);
    } else {
        CallEnableBackwardCompatibleLoad(module, value);
    }
}
inline HMODULE SystemReferenceModule(WalkSystem* system, HMODULE module) noexcept {
    return system != nullptr ? system->referenceModule(module)
                             : ReferenceModuleAt(module).release();
}
inline void SystemReleaseModule(WalkSystem* system, HMODULE module) noexcept {
    if (system != nullptr) {
        system->releaseModule(module);
    } else {
        FreeLibrary(module);
    }
}
inline std::size_t SystemProcessModules(WalkSystem* system,
                                        HMODULE (&handles)[kMaxProcessModules]) noexcept {
    return system != nullptr ? system->processModules(handles) : EnumerateProcessModules(handles);
}
