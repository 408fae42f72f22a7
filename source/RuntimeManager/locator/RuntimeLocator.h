// Finds an engine DLL of a given version on disk by a fixed walk over six places, and loads it.
// The walk can be watched step by step without loading anything (for diagnostics).
#pragma once

#include <windows.h>

#include <cstddef>

class WalkSystem;

// What one search looks for. Borrows every string; only `version` and `hostExecutable` may be
// null.
struct RuntimeSearchSpec {
    const char* version;            // such as "21.0"; null ends the search after two places
    const char* envBaseDir;         // a folder written with environment variables
    const char* fixedBaseDir;       // the same folder written as a literal path
    const char* programFilesSubdir; // that folder relative to the system's Program Files
    const char* registryKey;        // under HKEY_LOCAL_MACHINE; its version subkey holds "Path"
    const char* iniSection;         // the host INI's section that may hold "DLLPath"
    // The host executable's full path, whose folder and INI file the first two places use.
    // Null: the running process's own executable (what the library does inside a host).
    const char* hostExecutable = nullptr;
    // What the walk reads the installation through; null: the system itself (inside a host).
    WalkSystem* system = nullptr;
};

// The places of the search, numbered by their step (step 3 is the version check).
enum class LocatorPlace {
    HostIni = 1,          // "DLLPath" in the host's INI file
    ExecutableFolder = 2, // the host executable's folder
    RegistryPath = 4,     // "Path" under registryKey\version
    ExpandedBaseDir = 5,  // envBaseDir expanded, then the version
    ProgramFilesDir = 6,  // the "ProgramFilesDir" value, programFilesSubdir, the version
    FixedBaseDir = 7,     // fixedBaseDir, then the version
};

// Why a place gave no candidate to test. None: a candidate was built and tested.
enum class LocatorSkip {
    None,
    NoVersion,              // the version is null: this place and all later ones are not tried
    NameHoldsPath,          // the DLL name (at every place) or the version (at the places that
                            // join it) holds a separator, a drive colon or "..", or names no
                            // file of its own ("", ".", a trailing dot or space)
    NoExecutablePath,       // the executable's path was empty or did not fit 260 bytes
    ExecutablePathTooShort, // under four characters: no INI name can be derived
    NoFolder,               // the executable's path holds no folder before its last backslash
    NoIniValue,             // the INI file, section or "DLLPath" is missing or empty
    NotPlainRelative,       // "DLLPath" is relative to a drive's working folder (C:engines)
                            // of a drive other than the INI file's
    KeyNameTooLong,         // the registry key name does not fit 200 bytes
    KeyMissing,             // the registry key could not be opened
    ValueMissing,           // the registry value could not be read
    ValueTooLong,           // the registry value does not fit 260 bytes with its terminator
    EmptyValue,             // the registry value (after any expansion) is empty
    ExpansionFailed,        // ExpandEnvironmentStringsA failed
    ExpansionTooLong,       // the expansion needs 260 bytes or more
    VariableUndefined,      // the expansion still begins with '%'
    CandidateTooLong,       // the candidate does not fit 260 bytes
    NotFullyQualified,      // the candidate is not a full path (X:\... or \\server\...)
    WorkingFolderVariable,  // a REG_EXPAND_SZ "Path" names a %=...% variable (a drive's
                            // working folder)
};

// One step of the walk as an observer sees it. Every pointer is valid during the call only.
struct LocatorStep {
    LocatorPlace place;
    const char* placeName; // short fixed name, such as "host-ini"
    LocatorSkip skip;
    const char* candidate; // the candidate built (even if cut), else null
    bool exists;           // the candidate passed the existence test (only when skip is None)
    const char* lookedAt;  // what the place reads, in words (the INI file and section, the
                           // registry key and value, the folder written with variables), or null
    // Where the place read its value: the INI file (host-ini) or the key under
    // HKEY_LOCAL_MACHINE (registry-path, program-files-dir); null when it read nothing.
    const char* source = nullptr;
    // The text read there, as found: the DLLPath value, or the registry value's text up to its
    // first NUL (before any expansion); null when none was read whole.
    const char* value = nullptr;
    DWORD valueType = REG_NONE; // registry places: the type of `value`
    // The candidate's first folderLength bytes are the folder the DLL name was joined to (after
    // expansion and resolution); 0 when no whole candidate was built.
    std::size_t folderLength = 0;
    // What the existence test's GetFileAttributesA gave; INVALID_FILE_ATTRIBUTES when the
    // candidate was not tested.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

// Receives every step in order; the walk stops after the first step whose candidate exists,
// unless visitEveryPlace asks it to go on to the end (to show every copy; the result is the
// same either way).
struct LocatorObserver {
    void (*onStep)(const LocatorStep& step, void* context);
    void* context;
    bool visitEveryPlace = false;
};

// Short fixed name of a skip reason, such as "key-missing".
const char* LocatorSkipName(LocatorSkip skip) noexcept;

// What a call's useFF selects: the registry key below HKLM ("SOFTWARE\Ostrevia\Zorbel FF
// Run-Time" for FF) and the section of the host's INI file ("ZBFFRT"), for words that name them.
const char* RuntimeRegistryKey(bool useFF) noexcept;
const char* RuntimeIniSection(bool useFF) noexcept;

// The descriptor the disk loader searches with: the plain engine's or the FF variant's
// registry key and INI section, and the shared run-time folders both variants use.
// `hostExecutable` as in RuntimeSearchSpec.
RuntimeSearchSpec MakeRuntimeSearchSpec(const char* version, bool useFF,
                                        const char* hostExecutable = nullptr,
                                        WalkSystem* system = nullptr) noexcept;

// Walks the places in order, reporting each step to `observer` (may be null). Copies the
// first existing candidate into outPath with BoundedCopy and returns 0; else returns 1157
// (ERROR_DLL_NOT_FOUND) and outPath is not written. A relative "DLLPath" is taken from the INI
// file's folder, a root-relative one from that file's drive, a drive-relative one (C:engines)
// from that file's folder when the file is on that drive; any other candidate that is not a full
// path is skipped. A DLL name that is not a single path component names no engine: every place
// is skipped unlooked at. Such a version skips the places that join it (4 to 7); the first two
// never use the version, so they are walked as for a null one.
DWORD WalkRuntimeSearch(const char* dllName, char* outPath, std::size_t outSize,
                        const RuntimeSearchSpec& search, const LocatorObserver* observer) noexcept;

// The walk with no observer.
DWORD FindRuntimeDll(const char* dllName, char* outPath, std::size_t outSize,
                     const RuntimeSearchSpec& search) noexcept;

// Searches for dllName and loads the file found so that its own dependencies come from its
// folder (through search.system when it is given). Returns 0 with *outModule set; 1157 when
// nothing was found (neither pathBuffer nor *outModule written); or the load's GetLastError with
// *outModule null and pathBuffer (260 bytes, may be null) holding the path that failed.
// `observer` watches the search (diagnostics and the trace only).
DWORD LoadRuntimeFromDisk(const char* dllName, HMODULE* outModule, char* pathBuffer,
                          const RuntimeSearchSpec& search,
                          const LocatorObserver* observer = nullptr) noexcept;
