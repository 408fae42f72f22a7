// The runtime search and the disk loader: one function per place, and one walk over the places
// in their order that stops at the first candidate passing the existence test.
#include "locator/RuntimeLocator.h"

#include "ProcessModules.h"
#include "UniqueHandle.h"
#include "WalkSystem.h"
#include "locator/BoundedString.h"
#include "locator/PathRules.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr std::size_t kPathSize = MAX_PATH;
constexpr std::size_t kKeyNameSize = 200;
using PathText = char[kPathSize];
// Room for a path and the names around it.
using LookedAtText = char[2 * kPathSize];

constexpr char kEnvBaseDir[] = "%ProgramFiles%\\Ostrevia\\Shared\\Zorbel Run-Time";
constexpr char kFixedBaseDir[] = "c:\\Program Files\\Ostrevia\\Shared\\Zorbel Run-Time";
constexpr char kProgramFilesSubdir[] = "Ostrevia\\Shared\\Zorbel Run-Time";
constexpr char kRegistryKey[] = "SOFTWARE\\Ostrevia\\Zorbel Run-Time";
constexpr char kFFRegistryKey[] = "SOFTWARE\\Ostrevia\\Zorbel FF Run-Time";
constexpr char kIniSection[] = "ZBRT";
constexpr char kFFIniSection[] = "ZBFFRT";

constexpr char kIniKey[] = "DLLPath";
constexpr char kPathValue[] = "Path";
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kProgramFilesDirValue[] = "ProgramFilesDir";
constexpr char kIniExtension[] = ".ini";
constexpr std::size_t kReplacedTail = sizeof(kIniExtension) - 1;

// What a place read, kept for an observer: the buffers the place reads into anyway.
struct PlaceReading {
    const char* source = nullptr; // the INI file or registry key read, when one was
    PathText sourceText;          // holds `source` when it is built
    PathText value;               // the value read, when valueRead
    bool valueRead = false;
    DWORD type = REG_NONE;
};

// Joins the parts with single backslashes. A cut candidate no longer names the DLL asked for,
// so it is reported as too long rather than tested.
LocatorSkip Join(PathText& candidate, std::initializer_list<const char*> parts) noexcept {
    candidate[0] = '\0';
    std::size_t wanted = 0;
    bool first = true;
    for (const char* part : parts) {
        if (!first) {
            BoundedAppend(candidate, kPathSize, "\\");
            ++wanted;
        }
        first = false;
        BoundedAppend(candidate, kPathSize, part);
        wanted += std::strlen(part);
    }
    return wanted < kPathSize ? LocatorSkip::None : LocatorSkip::CandidateTooLong;
}

// Reads a value of a key under HKEY_LOCAL_MACHINE as text. The bytes need not end with a NUL,
// so nothing past the size the system returned is read; 260 bytes without one do not fit.
LocatorSkip ReadRegistryText(WalkSystem* system, const char* keyName, const char* valueName,
                             PathText& text, DWORD* type) noexcept {
    const RegistryRead read =
        SystemMachineValue(system, keyName, valueName, reinterpret_cast<BYTE*>(text), kPathSize);
    if (!read.keyOpened) {
        return LocatorSkip::KeyMissing;
    }
    if (read.status == ERROR_MORE_DATA) {
        return LocatorSkip::ValueTooLong;
    }
    if (read.status != ERROR_SUCCESS) {
        return LocatorSkip::ValueMissing;
    }
    if (type != nullptr) {
        *type = read.type;
    }
    const DWORD size = read.size < kPathSize ? read.size : kPathSize;
    if (std::memchr(text, '\0', size) == nullptr) {
        if (size >= kPathSize) {
            return LocatorSkip::ValueTooLong;
        }
        text[size] = '\0';
    }
    return LocatorSkip::None;
}

// The reported size counts the terminator: 1 to 259 means the whole expansion fitted.
// cppcheck-suppress constParameter ; the expansion is written into it
LocatorSkip Expand(WalkSystem* system, const char* text, PathText& expanded) noexcept {
    DWORD size = SystemExpandEnvironment(system, text, expanded, kPathSize);
    if (size == 0) {
        return LocatorSkip::ExpansionFailed;
    }
    return size < kPathSize ? LocatorSkip::None : LocatorSkip::ExpansionTooLong;
}

