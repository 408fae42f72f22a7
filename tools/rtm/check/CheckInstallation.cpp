// rtm check, the engines: every place of the search for every version, as the library's own walk
// observed it (the candidate it built, the value it read, why it skipped), and each file found
// read as data. A file is judged by what it is (an engine of which version, of any architecture)
// and by where the walk found it; no engine is ever advised away, only moved or set aside.
#include "check/CheckFindings.h"
#include "check/InstallationSurvey.h"
#include "check/RegistryView.h"
#include "output/SystemText.h"
#include "pe/EngineFile.h"
#include "predict/InstallationView.h"

#include "RTECompatibilityMap.h"
#include "UniqueHandle.h"
#include "locator/PathRules.h"
#include "locator/RuntimeLocator.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kIniKey[] = "DLLPath";
constexpr char kPathValue[] = "Path";

// One variant as checked: its names, the installation as the checks see it, and the walk's
// observations of every version.
struct Variant {
    const char* dllName;
    bool ff;
    InstallationView* view = nullptr;
    std::map<std::string, VersionSurvey> surveys; // by version

    bool isFile(const std::string& path) const { return view->isFile(path); }
    bool isFolder(const std::string& path) const { return view->isFolder(path); }
};

struct VariantName {
    const char* dllName;
    bool ff;
};

constexpr VariantName kVariants[] = {{"zbrt.dll", false}, {"zbffrt.dll", true}};

bool IsProgramFilesPlace(LocatorPlace place) {
    return place == LocatorPlace::ExpandedBaseDir || place == LocatorPlace::ProgramFilesDir ||
           place == LocatorPlace::FixedBaseDir;
}

// The place of a version's walk, as observed.
const PlaceCopy* PlaceOf(const VersionSurvey& survey, LocatorPlace place) {
    for (const PlaceCopy& copy : survey.places) {
        if (copy.place == place) {
            return &copy;
        }
    }
    return nullptr;
}

// Where an engine of `version` is installed: the first candidate the walk for that version
// built under Program Files; empty when it built none (or knows no such version).
std::string VersionFolderFile(const Variant& variant, const std::string& version) {
    const auto survey = variant.surveys.find(version);
    if (survey == variant.surveys.end()) {
        return std::string();
    }
    for (const PlaceCopy& copy : survey->second.places) {
        if (IsProgramFilesPlace(copy.place) && copy.skip == LocatorSkip::None && copy.candidate) {
            return LoaderPath(*copy.candidate);
        }
    }
    return std::string();
}

// An image of any architecture that exports gZBRTVersion, loadable or not: never deleted.
bool IsAnEngine(const EngineFileFacts& facts) {
    return facts.portableExecutable && (facts.exportsVersion || facts.versionOutOfOrder);
}

// Moving an engine to its version's folder, when that holds no file yet; nullopt otherwise.
std::optional<CheckAction> MoveToItsFolder(const Variant& variant, const std::string& path,
                                           const std::string& version) {
    const std::string to = VersionFolderFile(variant, version);
    if (to.empty() || variant.isFile(to) || variant.isFolder(to) ||
        _stricmp(LoaderPath(path).c_str(), to.c_str()) == 0) {
        return std::nullopt;
    }
    return CheckAction::MoveFile(LoaderPath(path), to);
}

// Renaming an engine beside itself, where the library never takes it, when that name is free.
std::optional<CheckAction> SetAside(const Variant& variant, const std::string& path) {
    const std::string engine = LoaderPath(path);
    const std::string aside = SetAsidePath(engine);
    if (variant.isFile(aside) || variant.isFolder(aside)) {
        return std::nullopt;
    }
    return CheckAction::SetAside(engine);
}

// An engine out of its place: to its version's folder, else set aside beside itself.
void KeepEngine(const Variant& variant, const std::string& path,
                const std::optional<std::string>& version, Finding& finding) {
    if (version) {
        if (const std::optional<CheckAction> move = MoveToItsFolder(variant, path, *version)) {
            finding.candidates.push_back({*move});
        }
    }
    if (const std::optional<CheckAction> aside = SetAside(variant, path)) {
        finding.candidates.push_back({*aside});
    }
}

// What a file that is no engine of any architecture was, for the step that deletes it.
CheckAction DeleteNoEngine(const std::string& path, EngineFileVerdict verdict) {
    const std::string was = VerdictText(verdict);
    return CheckAction::DeleteFile(LoaderPath(path),
                                   verdict == EngineFileVerdict::NoVersion
                                       ? was
                                       : was + ", and no engine of any architecture");
}

