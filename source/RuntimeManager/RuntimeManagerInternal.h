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

// The host executable, with one reference added, when it is an engine of exactly `version`.
HMODULE FindHostRuntime(const char* version) noexcept;

// The first module whose path contains `dllName` and which is an engine of exactly `version`,
// with one reference added; null when there is none (also for a null version).
HMODULE FindLoadedRuntime(const char* version, const char* dllName) noexcept;

// What the loaders report, step by step, to an optional observer (diagnostics only; the DLL's
// exports pass none).
enum class LoadStepKind {
    ExactOnly,      // the newest-compatible policy runs as the exact one (switch off, or FF)
    TryVersion,     // the compatibility walk tries `version`
    HostExecutable, // the host executable was checked for `version`
    LoadedModules,  // loaded modules whose path contains `dllName` were checked for `version`
    Disk,           // the disk was searched for `version`
    Fallback,       // nothing newer could be had: the exact version is loaded
};

struct LoadStep {
    LoadStepKind kind;
    const char* version;
    const char* dllName;
    HMODULE module;   // what the step found, or null
    int32_t error;    // Disk: the search's result code
    const char* path; // Disk: the path found (also when its load failed), else null
};

struct LoadObserver {
    void (*onStep)(const LoadStep& step, void* context);
    const LocatorObserver* locator; // receives each disk search's places, may be null
    void* context;
};

// The loaders behind the exports, with an optional observer.
HMODULE LoadExactRuntime(int32_t* outError, const char* dllName, const char* version,
                         char* pathBuffer, int32_t useFF, const LoadObserver* observer) noexcept;
HMODULE LoadLatestCompatibleRuntime(int32_t* outError, const char* dllName, const char* version,
                                    char* pathBuffer, int32_t useFF,
                                    const LoadObserver* observer) noexcept;