// The INI file's folder, the relative folder and the DLL name.
LocatorSkip JoinToIniFolder(const char* iniPath, const char* relative, const char* dllName,
                            PathText& candidate) noexcept {
    std::string_view iniFolderText = FolderOf(iniPath);
    if (iniFolderText.empty()) {
        return LocatorSkip::NoFolder;
    }
    PathText iniFolder;
    BoundedCopy(iniFolder, iniFolderText.size() + 1, iniPath);
    return Join(candidate, {iniFolder, relative, dllName});
}

// A relative "DLLPath" belongs to the INI file that holds it, so it is taken from that file's
// folder, and a root-relative one from the root of that file's drive. One relative to a drive's
// working folder (C:engines) is taken from that file's folder too when the file is on that
// drive, as the host that wrote it in its own folder read it; on another drive it is skipped.
// A bare drive (C:) gives the full candidate C:\<dllName>.
LocatorSkip JoinIniFolder(const char* iniPath, const char* folder, const char* dllName,
                          PathText& candidate) noexcept {
    switch (DllPathFormOf(folder)) {
    case DllPathForm::Full:
        return Join(candidate, {folder, dllName});
    case DllPathForm::Relative:
        return JoinToIniFolder(iniPath, folder, dllName, candidate);
    case DllPathForm::RootRelative: {
        std::string_view root = RootOf(iniPath);
        if (root.empty()) {
            return LocatorSkip::NotPlainRelative;
        }
        if (root.size() + std::strlen(folder) >= kPathSize) {
            return LocatorSkip::CandidateTooLong;
        }
        PathText rooted;
        BoundedAppend(BoundedCopy(rooted, root.size() + 1, iniPath), kPathSize, folder);
        return Join(candidate, {rooted, dllName});
    }
    case DllPathForm::WorkingFolder: {
        std::string_view onIniDrive = DriveRelativeFolder(folder, iniPath);
        if (!onIniDrive.empty()) {
            // The folder part is the tail of `folder`, so it ends with its terminator.
            return JoinToIniFolder(iniPath, onIniDrive.data(), dllName, candidate);
        }
        break;
    }
    }
    Join(candidate, {folder, dllName});
    return LocatorSkip::NotPlainRelative;
}

// The walk has already put the host's path into the descriptor, or left it null when the
// path could not be had whole.
// cppcheck-suppress constParameter ; BoundedCopy writes the path into it
LocatorSkip ReadHostPath(const RuntimeSearchSpec& search, PathText& path) noexcept {
    if (search.hostExecutable == nullptr || search.hostExecutable[0] == '\0' ||
        std::strlen(search.hostExecutable) >= kPathSize) {
        return LocatorSkip::NoExecutablePath;
    }
    BoundedCopy(path, kPathSize, search.hostExecutable);
    return LocatorSkip::None;
}

// The host's INI file: the executable's path with its last four characters, whatever they are,
// giving way to ".ini".
LocatorSkip HostIniPath(const RuntimeSearchSpec& search, PathText& iniPath) noexcept {
    if (LocatorSkip read = ReadHostPath(search, iniPath); read != LocatorSkip::None) {
        return read;
    }
    std::size_t length = std::strlen(iniPath);
    if (length < kReplacedTail) {
        return LocatorSkip::ExecutablePathTooShort;
    }
    BoundedCopy(iniPath + length - kReplacedTail, sizeof(kIniExtension), kIniExtension);
    return LocatorSkip::None;
}

LocatorSkip HostIniCandidate(const char* dllName, const RuntimeSearchSpec& search,
                             PathText& candidate, PlaceReading& reading) noexcept {
    PathText& iniPath = reading.sourceText;
    if (LocatorSkip derived = HostIniPath(search, iniPath); derived != LocatorSkip::None) {
        return derived;
    }
    reading.source = iniPath;
    PathText& folder = reading.value;
    folder[0] = '\0';
    SystemProfileString(search.system, search.iniSection, kIniKey, folder, kPathSize, iniPath);
    if (folder[0] == '\0') {
        return LocatorSkip::NoIniValue;
    }
    reading.valueRead = true;
    return JoinIniFolder(iniPath, folder, dllName, candidate);
}

