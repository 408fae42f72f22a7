// rtm check, the engines: every place of the search for every version, read as data. A file is
// judged by what it is (a 64-bit engine DLL of which version) and by where the library finds it.
#include "CheckFindings.h"
#include "EngineFile.h"
#include "InstallationSurvey.h"
#include "InstallationView.h"
#include "RegistryView.h"
#include "SystemText.h"

#include "RTECompatibilityMap.h"
#include "UniqueHandle.h"
#include "locator/PathRules.h"
#include "locator/RuntimeLocator.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kIniKey[] = "DLLPath";
constexpr char kPathValue[] = "Path";
constexpr DWORD kPathSize = MAX_PATH;

// One variant as checked: its names, and the installation as the checks see it.
struct Variant {
    const char* dllName;
    bool ff;
    InstallationView* view = nullptr;

    bool isFile(const std::string& path) const { return view->isFile(path); }
    bool isFolder(const std::string& path) const { return view->isFolder(path); }
};

constexpr Variant kVariants[] = {{"zbrt.dll", false}, {"zbffrt.dll", true}};

// The file of `version` in its folder under Program Files, where an engine of that version is
// installed; empty when ProgramFiles cannot be expanded.
std::string VersionFolderFile(const std::string& version, const char* dllName, bool ff) {
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(version.c_str(), ff);
    char base[kPathSize * 4] = "";
    const DWORD size = ExpandEnvironmentStringsA(search.envBaseDir, base, sizeof(base));
    if (size == 0 || size > sizeof(base) || base[0] == '%') {
        return std::string();
    }
    return NormalisedPath(std::string(base) + "\\" + version + "\\" + dllName);
}

