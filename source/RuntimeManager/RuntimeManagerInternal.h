// Process-wide state of the library and the engine matching shared by both loaders.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

struct LocatorObserver;

// The library's own path, recorded at process attach, and the one reference it holds on itself
// (taken by whichever thread sets the switch first).
extern char gOwnModulePath[MAX_PATH];
extern std::atomic<HMODULE> gOwnModuleHandle;
// False when the own path did not fit gOwnModulePath: the cut text must never be loaded.
extern bool gOwnModulePathComplete;

// The executable the loaders answer for. Inside a host (and whenever it is null) it is the
// running process's own executable; rtm describes another program by its path and its image
// mapped without running its code.
struct HostExecutable {
    HMODULE module;   // the image checked for gZBRTVersion
    const char* path; // its full path, whose folder and INI file the search and the setting use
    bool described;   // true: a mapped image whose code is never called (no switch forwarded)
    // When described: the version its gZBRTVersion holds, read from the file (a mapped
    // executable need not be relocated, so its variables are not read), or null for none.
    const char* engineVersion;
};

// The host executable, with one reference added, when it is an engine of exactly `version`.
// `host` null: the running process's executable.
HMODULE FindHostRuntime(const char* version, const HostExecutable* host = nullptr) noexcept;

// The first module whose path contains `dllName` and which is an engine of exactly `version`,
// with one reference added; null when there is none (also for a null version).
HMODULE FindLoadedRuntime(const char* version, const char* dllName) noexcept;

// What the loaders report, step by step, to an optional observer (diagnostics only; the DLL's
// exports pass none).
enum class LoadStepKind {
    Setting,        // the switch before the choice: already set, or read from the host's INI file
    ExactOnly,      // the newest-compatible policy runs as the exact one (switch off, or FF)
    TryVersion,     // the compatibility walk tries `version`
    HostExecutable, // the host executable was checked for `version`
    LoadedModules,  // loaded modules whose path contains `dllName` were checked for `version`
    LoadedFFEngine, // loaded FF engines were checked for `version`, to serve a plain request
    DiskSearch,     // the disk search for `version` begins; its places follow
    Disk,           // the disk was searched for `version`
    Fallback,       // nothing newer could be had: the exact version is loaded
};

struct LoadStep {
    LoadStepKind kind;
    const char* version;
    const char* dllName;
    HMODULE module;    // what the step found, or null
    int32_t error;     // Disk: the search's result code
    const char* path;  // Disk: the path found (also when its load failed); Setting: the INI
                       // file read, null when the switch was already set; else null
    const char* value; // Setting: the raw value found, empty for none; ExactOnly: why, "ff"
                       // or "switch-off"; else null
    bool switchOn;     // Setting: the switch afterwards
};

struct LoadObserver {
    void (*onStep)(const LoadStep& step, void* context);
    const LocatorObserver* locator; // receives each disk search's places, may be null
    void* context;
};

// The loaders behind the exports, with an optional observer and the executable they answer for
// (null: the running process's own, as the exports pass).
HMODULE LoadExactRuntime(int32_t* outError, const char* dllName, const char* version,
                         char* pathBuffer, int32_t useFF, const LoadObserver* observer,
                         const HostExecutable* host = nullptr) noexcept;
HMODULE LoadLatestCompatibleRuntime(int32_t* outError, const char* dllName, const char* version,
                                    char* pathBuffer, int32_t useFF, const LoadObserver* observer,
                                    const HostExecutable* host = nullptr) noexcept;