LocatorSkip ExecutableFolderCandidate(const char* dllName, const RuntimeSearchSpec& search,
                                      PathText& candidate, PlaceReading& /*reading*/) noexcept {
    PathText folder;
    if (LocatorSkip read = ReadHostPath(search, folder); read != LocatorSkip::None) {
        return read;
    }
    char* lastBackslash = std::strrchr(folder, '\\');
    if (lastBackslash == nullptr || lastBackslash == folder) {
        return LocatorSkip::NoFolder;
    }
    *lastBackslash = '\0';
    return Join(candidate, {folder, dllName});
}

LocatorSkip RegistryPathCandidate(const char* dllName, const RuntimeSearchSpec& search,
                                  PathText& candidate, PlaceReading& reading) noexcept {
    // A key name cut to fit would name another key.
    if (std::strlen(search.registryKey) + 1 + std::strlen(search.version) >= kKeyNameSize) {
        return LocatorSkip::KeyNameTooLong;
    }
    char* keyName = reading.sourceText;
    BoundedAppend(
        BoundedAppend(BoundedCopy(keyName, kKeyNameSize, search.registryKey), kKeyNameSize, "\\"),
        kKeyNameSize, search.version);
    reading.source = keyName;
    PathText& value = reading.value;
    DWORD& type = reading.type;
    LocatorSkip read = ReadRegistryText(search.system, keyName, kPathValue, value, &type);
    if (read != LocatorSkip::None) {
        return read;
    }
    reading.valueRead = true;
    PathText expanded;
    const char* folder = value;
    if (type == REG_EXPAND_SZ) {
        if (NamesWorkingFolderVariable(value)) {
            return LocatorSkip::WorkingFolderVariable;
        }
        LocatorSkip expansion = Expand(search.system, value, expanded);
        if (expansion != LocatorSkip::None) {
            return expansion;
        }
        folder = expanded;
    }
    if (folder[0] == '\0') {
        return LocatorSkip::EmptyValue;
    }
    return Join(candidate, {folder, dllName});
}

LocatorSkip ExpandedBaseDirCandidate(const char* dllName, const RuntimeSearchSpec& search,
                                     PathText& candidate, PlaceReading& /*reading*/) noexcept {
    PathText folder;
    LocatorSkip expansion = Expand(search.system, search.envBaseDir, folder);
    if (expansion != LocatorSkip::None) {
        return expansion;
    }
    // An undefined variable is left as written, so the text still begins with '%'.
    if (folder[0] == '%') {
        return LocatorSkip::VariableUndefined;
    }
    return Join(candidate, {folder, search.version, dllName});
}

LocatorSkip ProgramFilesDirCandidate(const char* dllName, const RuntimeSearchSpec& search,
                                     PathText& candidate, PlaceReading& reading) noexcept {
    reading.source = kCurrentVersionKey;
    PathText& folder = reading.value;
    LocatorSkip read = ReadRegistryText(search.system, kCurrentVersionKey, kProgramFilesDirValue,
                                        folder, &reading.type);
    if (read != LocatorSkip::None) {
        return read;
    }
    reading.valueRead = true;
    return Join(candidate, {folder, search.programFilesSubdir, search.version, dllName});
}

LocatorSkip FixedBaseDirCandidate(const char* dllName, const RuntimeSearchSpec& search,
                                  PathText& candidate, PlaceReading& /*reading*/) noexcept {
    return Join(candidate, {search.fixedBaseDir, search.version, dllName});
}

using BuildCandidateFn = LocatorSkip (*)(const char* dllName, const RuntimeSearchSpec& search,
                                         PathText& candidate, PlaceReading& reading) noexcept;

struct Place {
    LocatorPlace id;
    const char* name;
    bool needsVersion;
    BuildCandidateFn build;
};

// The search order. The version check (step 3) guards every place after the first two.
constexpr Place kPlaces[] = {
    {LocatorPlace::HostIni, "host-ini", false, HostIniCandidate},
    {LocatorPlace::ExecutableFolder, "exe-folder", false, ExecutableFolderCandidate},
    {LocatorPlace::RegistryPath, "registry-path", true, RegistryPathCandidate},
    {LocatorPlace::ExpandedBaseDir, "expanded-base", true, ExpandedBaseDirCandidate},
    {LocatorPlace::ProgramFilesDir, "program-files-dir", true, ProgramFilesDirCandidate},
    {LocatorPlace::FixedBaseDir, "fixed-base", true, FixedBaseDirCandidate},
};