std::string DllNameOf(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

// Moving an engine to its version's folder, when that holds no file yet; nullopt otherwise.
std::optional<CheckAction> MoveToItsFolder(const Variant& variant, const std::string& path,
                                           const std::string& version) {
    const std::string to = VersionFolderFile(version, DllNameOf(path).c_str(), variant.ff);
    if (to.empty() || variant.isFile(to) || variant.isFolder(to) ||
        _stricmp(NormalisedPath(path).c_str(), to.c_str()) == 0) {
        return std::nullopt;
    }
    return CheckAction::MoveFile(path, to);
}

// Checks one file wherever it was found. `version` is the version the place stands for, or
// null for a place that stands for every version.
// Returns what the file says about itself.
EngineFileFacts CheckFile(const Variant& variant, const std::string& path, const char* version,
                          const std::string& where, Findings& findings) {
    EngineFileFacts facts = variant.view->engineFacts(path);
    const EngineFileVerdict verdict = VerdictOf(facts);
    const std::string forWhat =
        version != nullptr ? std::string("a request for ") + version : "every request";
    switch (verdict) {
    case EngineFileVerdict::Unreadable:
        findings
            .add(Severity::Problem, "unreadable", path, path + " (" + where + ") cannot be read",
                 "check the file's permissions")
            .cause = Cause::File(path);
        return facts;
    case EngineFileVerdict::NotPe:
    case EngineFileVerdict::Not64Bit:
    case EngineFileVerdict::OtherCpu:
    case EngineFileVerdict::NotDll: {
        Finding& finding =
            findings.add(Severity::Problem, "not-a-64-bit-dll", path,
                         path + " (" + where + ") is " + VerdictText(verdict) +
                             ": when the search reaches it, the load fails with error 193 and " +
                             forWhat + " that stops here gets no engine",
                         "replace " + path + " with the 64-bit engine, or delete it");
        finding.cause = Cause::File(path);
        finding.candidates = {{CheckAction::DeleteFile(path)}};
        return facts;
    }
    case EngineFileVerdict::NullVersion: {
        // Neither served nor broken: the engine may set the pointer in its DllMain.
        Finding& finding = findings.add(Severity::Note, "version-not-known", path,
                                        path + " (" + where +
                                            ") holds no version text in the file; it may set one "
                                            "when loaded: run `rtm explain` without `--no-load` "
                                            "to see",
                                        "");
        finding.cause = Cause::File(path);
        return facts;
    }
    case EngineFileVerdict::Unsorted:
    case EngineFileVerdict::NoVersion: {
        Finding& finding = findings.add(
            Severity::Problem, "not-an-engine", path,
            path + " (" + where + ") is named like the engine but is " + VerdictText(verdict) +
                ": the library loads it and returns it to " + forWhat + " as if it were one",
            "replace " + path + " with the engine, or delete it");
        finding.cause = Cause::File(path);
        finding.candidates = {{CheckAction::DeleteFile(path)}};
        return facts;
    }
    case EngineFileVerdict::Engine:
        break;
    }
    const std::string& fileVersion = *facts.version;
    if (version != nullptr && fileVersion != version) {
        Finding& finding =
            findings.add(Severity::Problem, "version-mismatch", path,
                         path + " (" + where + ") is version " + fileVersion + ", not " + version +
                             ": a request for " + version + " gets " + fileVersion,
                         std::string("put the ") + version +
                             " engine there, or move this file to "
                             "where " +
                             fileVersion + " belongs");
        finding.cause = Cause::File(path);
        if (const std::optional<CheckAction> move = MoveToItsFolder(variant, path, fileVersion)) {
            finding.candidates.push_back({*move});
        }
        finding.candidates.push_back({CheckAction::DeleteFile(path)});
    }
    if (!facts.exportsEnable) {
        findings.add(Severity::Note, "no-enable-export", path,
                     path + " (version " + fileVersion +
                         ") does not export EnableBackwardCompatibleLoad: the "
                         "backward-compatibility switch cannot reach it",
                     "");
    }
    return facts;
}

// A file the library takes for the version it was looked up for; nullopt when none.
struct Located {
    std::string path;
    std::string where;
    Cause naming = Cause(); // the INI line that names its folder, for DLLPath
};

// A folder where the library looks for the engine's file: it passes over the place, and over
// any engine inside the folder.
// It breaks no call (the existence test passes over it), so it is a note. `versionPlace`: the
// place stands for one version, where the engine inside may be moved up into the folder's place;
// an engine is never put where it would answer every version.
bool CheckEngineNamedFolder(const std::string& candidate, const Variant& variant,
                            const std::string& where, bool versionPlace, Findings& findings) {
    if (!variant.isFolder(candidate)) {
        return false;
    }
    const std::string inside = candidate + "\\" + variant.dllName;
    const bool engineInside = variant.isFile(inside);
    Finding& finding = findings.add(
        Severity::Note, "engine-named-folder", candidate,
        candidate + " (" + where + ") is a folder named like the engine, not the engine file: " +
            "the library passes over this place" +
            (engineInside ? " and the " + inside + " inside it" : std::string()),
        versionPlace ? "remove the folder " + candidate + " and put the engine file " +
                           variant.dllName + " in its place"
                     : "remove the folder " + candidate);
    finding.cause = Cause::Folder(candidate);
    if (versionPlace && engineInside) {
        const std::string aside = candidate + ".engine";
        finding.candidates.push_back({CheckAction::MoveFile(inside, aside),
                                      CheckAction::DeleteFolder(candidate),
                                      CheckAction::MoveFile(aside, candidate)});
    }
    finding.candidates.push_back({CheckAction::DeleteFolder(candidate)});
    return true;
}

// Taking away what names a folder: the registry value, or the INI line.
CheckAction Unnamed(const Cause& naming) {
    return naming.kind == Cause::Kind::RegistryValue
               ? CheckAction::RegistryDelete(naming.key, naming.name)
               : CheckAction::IniSet(naming.path, naming.section, naming.key, std::nullopt);
}

// Naming another folder in it, written as the value was.
CheckAction Renamed(const Cause& naming, const std::string& folder, DWORD type) {
    return naming.kind == Cause::Kind::RegistryValue
               ? CheckAction::RegistrySet(naming.key, naming.name, type, folder)
               : CheckAction::IniSet(naming.path, naming.section, naming.key, folder);
}

// The folder a registry Path or DLLPath names, checked as the library will use it: the folder
// must exist and hold the DLL. Returns the DLL's path when it does.
std::optional<std::string> CheckFolder(const std::string& given, const Variant& variant,
                                       const std::string& subject, const std::string& named,
                                       const Cause& naming, Findings& findings) {
    // Named as the system resolves it, so that a fix line never shows C:\App\..\engines.
    const std::string folder = NormalisedPath(given);
    const char* dllName = variant.dllName;
    const std::string candidate = folder + "\\" + dllName;
    if (variant.isFile(folder)) {
        const std::string parent(FolderOf(folder));
        Finding& finding = findings.add(Severity::Problem, "names-a-file", subject,
                                        named + " names the file " + folder +
                                            ", not a folder: the library looks "
                                            "for " +
                                            candidate + " and passes over this place",
                                        "name the folder instead: " + parent);
        // What is missing is the folder's name: the fix names it, and blame follows the fix.
        finding.candidates = {{Renamed(naming, parent, REG_SZ)}};
        return std::nullopt;
    }
    if (!variant.isFolder(folder)) {
        Finding& finding =
            findings.add(Severity::Problem, "folder-missing", subject,
                         named + " names " + folder +
                             ", which does not exist: the library passes "
                             "over this place",
                         "create the folder with the engine in it, or correct " + named);
        finding.cause = naming;
        finding.candidates = {{Unnamed(naming)}};
        return std::nullopt;
    }
    if (CheckEngineNamedFolder(candidate, variant, "named by " + named,
                               naming.kind == Cause::Kind::RegistryValue, findings)) {
        return std::nullopt;
    }
    if (!variant.isFile(candidate)) {
        Finding& finding = findings.add(Severity::Problem, "no-engine-in-folder", subject,
                                        named + " names " + folder + ", which holds no " + dllName +
                                            ": the library passes over this place",
                                        std::string("put ") + dllName + " into " + folder +
                                            ", or correct " + named);
        finding.cause = naming;
        finding.candidates = {{Unnamed(naming)}};
        return std::nullopt;
    }
    return candidate;
}

std::optional<Located> CheckDllPath(const CheckedHost& host, const Variant& variant,
                                    Findings& findings) {
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(nullptr, variant.ff);
    std::string folder = variant.view->iniString(host.dllPathIni, search.iniSection, kIniKey);
    if (folder.empty()) {
        return std::nullopt;
    }
    const std::string named =
        std::string(kIniKey) + " in [" + search.iniSection + "] of " + host.dllPathIni;
    const Cause line = Cause::IniLine(host.dllPathIni, search.iniSection, kIniKey);
    const DllPathForm form = DllPathFormOf(folder);
    // C:engines is taken from the INI file's folder when that file is on drive C.
    const std::string_view onIniDrive = DriveRelativeFolder(folder, host.dllPathIni);
    if (form == DllPathForm::WorkingFolder && onIniDrive.empty()) {
        findings
            .add(Severity::Problem, "dllpath-drive-relative", host.dllPathIni,
                 named + " is " + folder +
                     ", which depends on the working folder of a drive other than the host "
                     "INI's: skipped by the library",
                 std::string("write the full path, such as ") + kIniKey + "=C:\\...")
            .cause = line;
        return std::nullopt;
    }
    if (form != DllPathForm::Full) {
        // Shown normalised: C:\App\..\engines is C:\engines.
        const bool fromFolder = form != DllPathForm::RootRelative;
        const std::string joined =
            fromFolder ? std::string(FolderOf(host.dllPathIni)) + "\\" +
                             std::string(form == DllPathForm::Relative ? std::string_view(folder)
                                                                       : onIniDrive)
                       : std::string(RootOf(host.dllPathIni)) + folder;
        const std::string resolved = FullPath(joined.c_str());
        Finding& finding = findings.add(
            Severity::Warning, "relative-dllpath", host.dllPathIni,
            named + " is the relative path " + folder + ": it is resolved against the host INI's " +
                (fromFolder ? "folder" : "drive") + ", giving " + resolved,
            std::string("write the full path: ") + kIniKey + "=" + resolved);
        // About how the line is written, not what it does (answers-every-version says that):
        // blamed, if ever, by what writing it in full changes.
        finding.candidates = {
            {CheckAction::IniSet(host.dllPathIni, search.iniSection, kIniKey, resolved)}};
        folder = resolved;
    }
    std::optional<std::string> engine =
        CheckFolder(folder, variant, host.dllPathIni, named, line, findings);
    if (!engine) {
        return std::nullopt;
    }
    return Located{*engine, "the folder named by " + named, line};
}

std::optional<Located> CheckExecutableFolder(const CheckedHost& host, const Variant& variant,
                                             Findings& findings) {
    const std::string candidate = host.folder + "\\" + variant.dllName;
    CheckEngineNamedFolder(candidate, variant, "the host executable's folder", false, findings);
    if (!variant.isFile(candidate)) {
        return std::nullopt;
    }
    return Located{candidate, "the host executable's folder"};
}

// ---- the registry ---------------------------------------------------------------------------

struct RegistryText {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::string text;
};

RegistryText ReadPathValue(const Variant& variant, const std::string& key) {
    RegistryText value;
    const std::optional<RegistryData> data =
        variant.view->registryValue(RegistryBits::SixtyFour, key, kPathValue);
    if (!data) {
        return value;
    }
    value.status = ERROR_SUCCESS;
    value.type = data->type;
    value.text = data->bytes.substr(0, data->bytes.find('\0')); // up to the first NUL
    return value;
}

std::string Expanded(const std::string& text) {
    char expanded[kPathSize * 4] = "";
    const DWORD size = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof(expanded));
    return size > 0 && size <= sizeof(expanded) ? std::string(expanded) : text;
}