// A file that fails to load where an engine is looked for: an engine of another architecture or
// kind is set aside, never deleted; anything else named like the engine may be deleted.
void CheckUnloadable(const Variant& variant, const std::string& path, EngineFileVerdict verdict,
                     const EngineFileFacts& facts, const std::string& where,
                     const std::string& forWhat, Findings& findings) {
    const bool engine = IsAnEngine(facts);
    Finding& finding = findings.add(
        Severity::Problem, "not-a-64-bit-dll", path,
        path + " (" + where + ") is " + VerdictText(verdict) +
            (engine ? std::string(" (an engine") +
                          (facts.version ? " of " + *facts.version : std::string()) + ")"
                    : std::string()) +
            ": when the search reaches it, the load fails with error 193 and " + forWhat +
            " that stops here gets no engine",
        engine ? "replace " + path + " with the 64-bit engine; this one can be set aside as " +
                     SetAsidePath(LoaderPath(path))
               : "replace " + path + " with the 64-bit engine, or delete it");
    finding.cause = Cause::File(path);
    if (engine) {
        if (const std::optional<CheckAction> aside = SetAside(variant, path)) {
            finding.candidates = {{*aside}};
        }
    } else {
        finding.candidates = {{DeleteNoEngine(path, verdict)}};
    }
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
    case EngineFileVerdict::NotDll:
        CheckUnloadable(variant, path, verdict, facts, where, forWhat, findings);
        return facts;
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
        const bool engine = IsAnEngine(facts);
        Finding& finding = findings.add(
            Severity::Problem, "not-an-engine", path,
            path + " (" + where + ") is named like the engine but is " + VerdictText(verdict) +
                ": the library loads it and returns it to " + forWhat + " as if it were one",
            engine ? "replace " + path + " with an engine whose exports the loader finds"
                   : "replace " + path + " with the engine, or delete it");
        finding.cause = Cause::File(path);
        if (engine) {
            // Its export table is out of order, but it is an engine: kept.
            KeepEngine(variant, path, std::nullopt, finding);
        } else {
            finding.candidates = {{DeleteNoEngine(path, verdict)}};
        }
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
        finding.candidates.clear();
        KeepEngine(variant, path, fileVersion, finding);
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

// The names in a folder on the machine (not "." and ".."), at most `limit` of them.
std::vector<std::string> NamesIn(const std::string& folder, std::size_t limit) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (names.size() < limit && FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// A folder where the library looks for the engine's file: it passes over the place, and over
// any engine inside the folder.
// It breaks no call (the existence test passes over it), so it is a note. `versionPlace`: the
// place stands for one version, where the engine inside may be moved up into the folder's place;
// an engine is never put where it would answer every version. Only an empty folder is deleted:
// one holding anything is set aside beside itself, with everything in it.
void CheckEngineNamedFolder(const std::string& candidate, const Variant& variant,
                            const std::string& where, bool versionPlace, Findings& findings) {
    const std::string folder = LoaderPath(candidate);
    const std::string inside = folder + "\\" + variant.dllName;
    const bool engineInside = variant.isFile(inside);
    Finding& finding = findings.add(
        Severity::Note, "engine-named-folder", candidate,
        candidate + " (" + where + ") is a folder named like the engine, not the engine file: " +
            "the library passes over this place" +
            (engineInside ? " and the " + inside + " inside it" : std::string()),
        versionPlace ? "remove the folder " + folder + " and put the engine file " +
                           variant.dllName + " in its place"
                     : "remove the folder " + folder);
    finding.cause = Cause::Folder(candidate);
    const std::vector<std::string> names = NamesIn(folder, 2);
    if (versionPlace && engineInside && names.size() == 1) {
        const std::string aside = folder + ".engine";
        finding.candidates.push_back({CheckAction::MoveFile(inside, aside),
                                      CheckAction::DeleteFolder(folder),
                                      CheckAction::MoveFile(aside, folder)});
    }
    if (names.empty() && !engineInside) {
        finding.candidates.push_back({CheckAction::DeleteFolder(folder)});
    } else if (!variant.isFile(SetAsidePath(folder)) && !variant.isFolder(SetAsidePath(folder))) {
        finding.candidates.push_back({CheckAction::MoveFile(folder, SetAsidePath(folder))});
    }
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

// What names a folder where the walk looked, in words and as a cause.
struct Naming {
    std::string subject; // the INI file, or the key as HKLM\...
    std::string named;   // "DLLPath in [ZBRT] of ...", "HKLM\...\18.0 value Path"
    std::string detail;  // what tells it from the other variant's line in the same file
    Cause cause;
    const char* version = nullptr; // a registration: the version it stands for
};

// The registration of `version` names a folder that does not hold its engine: it was installed
// there, or is meant to be. It breaks the calls an engine of that version there would serve;
// removing it only makes sense when the version was uninstalled on purpose.
void StaleRegistration(const PlaceCopy& place, const Naming& naming, Finding& finding) {
    ViewAmendments mended;
    mended.planted.push_back({*place.candidate, naming.version});
    finding.mended = std::move(mended);
    finding.fix = std::string("reinstall ") + naming.version + " into " +
                  LoaderPath(*place.folder) + ", where its registration points";
    CheckAction removal = Unnamed(naming.cause);
    removal.onlyIf = "uninstalled";
    finding.candidates = {{removal}};
}

// The folder the walk joined the DLL name to, at a place that found no file: why not.
void CheckFolder(const PlaceCopy& place, const Variant& variant, const Naming& naming,
                 Findings& findings) {
    // Named as the system resolves it, so that a fix line never shows C:\App\..\engines.
    const std::string folder = LoaderPath(*place.folder);
    const std::string& candidate = *place.candidate;
    const std::string& named = naming.named;
    const bool registration = naming.cause.kind == Cause::Kind::RegistryValue;
    if (place.isFolder()) {
        CheckEngineNamedFolder(candidate, variant, "named by " + named, registration, findings);
        return;
    }
    if (variant.isFile(folder)) {
        Finding& finding = findings.add(
            Severity::Problem, "names-a-file", naming.subject,
            named + " names the file " + folder + ", not a folder: the library looks for " +
                candidate + " and passes over this place",
            "name the folder instead: " + folder.substr(0, folder.rfind('\\')), naming.detail);
        // What is missing is the folder's name: the fix names it, and blame follows the fix.
        finding.candidates = {
            {Renamed(naming.cause, folder.substr(0, folder.rfind('\\')), REG_SZ)}};
        return;
    }
    const bool missing = !variant.isFolder(folder);
    Finding& finding = findings.add(
        Severity::Problem, missing ? "folder-missing" : "no-engine-in-folder", naming.subject,
        named + " names " + folder +
            (missing ? ", which does not exist"
                     : ", which holds no " + std::string(variant.dllName)) +
            ": the library passes over this place",
        missing
            ? "create the folder with the engine in it, or correct " + named
            : std::string("put ") + variant.dllName + " into " + folder + ", or correct " + named,
        naming.detail);
    if (registration) {
        StaleRegistration(place, naming, finding);
        return;
    }
    finding.cause = naming.cause;
    finding.candidates = {{Unnamed(naming.cause)}};
}

// A candidate the walk built but skipped for its length: cut to fit, it would name another file.
void CheckSkippedCandidate(const PlaceCopy& place, const char* dllName, const Naming& naming,
                           Findings& findings) {
    if (place.skip == LocatorSkip::CandidateTooLong) {
        findings
            .add(Severity::Problem, "candidate-too-long", naming.subject,
                 naming.named + " is " + place.value.value_or("") +
                     ": the candidate joined from it and " + dllName +
                     " does not fit 260 bytes, so the library skips this place",
                 "install the engine in a folder with a shorter path", naming.detail)
            .cause = naming.cause;
    }
}

std::optional<Located> CheckDllPath(const PlaceCopy& place, const Variant& variant,
                                    Findings& findings) {
    if (!place.value || !place.source) {
        return std::nullopt; // no DLLPath, or no INI file to read it from
    }
    const std::string& ini = *place.source;
    const std::string section = MakeRuntimeSearchSpec(nullptr, variant.ff).iniSection;
    const std::string& folder = *place.value;
    Naming naming;
    naming.subject = ini;
    naming.named = std::string(kIniKey) + " in [" + section + "] of " + ini;
    naming.detail = section;
    naming.cause = Cause::IniLine(ini, section, kIniKey);
    const std::string& named = naming.named;
    if (place.skip == LocatorSkip::NotPlainRelative) {
        findings
            .add(Severity::Problem, "dllpath-drive-relative", ini,
                 named + " is " + folder +
                     ", which depends on the working folder of a drive other than the host "
                     "INI's: skipped by the library",
                 std::string("write the full path, such as ") + kIniKey + "=C:\\...", naming.detail)
            .cause = naming.cause;
        return std::nullopt;
    }
    if (place.skip != LocatorSkip::None || !place.folder) {
        CheckSkippedCandidate(place, variant.dllName, naming, findings);
        return std::nullopt;
    }
    const DllPathForm form = DllPathFormOf(folder);
    if (form != DllPathForm::Full) {
        // The folder the walk resolved it to, shown as the system names it.
        const std::string resolved = LoaderPath(*place.folder);
        Finding& finding = findings.add(
            Severity::Warning, "relative-dllpath", ini,
            named + " is the relative path " + folder + ": it is resolved against the host INI's " +
                (form == DllPathForm::RootRelative ? "drive" : "folder") + ", giving " + resolved,
            std::string("write the full path: ") + kIniKey + "=" + resolved, naming.detail);
        // About how the line is written, not what it does (answers-every-version says that):
        // blamed, if ever, by what writing it in full changes.
        finding.candidates = {{CheckAction::IniSet(ini, section, kIniKey, resolved)}};
    }
    if (!place.exists) {
        CheckFolder(place, variant, naming, findings);
        return std::nullopt;
    }
    return Located{LoaderPath(*place.candidate), "the folder named by " + named, naming.cause};
}

std::optional<Located> CheckExecutableFolder(const PlaceCopy& place, const Variant& variant,
                                             Findings& findings) {
    if (!place.candidate || place.skip != LocatorSkip::None) {
        return std::nullopt;
    }
    if (place.isFolder()) {
        CheckEngineNamedFolder(*place.candidate, variant, "the host executable's folder", false,
                               findings);
    }
    if (!place.exists) {
        return std::nullopt;
    }
    return Located{LoaderPath(*place.candidate), "the host executable's folder"};
}

// ---- the registry ---------------------------------------------------------------------------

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

// A registration that names its folder through a drive's working folder (%=C:%): the folder it
// means is not known, so it breaks the calls an engine of its version would serve wherever the
// registration led.
void WorkingFolderRegistration(const PlaceCopy& place, const char* dllName, const Naming& naming,
                               Findings& findings) {
    Finding& finding = findings.add(
        Severity::Problem, "path-working-folder-variable", naming.subject,
        naming.named + " is " + place.value.value_or("") +
            " (REG_EXPAND_SZ), which names a %=...% variable: such a variable holds a drive's "
            "working folder, which whoever starts the host chooses, so the library skips this "
            "place",
        "write the folder out in full, or with variables that do not depend on the working "
        "folder");
    finding.noSafeFix = "rtm cannot tell which folder the registration means";
    constexpr char kSupposed[] = "C:\\registered folder";
    ViewAmendments mended;
    mended.registry.push_back(
        {RegistryBits::SixtyFour, naming.cause.key, kPathValue, RegistryText(REG_SZ, kSupposed)});
    mended.planted.push_back({std::string(kSupposed) + "\\" + dllName, naming.version});
    finding.mended = std::move(mended);
}

// Why the walk passed over the registry place of one version, from what it read there.
void CheckRegistryValue(const PlaceCopy& place, const char* dllName, const Naming& naming,
                        Findings& findings) {
    const std::string& shown = naming.subject;
    const std::string& named = naming.named;
    const std::string value = place.value.value_or("");
    switch (place.skip) {
    case LocatorSkip::ValueMissing:
        findings.add(Severity::Problem, "path-value-missing", shown,
                     shown + " exists but has no Path value: the library skips it",
                     "add the value Path naming the engine's folder to " + shown);
        return;
    case LocatorSkip::ValueTooLong:
    case LocatorSkip::ExpansionTooLong:
        findings
            .add(Severity::Problem, "path-too-long", shown,
                 named + " is longer than 259 characters: the library skips it",
                 "install the engine in a folder with a shorter path")
            .cause = naming.cause;
        return;
    case LocatorSkip::EmptyValue:
        findings
            .add(Severity::Problem, "path-empty", shown, named + " is empty: the library skips it",
                 "set Path to the engine's folder")
            .cause = naming.cause;
        return;
    case LocatorSkip::WorkingFolderVariable:
        WorkingFolderRegistration(place, dllName, naming, findings);
        return;
    case LocatorSkip::NotFullyQualified:
        findings
            .add(Severity::Problem, "path-relative", shown,
                 named + " is the relative path " + value +
                     ": skipped by the library, which takes only a full path here",
                 "set Path to the engine's full folder path, such as C:\\...\\" + value)
            .cause = naming.cause;
        return;
    default:
        CheckSkippedCandidate(place, dllName, naming, findings);
        return;
    }
}

std::optional<Located> CheckRegistry(const PlaceCopy& place, const Variant& variant,
                                     const char* version, Findings& findings) {
    if (!place.source || place.skip == LocatorSkip::KeyNameTooLong) {
        return std::nullopt;
    }
    const std::string& key = *place.source;
    if (place.skip == LocatorSkip::KeyMissing) {
        if (const auto only32 = KeyOnlyInThirtyTwoBitView(key, *variant.view)) {
            Check32BitKey(*only32, variant, findings);
        }
        return std::nullopt;
    }
    Naming naming;
    naming.subject = "HKLM\\" + key;
    naming.named = naming.subject + " value Path";
    naming.cause = Cause::RegistryValue(key, kPathValue);
    naming.version = version;
    // Variables in a REG_SZ are used as written: about how the value is stored.
    if (place.value && place.valueType != REG_EXPAND_SZ &&
        place.value->find('%') != std::string::npos) {
        Finding& finding = findings.add(Severity::Problem, "path-not-expanded", naming.subject,
                                        naming.named + " is " + *place.value +
                                            ", stored as REG_SZ: the library uses it as "
                                            "written, without expanding the variables",
                                        "store Path as REG_EXPAND_SZ, or write the folder out in "
                                        "full");
        // The variables are what is missing: blamed by what storing it expanded changes.
        finding.candidates = {
            {CheckAction::RegistrySet(key, kPathValue, REG_EXPAND_SZ, *place.value)}};
        return std::nullopt;
    }
    if (place.skip != LocatorSkip::None || !place.folder) {
        CheckRegistryValue(place, variant.dllName, naming, findings);
        return std::nullopt;
    }
    if (!place.exists) {
        CheckFolder(place, variant, naming, findings);
        return std::nullopt;
    }
    return Located{LoaderPath(*place.candidate), naming.subject};
}

// ---- Program Files, and the variables its places need ----------------------------------------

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
            const std::string key = "HKLM\\" + copy.source.value_or("");
            findings.add(Severity::Warning, "programfilesdir-unset", key,
                         "the registry value ProgramFilesDir is not set: the library skips the "
                         "Program Files folder it names",
                         "set ProgramFilesDir under " + key + " to the Program Files folder");
        }
    }
}