// What a place reads, in words, for observers: the INI file and section, the registry key and
// value, or the folder written with variables. Built only when someone watches the walk.
void DescribePlace(LocatorPlace place, const RuntimeSearchSpec& search,
                   LookedAtText& text) noexcept {
    text[0] = '\0';
    auto add = [&text](const char* part) { BoundedAppend(text, sizeof(text), part); };
    switch (place) {
    case LocatorPlace::HostIni: {
        PathText iniPath;
        if (HostIniPath(search, iniPath) == LocatorSkip::None) {
            add("[");
            add(search.iniSection);
            add("] ");
            add(kIniKey);
            add(" in ");
            add(iniPath);
        }
        break;
    }
    case LocatorPlace::ExecutableFolder:
        add(search.hostExecutable);
        break;
    case LocatorPlace::RegistryPath:
        add("HKLM\\");
        add(search.registryKey);
        add("\\");
        add(search.version != nullptr ? search.version : "");
        add(", value ");
        add(kPathValue);
        break;
    case LocatorPlace::ExpandedBaseDir:
        add(search.envBaseDir);
        break;
    case LocatorPlace::ProgramFilesDir:
        add("HKLM\\");
        add(kCurrentVersionKey);
        add(", value ");
        add(kProgramFilesDirValue);
        break;
    case LocatorPlace::FixedBaseDir:
        add(search.fixedBaseDir);
        break;
    }
}

// A relative candidate would be resolved against the process's working folder, which whoever
// starts the host chooses; and loading with an altered search path is defined for full paths
// only.
LocatorSkip RequireFullyQualified(const PathText& candidate) noexcept {
    return IsFullyQualifiedPath(candidate) ? LocatorSkip::None : LocatorSkip::NotFullyQualified;
}

// Names joined into paths as they are must not climb out of their folder or name another one.
// The DLL name is joined at every place, the version only at the places that need it (into a
// registry key's name or a path), so a version that cannot be joined spoils only those.
bool NameStaysInItsFolder(const char* name) noexcept {
    return name != nullptr && IsSinglePathComponent(name);
}

// A folder carrying the DLL's name never counts, nor does a file whose attribute word is 0.
bool PassesExistenceTest(DWORD attributes) noexcept {
    return attributes != 0 && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What an observer is told of the place's reading and of the candidate's folder.
void ReportReading(const PlaceReading& reading, const char* dllName, LocatorStep& step) noexcept {
    step.source = reading.source;
    step.value = reading.valueRead ? reading.value : nullptr;
    step.valueType = reading.type;
    const bool whole = step.candidate != nullptr && step.skip != LocatorSkip::CandidateTooLong;
    const std::size_t length = whole ? std::strlen(step.candidate) : 0;
    const std::size_t name = std::strlen(dllName) + 1;
    step.folderLength = length > name ? length - name : 0;
}

} // namespace

const char* LocatorSkipName(LocatorSkip skip) noexcept {
    switch (skip) {
    case LocatorSkip::None:
        return "none";
    case LocatorSkip::NoVersion:
        return "no-version";
    case LocatorSkip::NameHoldsPath:
        return "name-holds-path";
    case LocatorSkip::NoExecutablePath:
        return "no-executable-path";
    case LocatorSkip::ExecutablePathTooShort:
        return "executable-path-too-short";
    case LocatorSkip::NoFolder:
        return "no-folder";
    case LocatorSkip::NoIniValue:
        return "no-ini-value";
    case LocatorSkip::NotPlainRelative:
        return "not-plain-relative";
    case LocatorSkip::KeyNameTooLong:
        return "key-name-too-long";
    case LocatorSkip::KeyMissing:
        return "key-missing";
    case LocatorSkip::ValueMissing:
        return "value-missing";
    case LocatorSkip::ValueTooLong:
        return "value-too-long";
    case LocatorSkip::EmptyValue:
        return "empty-value";
    case LocatorSkip::ExpansionFailed:
        return "expansion-failed";
    case LocatorSkip::ExpansionTooLong:
        return "expansion-too-long";
    case LocatorSkip::VariableUndefined:
        return "variable-undefined";
    case LocatorSkip::CandidateTooLong:
        return "candidate-too-long";
    case LocatorSkip::NotFullyQualified:
        return "not-fully-qualified";
    case LocatorSkip::WorkingFolderVariable:
        return "working-folder-variable";
    }
    return "unknown";
}