// The folder that the key's Path value names, as the library would use it; nullopt (with the
// finding) when the library skips the key.
std::optional<std::string> RegistryFolder(const std::string& key, const Variant& variant,
                                          const std::string& shown, const std::string& named,
                                          Findings& findings) {
    const RegistryText value = ReadPathValue(variant, key);
    if (value.status != ERROR_SUCCESS) {
        findings.add(Severity::Problem, "path-value-missing", shown,
                     shown + " exists but has no Path value: the library skips it",
                     "add the value Path naming the engine's folder to " + shown);
        return std::nullopt;
    }
    std::string folder = value.type == REG_EXPAND_SZ ? Expanded(value.text) : value.text;
    if (value.type != REG_EXPAND_SZ && folder.find('%') != std::string::npos) {
        Finding& finding = findings.add(Severity::Problem, "path-not-expanded", shown,
                                        named + " is " + folder +
                                            ", stored as REG_SZ: the library uses it as "
                                            "written, without expanding the variables",
                                        "store Path as REG_EXPAND_SZ, or write the folder out in "
                                        "full");
        // The variables are what is missing: blamed by what storing it expanded changes.
        finding.candidates = {{CheckAction::RegistrySet(key, kPathValue, REG_EXPAND_SZ, folder)}};
        return std::nullopt;
    }
    const Cause path = Cause::RegistryValue(key, kPathValue);
    if (folder.empty()) {
        findings
            .add(Severity::Problem, "path-empty", shown, named + " is empty: the library skips it",
                 "set Path to the engine's folder")
            .cause = path;
        return std::nullopt;
    }
    if (folder.size() >= kPathSize) {
        findings
            .add(Severity::Problem, "path-too-long", shown,
                 named + " is longer than 259 characters: the library skips it",
                 "install the engine in a folder with a shorter path")
            .cause = path;
        return std::nullopt;
    }
    if (!IsFullyQualifiedPath(folder)) {
        findings
            .add(Severity::Problem, "path-relative", shown,
                 named + " is the relative path " + folder +
                     ": skipped by the library, "
                     "which takes only a full path here",
                 "set Path to the engine's full folder path, such as C:\\...\\" + folder)
            .cause = path;
        return std::nullopt;
    }
    return folder;
}