// The version folders' candidates, as the library's walk built them.
void CheckProgramFilesFolders(const VersionSurvey& survey, const Variant& variant,
                              Findings& findings) {
    for (const PlaceCopy* copy : ProgramFilesCandidates(survey)) {
        if (copy->isFolder()) {
            CheckEngineNamedFolder(*copy->candidate, variant,
                                   "the version folder under Program Files", true, findings);
        }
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
    KeepEngine(variant, engine.path, facts.version, finding);
}

void CheckVariant(const CheckedHost& host, Variant& variant, Findings& findings) {
    for (const VersionEntry& entry : VersionTable) {
        variant.surveys.emplace(entry.versionString,
                                SurveyVersion(variant.dllName, entry.versionString, variant.ff,
                                              host.named ? host.executable.c_str() : nullptr,
                                              variant.view));
    }
    // The first two places do not depend on the version: any version's walk shows them.
    const VersionSurvey& any = variant.surveys.begin()->second;
    const PlaceCopy* hostIni = PlaceOf(any, LocatorPlace::HostIni);
    const PlaceCopy* exeFolder = PlaceOf(any, LocatorPlace::ExecutableFolder);
    const std::optional<Located> pinned =
        hostIni != nullptr ? CheckDllPath(*hostIni, variant, findings) : std::nullopt;
    const std::optional<Located> beside =
        exeFolder != nullptr ? CheckExecutableFolder(*exeFolder, variant, findings) : std::nullopt;
    std::vector<std::string> installed;
    for (const VersionEntry& entry : VersionTable) {
        const char* version = entry.versionString;
        const VersionSurvey& survey = variant.surveys.at(version);
        bool found = false;
        // An engine of this very version, where a request for it finds it.
        const auto holds = [version](const EngineFileFacts& facts) {
            return VerdictOf(facts) == EngineFileVerdict::Engine && facts.version == version;
        };
        if (const PlaceCopy* registry = PlaceOf(survey, LocatorPlace::RegistryPath)) {
            if (const std::optional<Located> registered =
                    CheckRegistry(*registry, variant, version, findings)) {
                found = holds(
                    CheckFile(variant, registered->path, version, registered->where, findings));
            }
        }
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
    for (const VariantName& name : kVariants) {
        if (!ffOnly || name.ff) {
            Variant variant{name.dllName, name.ff, &view, {}};
            CheckVariant(host, variant, findings);
        }
    }
}