RuntimeSearchSpec MakeRuntimeSearchSpec(const char* version, bool useFF, const char* hostExecutable,
                                        WalkSystem* system) noexcept {
    return {version,
            kEnvBaseDir,
            kFixedBaseDir,
            kProgramFilesSubdir,
            useFF ? kFFRegistryKey : kRegistryKey,
            useFF ? kFFIniSection : kIniSection,
            hostExecutable,
            system};
}

DWORD WalkRuntimeSearch(const char* dllName, char* outPath, std::size_t outSize,
                        const RuntimeSearchSpec& search, const LocatorObserver* observer) noexcept {
    // Inside a host the first two places use the running executable's path, read once here.
    RuntimeSearchSpec resolved = search;
    PathText executable;
    if (resolved.hostExecutable == nullptr) {
        resolved.hostExecutable = ReadModulePath(nullptr, executable, kPathSize) ? executable : "";
    }
    const bool everyPlace = observer != nullptr && observer->visitEveryPlace;
    DWORD result = ERROR_DLL_NOT_FOUND;
    const bool dllNameStays = NameStaysInItsFolder(dllName);
    const bool versionStays = resolved.version == nullptr || NameStaysInItsFolder(resolved.version);
    for (const Place& place : kPlaces) {
        PathText candidate;
        candidate[0] = '\0';
        LocatorStep step{place.id, place.name, LocatorSkip::NoVersion, nullptr, false, nullptr};
        LookedAtText lookedAt;
        if (observer != nullptr) {
            DescribePlace(place.id, resolved, lookedAt);
            step.lookedAt = lookedAt[0] != '\0' ? lookedAt : nullptr;
        }
        if (!dllNameStays || (place.needsVersion && !versionStays)) {
            step.skip = LocatorSkip::NameHoldsPath;
        } else if (!place.needsVersion || resolved.version != nullptr) {
            PlaceReading reading;
            step.skip = place.build(dllName, resolved, candidate, reading);
            if (step.skip == LocatorSkip::None) {
                step.skip = RequireFullyQualified(candidate);
            }
            step.candidate = candidate[0] != '\0' ? candidate : nullptr;
            if (step.skip == LocatorSkip::None) {
                step.attributes = SystemFileAttributes(resolved.system, candidate);
                step.exists = PassesExistenceTest(step.attributes);
            }
            if (observer != nullptr) {
                ReportReading(reading, dllName, step);
            }
        }
        if (observer != nullptr && observer->onStep != nullptr) {
            observer->onStep(step, observer->context);
        }
        if (step.exists && result != ERROR_SUCCESS) {
            BoundedCopy(outPath, outSize, candidate);
            result = ERROR_SUCCESS;
        }
        if (result == ERROR_SUCCESS && !everyPlace) {
            break;
        }
    }
    return result;
}

DWORD FindRuntimeDll(const char* dllName, char* outPath, std::size_t outSize,
                     const RuntimeSearchSpec& search) noexcept {
    return WalkRuntimeSearch(dllName, outPath, outSize, search, nullptr);
}

DWORD LoadRuntimeFromDisk(const char* dllName, HMODULE* outModule, char* pathBuffer,
                          const RuntimeSearchSpec& search,
                          const LocatorObserver* observer) noexcept {
    PathText path;
    DWORD found = WalkRuntimeSearch(dllName, path, kPathSize, search, observer);
    if (found != ERROR_SUCCESS) {
        return found;
    }
    if (pathBuffer != nullptr) {
        BoundedCopy(pathBuffer, kPathSize, path);
    }
    const EngineLoad load = SystemLoadEngine(search.system, path);
    *outModule = load.module;
    return load.error;
}

const char* RuntimeRegistryKey(bool useFF) noexcept {
    return useFF ? kFFRegistryKey : kRegistryKey;
}

const char* RuntimeIniSection(bool useFF) noexcept {
    return useFF ? kFFIniSection : kIniSection;
}