// A key that only a 32-bit installer's view holds: the folder its Path names is what the
// administrator meant, so the fix names it and the engine there counts as installed.
void Check32BitKey(const ThirtyTwoBitKey& found, const Variant& variant, Findings& findings) {
    Finding& finding = findings.add(Severity::Problem, "registry-32-bit-view", found.key,
                                    ThirtyTwoBitKeyText(found), ThirtyTwoBitKeyFix(found));
    // Missing from the view the library reads: blamed by what the key put there changes.
    if (found.path && variant.isFile(*found.path + "\\" + variant.dllName)) {
        finding.candidates = {{CheckAction::RegistrySet(found.key.substr(std::strlen("HKLM\\")),
                                                        kPathValue, REG_SZ, *found.path)}};
    }
}

std::optional<Located> CheckRegistry(const Variant& variant, const char* version,
                                     Findings& findings) {
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(version, variant.ff);
    const std::string key = std::string(search.registryKey) + "\\" + version;
    const std::string shown = "HKLM\\" + key;
    if (!variant.view->keyExists(RegistryBits::SixtyFour, key)) {
        if (const auto only32 = KeyOnlyInThirtyTwoBitView(version, variant.ff, *variant.view)) {
            Check32BitKey(*only32, variant, findings);
        }
        return std::nullopt;
    }
    const std::string named = shown + " value Path";
    const std::optional<std::string> folder = RegistryFolder(key, variant, shown, named, findings);
    if (!folder) {
        return std::nullopt;
    }
    const std::optional<std::string> engine = CheckFolder(
        *folder, variant, shown, named, Cause::RegistryValue(key, kPathValue), findings);
    if (!engine) {
        return std::nullopt;
    }
    return Located{*engine, shown};
}

