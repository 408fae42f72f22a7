// Process-wide state of the library and the engine matching shared by both loaders.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "WalkSystem.h"
#include "locator/RuntimeLocator.h"

struct SettingSource;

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
HMODULE FindHostRuntime(const char* version, const HostExecutable* host = nullptr,
                        WalkSystem* system = nullptr) noexcept;

// The first module whose path contains `dllName` and which is an engine of exactly `version`,
// with one reference added; null when there is none (also for a null version). The modules are
// those `system` lists (null: the process's own).
HMODULE FindLoadedRuntime(const char* version, const char* dllName,
                          WalkSystem* system = nullptr) noexcept;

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
    Picked,         // the engine the call returns (or, stopping before the load, would load)
};

// Where a picked engine came from.
enum class PickSource { Unknown, HostExecutable, LoadedModule, Disk };

// The engine a loader picked, with what it reports about itself, against what was asked for.
struct PickFacts {
    const char* path;      // the engine's path as written to the host's buffer
    const char* reported;  // its version as GetZBVersion reports it; null when it is not loaded
    const char* requested; // the version the call asked for
    bool walk;             // the newest-compatible walk ran: every version of its list was asked
    PickSource source;
    const char* placeName; // Disk: the locator's name of the place that held the file, or null
    LocatorPlace place;    // Disk: that place
    bool readAsData;       // `reported` was read from the file as data, which was not loaded
};

struct LoadStep {
    LoadStepKind kind = LoadStepKind::TryVersion;
    const char* version = nullptr; // the version this step is for (Picked: the one asked then)
    const char* dllName = nullptr;
    HMODULE module = nullptr; // what the step found, or null
    // Disk: the search's result code; Setting: the INI reader's result (0 when the whole file
    // was read, else one of its negative codes).
    int32_t error = 0;
    // Disk: the path found (also when its load failed); Setting: the INI file read, null when
    // the switch was already set; Picked: the engine's path; LoadedModules and LoadedFFEngine:
    // the whole path of the module taken, when it could be read; else null.
    const char* path = nullptr;
    // Setting: the raw value found, empty for none; ExactOnly: why, "ff" or "switch-off".
    const char* value = nullptr;
    bool switchOn = false;           // Setting: the switch afterwards
    bool offWord = false;            // Setting: the value is one of the words that switch it off
    const PickFacts* pick = nullptr; // Picked
};

struct LoadObserver {
    void (*onStep)(const LoadStep& step, void* context);
    const LocatorObserver* locator; // receives each disk search's places, may be null
    void* context;
};

// A switch given to the walk in place of the process's: no reading of the setting is made, and
// the process-wide switch is neither read nor set, so that predicted calls stay apart.
struct SwitchInput {
    bool enabled = true;
    // What a reading of the setting found, reported in the Setting step; null for none.
    const SettingSource* source = nullptr;
};

// One loader call: what the host passed, and what the walk runs over. The exports fill in the
// first five; diagnostics add the rest.
struct LoadCall {
    int32_t* outError = nullptr;
    const char* dllName = nullptr;
    const char* version = nullptr;
    char* pathBuffer = nullptr;
    int32_t useFF = 0;
    const LoadObserver* observer = nullptr;
    const HostExecutable* host = nullptr;     // null: the running process's executable
    WalkSystem* system = nullptr;             // null: the system itself
    const SwitchInput* switchInput = nullptr; // null: the process's switch
};

// The loaders behind the exports.
HMODULE LoadExactRuntime(const LoadCall& call) noexcept;
HMODULE LoadLatestCompatibleRuntime(const LoadCall& call) noexcept;