// ---- Program Files, and the variables its places need ----------------------------------------

bool IsProgramFilesPlace(LocatorPlace place) {
    return place == LocatorPlace::ExpandedBaseDir || place == LocatorPlace::ProgramFilesDir ||
           place == LocatorPlace::FixedBaseDir;
}

// The Program Files places' candidates, each once: two places may name one path in other
// letter cases.
std::vector<const PlaceCopy*> ProgramFilesCandidates(const VersionSurvey& survey) {
    std::vector<const PlaceCopy*> candidates;
    for (const PlaceCopy& copy : survey.places) {
        if (!copy.candidate || !IsProgramFilesPlace(copy.place)) {
            continue;
        }
        bool seen = false;
        for (const PlaceCopy* known : candidates) {
            seen = seen || _stricmp(known->candidate->c_str(), copy.candidate->c_str()) == 0;
        }
        if (!seen) {
            candidates.push_back(&copy);
        }
    }
    return candidates;
}

// Files under Program Files for `version`.
std::vector<Located> ProgramFilesCopies(const VersionSurvey& survey) {
    std::vector<Located> copies;
    for (const PlaceCopy* copy : ProgramFilesCandidates(survey)) {
        if (copy->exists) {
            copies.push_back({*copy->candidate, "the version folder under Program Files"});
        }
    }
    return copies;
}

void CheckProgramFilesSettings(const VersionSurvey& survey, Findings& findings) {
    for (const PlaceCopy& copy : survey.places) {
        if (copy.place == LocatorPlace::ExpandedBaseDir &&
            copy.skip == LocatorSkip::VariableUndefined) {
            findings.add(Severity::Warning, "programfiles-unset", "%ProgramFiles%",
                         "the ProgramFiles environment variable is not set here: the library "
                         "skips the Program Files folder it names",
                         "run the host with its usual environment, in which ProgramFiles is set");
        }
        if (copy.place == LocatorPlace::ProgramFilesDir &&
            (copy.skip == LocatorSkip::KeyMissing || copy.skip == LocatorSkip::ValueMissing)) {
            findings.add(Severity::Warning, "programfilesdir-unset",
                         "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
                         "the registry value ProgramFilesDir is not set: the library skips the "
                         "Program Files folder it names",
                         "set ProgramFilesDir under HKLM\\Software\\Microsoft\\Windows\\"
                         "CurrentVersion to the Program Files folder");
        }
    }
}

// The version folders' candidates, as the library's walk built them.
void CheckProgramFilesFolders(const VersionSurvey& survey, const Variant& variant,
                              Findings& findings) {
    for (const PlaceCopy* copy : ProgramFilesCandidates(survey)) {
        CheckEngineNamedFolder(*copy->candidate, variant, "the version folder under Program Files",
                               true, findings);
    }
}

// ---- one variant ------------------------------------------------------------------------------

// An engine in a place that does not depend on the version answers every request.
void ReportEveryVersionPlace(const Variant& variant, const Located& engine,
                             const std::optional<Located>& before,
                             const std::vector<std::string>& installed, Findings& findings) {
    const EngineFileFacts facts = CheckFile(variant, engine.path, nullptr, engine.where, findings);
    if (VerdictOf(facts) != EngineFileVerdict::Engine) {
        return; // what it does to every request is said already
    }
    if (before) {
        findings.add(Severity::Note, "hidden-by-dllpath", engine.path,
                     engine.path + " (" + engine.where + ") is never reached: " + before->path +
                         " comes first",
                     "");
        return;
    }
    const std::string own = facts.version ? "version " + *facts.version + ", " : "";
    std::vector<std::string> hidden;
    for (const std::string& version : installed) {
        if (!facts.version || version != *facts.version) {
            hidden.push_back(version);
        }
    }
    Finding& finding = findings.add(
        Severity::Warning, "answers-every-version", engine.path,
        engine.path + " (" + own + engine.where +
            ") is returned for every version asked for, whatever its own version" +
            (hidden.empty() ? std::string(": no other version is installed")
                            : ": it hides the installed versions " + JoinedVersions(hidden)),
        "keep it there only if this one engine is meant for every request; otherwise "
        "install it in its version's folder under Program Files and remove it here");
    // A DLLPath line is what makes the file answer every version: the mend is the line (the
    // engine may well be the one a version's own place names too).
    const std::optional<CheckAction> move =
        facts.version ? MoveToItsFolder(variant, engine.path, *facts.version) : std::nullopt;
    if (!engine.naming.none()) {
        finding.cause = engine.naming;
        finding.cause.leadsTo = engine.path;
        const CheckAction unnamed = Unnamed(engine.naming);
        finding.candidates.push_back({unnamed});
        if (move) {
            finding.candidates.push_back({*move, unnamed});
        }
        return;
    }
    finding.cause = Cause::File(engine.path);
    if (move) {
        finding.candidates.push_back({*move});
    }
    finding.candidates.push_back({CheckAction::DeleteFile(engine.path)});
}

void CheckVariant(const CheckedHost& host, const Variant& variant, Findings& findings) {
    const std::optional<Located> pinned = CheckDllPath(host, variant, findings);
    const std::optional<Located> beside = CheckExecutableFolder(host, variant, findings);
    std::vector<std::string> installed;
    for (const VersionEntry& entry : VersionTable) {
        const char* version = entry.versionString;
        bool found = false;
        // An engine of this very version, where a request for it finds it.
        const auto holds = [version](const EngineFileFacts& facts) {
            return VerdictOf(facts) == EngineFileVerdict::Engine && facts.version == version;
        };
        if (const std::optional<Located> registered = CheckRegistry(variant, version, findings)) {
            found =
                holds(CheckFile(variant, registered->path, version, registered->where, findings));
        }
        const VersionSurvey survey =
            SurveyVersion(variant.dllName, version, variant.ff,
                          host.named ? host.executable.c_str() : nullptr, variant.view);
        CheckProgramFilesSettings(survey, findings);
        CheckProgramFilesFolders(survey, variant, findings);
        for (const Located& copy : ProgramFilesCopies(survey)) {
            found = holds(CheckFile(variant, copy.path, version, copy.where, findings)) || found;
        }
        if (found) {
            installed.emplace_back(version);
        }
    }
    if (pinned) {
        ReportEveryVersionPlace(variant, *pinned, std::nullopt, installed, findings);
    }
    if (beside) {
        ReportEveryVersionPlace(variant, *beside, pinned, installed, findings);
    }
}

} // namespace

void CheckInstallations(const CheckedHost& host, bool ffOnly, InstallationView& view,
                        Findings& findings) {
    for (Variant variant : kVariants) {
        variant.view = &view;
        if (!ffOnly || variant.ff) {
            CheckVariant(host, variant, findings);
        }
    }
}
