// rtm load and rtm explain: one request, answered by the DLL's exports or traced through the
// library's own loaders, printed the same way so that the two can be compared.
#include "AnswerCheck.h"
#include "CallPrediction.h"
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "EngineFile.h"
#include "EngineOutput.h"
#include "HostOption.h"
#include "InstallationSurvey.h"
#include "InstallationView.h"
#include "JsonWriter.h"
#include "LibraryVersion.h"
#include "PeImports.h"
#include "RegistryView.h"
#include "SystemText.h"
#include "TextEscape.h"
#include "ToolVersion.h"

#include "BCRTESwitch.h"
#include "RuntimeManager.h"
#include "RuntimeManagerInternal.h"
#include "ProcessModules.h"
#include "RTECompatibilityMap.h"
#include "UniqueHandle.h"
#include "locator/PathRules.h"
#include "locator/RuntimeLocator.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kLibraryName[] = "RuntimeManager.dll";

struct LoadRequest {
    bool exact = false;
    bool ff = false;
    bool json = false;
    bool noLoad = false; // explain only: stop before the load, read the file as data
    const char* dllName = nullptr;
    const char* version = nullptr;
    std::optional<HostTarget> host; // --host, resolved; explain only
    std::vector<const char*> preload;
    std::optional<std::string> versionNote; // the version has no row in the compatibility map
};

// What a loader call left behind, whichever code made it.
struct Outcome {
    HMODULE engine = nullptr;
    std::string path; // the host's path buffer: the engine, or the last file that failed
    std::string engineVersion;
    int32_t error = 0;
    bool switchOn = false;
};

// What rtm says about an outcome besides the outcome itself.
struct OutcomeCheck {
    AnswerReport answer;
    std::optional<std::string> loadFailure; // a failed load, in a user's words
    std::optional<std::string> libraryNote; // the DLL beside rtm.exe is another build
};

// A failed load's message names the file that failed in place of the system's %1.
const char* InsertOf(const Outcome& outcome) {
    return outcome.path.empty() ? nullptr : outcome.path.c_str();
}

// Why the file found did not load: the code in words, what the file itself is, and the
// system's message with the file's path filled in.
std::string LoadFailureText(const Outcome& outcome) {
    const auto code = static_cast<DWORD>(outcome.error);
    const EngineFileVerdict verdict = VerdictOf(InspectEngineFile(outcome.path));
    const bool notADll =
        verdict == EngineFileVerdict::NotPe || verdict == EngineFileVerdict::Not64Bit ||
        verdict == EngineFileVerdict::OtherCpu || verdict == EngineFileVerdict::NotDll;
    const char* words = notADll ? VerdictText(verdict) : LoadErrorWords(code);
    std::string text = outcome.path + ": " + (words != nullptr ? words : "did not load");
    const std::string message = SystemMessage(code, InsertOf(outcome));
    return message.empty() ? text : text + "; the system says: " + message;
}

// `pick`: the library's own report of what it picked, when its loaders ran here.
OutcomeCheck CheckOutcome(const LoadRequest& request, const Outcome& outcome,
                          const std::string& libraryPath, const char* hostExecutable,
                          const PickFacts* pick = nullptr) {
    OutcomeCheck check;
    check.answer = CheckAnswer(
        {request.dllName, request.version, request.exact, request.ff, outcome.switchOn,
         hostExecutable},
        {outcome.engine != nullptr, outcome.path, outcome.engineVersion, outcome.error, pick});
    if (outcome.engine == nullptr && outcome.error != 0 && !outcome.path.empty()) {
        check.loadFailure = LoadFailureText(outcome);
    }
    if (GetFileAttributesA(libraryPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        check.libraryNote = LibraryMismatchNote(libraryPath);
    }
    return check;
}

// `warningShown`: the library's formatter printed the warning already, at the pick.
void PrintCheck(const OutcomeCheck& check, bool warningShown = false) {
    if (check.loadFailure) {
        std::printf("meaning: %s\n", Escaped(*check.loadFailure).c_str());
    }
    AnswerReport report = check.answer;
    if (warningShown) {
        report.warning.reset();
    }
    PrintAnswerReport(report);
    if (check.libraryNote) {
        std::printf("note: %s\n", Escaped(*check.libraryNote).c_str());
    }
}

void WriteCheckMembers(JsonWriter& json, const OutcomeCheck& check) {
    json.key("meaning").stringOrNull(check.loadFailure ? check.loadFailure->c_str() : nullptr);
    WriteAnswerMembers(json, check.answer);
    json.key("libraryNote").stringOrNull(check.libraryNote ? check.libraryNote->c_str() : nullptr);
}

// "16.0 to 21.0", from the library's table.
std::string KnownVersions() {
    constexpr std::size_t count = std::size(VersionTable);
    return std::string(VersionTable[0].versionString) + " to " +
           VersionTable[count - 1].versionString;
}

// The library loads any version its search does not refuse, one without a row in its map
// exactly as written; a note says so, so that a typing error still shows.
std::optional<std::string> VersionNote(const char* version) {
    if (FindCompatibilityRow(VersionStringToCode(version)) != nullptr) {
        return std::nullopt;
    }
    return "\"" + std::string(version) + "\" is looked up exactly as written; the library knows " +
           KnownVersions();
}

std::optional<LoadRequest> ParseRequest(int argc, char** argv, bool takesHost, int& status) {
    const std::initializer_list<OptionSpec> loadOptions = {
        {"--exact"}, {"--ff"}, {"--json"}, {"--preload", true}};
    const std::initializer_list<OptionSpec> explainOptions = {
        {"--exact"}, {"--ff"}, {"--json"}, {"--preload", true}, {"--host", true}, {"--no-load"}};
    CommandLine line(argc, argv, takesHost ? explainOptions : loadOptions, {"DLLNAME", "VERSION"},
                     2);
    if (!line.error().empty()) {
        status = UsageError(argv[0], line.error());
        return std::nullopt;
    }
    LoadRequest request;
    request.exact = line.has("--exact");
    request.ff = line.has("--ff");
    request.json = line.has("--json");
    request.dllName = line.positional(0);
    request.version = line.positional(1);
    request.preload = line.values("--preload");
    request.noLoad = line.has("--no-load");
    // The library's own test of a version it joins into paths.
    if (!IsSinglePathComponent(request.version)) {
        status = UsageError(argv[0], "VERSION " + std::string(request.version) +
                                         " is refused by the library's search: it must be one "
                                         "folder name (no \\, / or :, not .., not ending in a "
                                         "dot or a space)");
        return std::nullopt;
    }
    request.versionNote = VersionNote(request.version);
    if (request.noLoad && !request.preload.empty()) {
        status = UsageError(argv[0], "--no-load runs no engine code, --preload loads a DLL and "
                                     "runs its code: give one of them");
        return std::nullopt;
    }
    if (const int refused = ReadHostOption(line, argv[0], request.host); refused != 0) {
        status = refused;
        return std::nullopt;
    }
    return request;
}

// Loads the DLLs named with --preload, as a host that already holds those engines would have.
bool Preload(const LoadRequest& request, std::vector<unique_hmodule>& modules) {
    for (const char* path : request.preload) {
        modules.emplace_back(LoadLibraryA(FullPath(path).c_str()));
        if (!modules.back()) {
            const DWORD error = GetLastError();
            std::fprintf(stderr, "rtm: cannot preload %s: error %s\n", Escaped(path).c_str(),
                         Escaped(ErrorText(error, path)).c_str());
            return false;
        }
    }
    return true;
}

void WriteOutcomeMembers(JsonWriter& json, const Outcome& outcome) {
    json.key("loaded").boolean(outcome.engine != nullptr);
    json.key("path").stringOrNull(outcome.path.empty() ? nullptr : outcome.path.c_str());
    json.key("engineVersion")
        .stringOrNull(outcome.engine != nullptr || !outcome.engineVersion.empty()
                          ? outcome.engineVersion.c_str()
                          : nullptr);
    json.key("error").number(outcome.error);
    json.key("message").string(SystemMessage(static_cast<DWORD>(outcome.error), InsertOf(outcome)));
    json.key("switch").boolean(outcome.switchOn);
}

void WriteRequestMembers(JsonWriter& json, const char* command, const LoadRequest& request) {
    WriteDocumentHead(json, command, RtmVersion());
    json.key("dll").string(request.dllName);
    json.key("version").string(request.version);
    json.key("versionNote")
        .stringOrNull(request.versionNote ? request.versionNote->c_str() : nullptr);
    json.key("exact").boolean(request.exact);
    json.key("ff").boolean(request.ff);
}

// The formatter's lines are rtm's own output, also while the engines' output is diverted.
void PrintLine(const char* line, void* context) {
    static_cast<EngineOutputDiversion*>(context)->writeLine(Escaped(line).c_str());
}

void PrintOutcome(TraceFormatter& formatter, const Outcome& outcome) {
    formatter.outcome(TraceOutcome{outcome.engine, outcome.path.c_str(),
                                   outcome.engineVersion.c_str(), outcome.error, outcome.switchOn});
}

int ExitStatus(const Outcome& outcome, const OutcomeCheck& check) {
    return AnswerExitStatus(check.answer, outcome.engine != nullptr);
}

// The DLL beside rtm.exe, which rtm load calls by its full path.
std::string LibraryPath() {
    return ExecutableFolder() + "\\" + kLibraryName;
}

// ---- rtm load ----------------------------------------------------------------------------

using LoaderFn = decltype(&LoadExactRTE);
using VersionFn = decltype(&GetZBVersion);
using SwitchFn = decltype(&IsBackwardCompatibleLoadEnabled);

} // namespace

int RunLoadCommand(int argc, char** argv) {
    int status = 2;
    std::optional<LoadRequest> request = ParseRequest(argc, argv, false, status);
    if (!request) {
        return status;
    }
    // Declared first, so that it still diverts while the modules below are freed.
    EngineOutputDiversion diversion;
    std::vector<unique_hmodule> preloaded;
    if (!Preload(*request, preloaded)) {
        return 1;
    }
    // The DLL beside rtm.exe by its full path, so that no other copy on the search path answers.
    const std::string libraryPath = LibraryPath();
    if (GetFileAttributesA(libraryPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr,
                     "rtm load: there is no %s beside rtm.exe (%s): rtm load asks that DLL, "
                     "as a host does; rtm explain runs the library's code built into rtm.exe and "
                     "needs none\n",
                     kLibraryName, libraryPath.c_str());
        return 1;
    }
    const unique_hmodule library(LoadLibraryA(libraryPath.c_str()));
    if (!library) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "rtm load: cannot load %s: error %s\n", libraryPath.c_str(),
                     ErrorText(error, libraryPath.c_str()).c_str());
        return 1;
    }
    const auto loader = ExportedFunction<LoaderFn>(
        library.get(), request->exact ? "LoadExactRTE" : "LoadLatestCompatibleRTE");
    const auto version = ExportedFunction<VersionFn>(library.get(), "GetZBVersion");
    const auto switchState =
        ExportedFunction<SwitchFn>(library.get(), "IsBackwardCompatibleLoadEnabled");
    if (loader == nullptr || version == nullptr || switchState == nullptr) {
        std::fprintf(stderr, "rtm load: %s lacks the loader exports\n", libraryPath.c_str());
        return 1;
    }

    Outcome outcome;
    char path[MAX_PATH] = "";
    const unique_hmodule engine(
        loader(&outcome.error, request->dllName, request->version, path, request->ff ? 1 : 0));
    outcome.engine = engine.get();
    outcome.path = path;
    outcome.engineVersion = outcome.engine != nullptr ? version(outcome.engine) : "";
    outcome.switchOn = switchState() != 0;
    const OutcomeCheck check = CheckOutcome(*request, outcome, libraryPath, nullptr);

    diversion.restore();
    if (request->json) {
        JsonWriter json;
        json.beginObject();
        WriteRequestMembers(json, "load", *request);
        WriteOutcomeMembers(json, outcome);
        WriteCheckMembers(json, check);
        std::printf("%s\n", json.endObject().text().c_str());
    } else {
        TraceFormatter formatter(PrintLine, &diversion);
        if (request->versionNote) {
            formatter.text("note: " + *request->versionNote);
        }
        PrintOutcome(formatter, outcome);
        PrintCheck(check);
    }
    diversion.divert();
    return ExitStatus(outcome, check);
}

// ---- rtm explain -------------------------------------------------------------------------

namespace {

// The library's report of its pick, copied out of the call.
struct PickRecord {
    std::string path;
    std::optional<std::string> reported;
    std::string requested;
    bool walk = false;
    PickSource source = PickSource::Unknown;
    std::optional<std::string> placeName;
    LocatorPlace place = LocatorPlace::HostIni;
    bool readAsData = false;

    PickFacts facts() const {
        return PickFacts{path.c_str(),
                         reported ? reported->c_str() : nullptr,
                         requested.c_str(),
                         walk,
                         source,
                         placeName ? placeName->c_str() : nullptr,
                         place,
                         readAsData};
    }
};

PickRecord PickRecordOf(const PickFacts& pick) {
    PickRecord record;
    record.path = pick.path != nullptr ? pick.path : "";
    if (pick.reported != nullptr) {
        record.reported = pick.reported;
    }
    record.requested = pick.requested != nullptr ? pick.requested : "";
    record.walk = pick.walk;
    record.source = pick.source;
    if (pick.placeName != nullptr) {
        record.placeName = pick.placeName;
    }
    record.place = pick.place;
    record.readAsData = pick.readAsData;
    return record;
}

struct StepRecord {
    LoadStepKind kind = LoadStepKind::TryVersion;
    std::string version;
    std::string dllName;
    std::string found; // the module's path when the step found one
    int32_t error = 0;
    std::optional<std::string> path;
    std::string reason;                        // ExactOnly: "ff" or "switch-off"
    std::vector<PlaceCopy> places;             // Disk: every place the search looked at
    std::optional<ThirtyTwoBitKey> registry32; // Disk: the version's key seen only in that view
    std::optional<PickRecord> pick;            // Picked
};

// What the lazy initialisation read before the choice.
struct SettingRecord {
    bool read = false; // false: the switch was already set
    std::string file;
    int32_t result = 0; // the INI reader's
    std::string value;
    bool offWord = false;
};

struct Trace {
    SettingRecord setting;
    std::vector<StepRecord> steps;
    std::vector<PlaceCopy> places;             // of the disk search under way
    std::optional<ThirtyTwoBitKey> registry32; // of the disk search under way
    bool incomplete = false;                   // memory ran out while recording

    const PickRecord* pick() const {
        for (const StepRecord& step : steps) {
            if (step.pick) {
                return &*step.pick;
            }
        }
        return nullptr;
    }
};

// What the library's loaders report, recorded, printed through the library's own formatter
// (unless --json), and completed with what only rtm reads: the 32-bit registry view and, with
// --no-load, the file that would be loaded read as data.
struct Explainer {
    const LoadRequest& request;
    TraceFormatter* formatter; // null with --json
    Trace trace;
    std::string diskVersion;          // of the disk search under way
    InstallationView* view = nullptr; // --no-load: the loads are predicted through it
};

std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

std::optional<std::string> OptionalText(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

void PrintNote(Explainer& explainer, const std::string& text) {
    if (explainer.formatter != nullptr) {
        explainer.formatter->text(text);
    }
}

// A registry place whose key is missing: is it there for a 32-bit installer only?
void NoteThirtyTwoBitKey(Explainer& explainer, const LocatorStep& step) {
    if (step.place != LocatorPlace::RegistryPath || step.skip != LocatorSkip::KeyMissing) {
        return;
    }
    explainer.trace.registry32 =
        KeyOnlyInThirtyTwoBitView(explainer.diskVersion.c_str(), explainer.request.ff);
    if (explainer.trace.registry32) {
        PrintNote(explainer, "      note: " + ThirtyTwoBitKeyText(*explainer.trace.registry32));
        PrintNote(explainer, "      to fix: " + ThirtyTwoBitKeyFix(*explainer.trace.registry32));
    }
}

// The observers run inside the library's noexcept loaders: nothing may escape them.
void ExplainPlace(const LocatorStep& step, void* context) {
    auto& explainer = *static_cast<Explainer*>(context);
    if (explainer.formatter != nullptr) {
        explainer.formatter->place(step);
    }
    try {
        explainer.trace.places.push_back(PlaceCopyOf(step));
        NoteThirtyTwoBitKey(explainer, step);
    } catch (...) {
        explainer.trace.incomplete = true;
    }
}

void RecordSetting(const LoadStep& step, Trace& trace) {
    trace.setting.read = step.path != nullptr;
    trace.setting.file = TextOf(step.path);
    trace.setting.result = step.error;
    trace.setting.value = TextOf(step.value);
    trace.setting.offWord = step.offWord;
}

void RecordStep(const LoadStep& step, Trace& trace) {
    if (step.kind == LoadStepKind::Setting) {
        RecordSetting(step, trace);
        return;
    }
    if (step.kind == LoadStepKind::DiskSearch) {
        return; // its places arrive before the Disk step that ends the search
    }
    StepRecord record;
    record.kind = step.kind;
    record.version = TextOf(step.version);
    record.dllName = TextOf(step.dllName);
    record.found = ModulePath(step.module);
    record.error = step.error;
    record.path = OptionalText(step.path);
    record.reason = TextOf(step.value);
    if (step.kind == LoadStepKind::Disk) {
        record.places = std::move(trace.places);
        trace.places.clear();
        record.registry32 = std::move(trace.registry32);
        trace.registry32.reset();
    }
    if (step.pick != nullptr) {
        record.pick = PickRecordOf(*step.pick);
    }
    trace.steps.push_back(std::move(record));
}

// With --no-load the engine picked is a prediction: its version is the one the file holds, or
// not known when the file's pointer is null (the engine may set it when loaded).
PickRecord PredictedPick(const PickFacts& pick, const LoadPrediction& predicted) {
    PickRecord record = PickRecordOf(pick);
    record.readAsData = true;
    if (predicted.versionState == VersionState::NotKnown) {
        record.reported.reset();
    } else {
        record.reported =
            predicted.versionState == VersionState::Text ? predicted.version : std::string();
    }
    return record;
}

// What the prediction of a failed load found, in a user's words; empty when it says no more
// than the error code.
std::string PredictedFailure(const LoadPrediction& predicted) {
    if (predicted.error == kLoadModuleMissing) {
        std::string text = "it imports " + predicted.missingDll + " (through " +
                           predicted.importedBy +
                           "), which is in none of the places the loader "
                           "looks";
        if (!predicted.workingFolderOnly.empty()) {
            text += "; only rtm's working folder holds it (" + predicted.workingFolderOnly.front() +
                    "): the host gets it only when started there";
        }
        return text;
    }
    if (predicted.error == kLoadProcedureMissing) {
        return "it imports " + predicted.missingFunction + " from " + predicted.missingDll +
               ", which does not export it";
    }
    if (predicted.error == kLoadBadImage) {
        return predicted.badImage + " is no x86-64 image";
    }
    return std::string();
}

constexpr char kNotKnownText[] = "holds no version text in the file; it may set one when loaded: "
                                 "run `rtm explain` without `--no-load` to see";

// A predicted load, shown as what would happen: the file is named, nothing of it runs.
void ExplainPredictedDisk(Explainer& explainer, const LoadStep& step) {
    LoadStep shown = step;
    shown.module = nullptr; // a token, no module: "would load", as nothing was loaded
    RecordStep(shown, explainer.trace);
    if (explainer.formatter != nullptr) {
        explainer.formatter->step(shown);
        if (step.error != 0 && step.path != nullptr &&
            step.error != static_cast<int32_t>(ERROR_DLL_NOT_FOUND)) {
            const std::string why = PredictedFailure(explainer.view->predictLoad(step.path));
            if (!why.empty()) {
                explainer.formatter->text("  -> predicted from the files read as data: " + why);
            }
        }
    }
}

void ExplainPredictedPick(Explainer& explainer, const LoadStep& step,
                          const InstallationView::PredictedModule& module) {
    const PickRecord record = PredictedPick(*step.pick, module.prediction);
    const PickFacts facts = record.facts();
    LoadStep read = step;
    read.module = nullptr;
    read.pick = &facts;
    RecordStep(read, explainer.trace);
    if (explainer.formatter != nullptr) {
        explainer.formatter->step(read);
        if (!record.reported) {
            explainer.formatter->text("  -> " + module.path + " " + kNotKnownText);
        }
    }
}

void ExplainStep(const LoadStep& step, void* context) {
    auto& explainer = *static_cast<Explainer*>(context);
    try {
        if (step.kind == LoadStepKind::DiskSearch) {
            explainer.diskVersion = TextOf(step.version);
        }
        if (explainer.view != nullptr && step.kind == LoadStepKind::Disk) {
            ExplainPredictedDisk(explainer, step);
            return;
        }
        const InstallationView::PredictedModule* predicted =
            explainer.view != nullptr ? explainer.view->prediction(step.module) : nullptr;
        if (step.kind == LoadStepKind::Picked && step.pick != nullptr && predicted != nullptr) {
            ExplainPredictedPick(explainer, step, *predicted);
            return;
        }
        RecordStep(step, explainer.trace);
    } catch (...) {
        explainer.trace.incomplete = true;
    }
    if (explainer.formatter != nullptr) {
        explainer.formatter->step(step);
    }
}

struct StepKindName {
    LoadStepKind kind;
    const char* name;
    int number; // of the place in the search order, 0 for none
};

constexpr StepKindName kStepKindNames[] = {
    {LoadStepKind::Setting, "setting", 0},
    {LoadStepKind::ExactOnly, "exact-only", 0},
    {LoadStepKind::TryVersion, "try-version", 0},
    {LoadStepKind::HostExecutable, "host-executable", 1},
    {LoadStepKind::LoadedModules, "loaded-modules", 2},
    {LoadStepKind::LoadedFFEngine, "loaded-modules", 3},
    {LoadStepKind::DiskSearch, "disk-search", 0},
    {LoadStepKind::Disk, "disk", 0},
    {LoadStepKind::Fallback, "fallback", 0},
    {LoadStepKind::Picked, "pick", 0},
};

const StepKindName& EntryOf(LoadStepKind kind) {
    for (const StepKindName& entry : kStepKindNames) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kStepKindNames[0];
}

constexpr const char* kPickSourceNames[] = {nullptr, "host-executable", "loaded-modules", "disk"};

constexpr const char* kPickVerdictNames[] = {"asked", "wrong-version", "not-an-engine", "unknown"};

void WritePlaces(JsonWriter& json, const std::vector<PlaceCopy>& places) {
    json.key("places").beginArray();
    for (const PlaceCopy& place : places) {
        json.beginObject();
        json.key("place").string(place.name);
        json.key("number").number(place.number);
        json.key("skip").stringOrNull(
            place.skip == LocatorSkip::None ? nullptr : LocatorSkipName(place.skip));
        json.key("candidate").stringOrNull(place.candidate ? place.candidate->c_str() : nullptr);
        json.key("lookedAt").stringOrNull(place.lookedAt ? place.lookedAt->c_str() : nullptr);
        json.key("exists").boolean(place.exists);
        json.endObject();
    }
    json.endArray();
}

void WritePick(JsonWriter& json, const PickRecord& pick) {
    json.key("path").string(pick.path);
    json.key("reported").stringOrNull(pick.reported ? pick.reported->c_str() : nullptr);
    json.key("readAsData").boolean(pick.readAsData);
    json.key("source").stringOrNull(kPickSourceNames[static_cast<int>(pick.source)]);
    json.key("place").stringOrNull(pick.placeName ? pick.placeName->c_str() : nullptr);
    json.key("verdict").string(kPickVerdictNames[static_cast<int>(JudgePick(pick.facts()))]);
}

void WriteStep(JsonWriter& json, const StepRecord& step) {
    const StepKindName& entry = EntryOf(step.kind);
    json.beginObject();
    json.key("step").string(entry.name);
    json.key("version").string(step.version);
    switch (step.kind) {
    case LoadStepKind::ExactOnly:
        json.key("reason").string(step.reason);
        break;
    case LoadStepKind::HostExecutable:
        json.key("number").number(entry.number);
        json.key("found").stringOrNull(step.found.empty() ? nullptr : step.found.c_str());
        break;
    case LoadStepKind::LoadedModules:
    case LoadStepKind::LoadedFFEngine:
        json.key("number").number(entry.number);
        json.key("dll").string(step.dllName);
        json.key("found").stringOrNull(step.found.empty() ? nullptr : step.found.c_str());
        break;
    case LoadStepKind::Disk:
        WritePlaces(json, step.places);
        WriteThirtyTwoBitKey(json, step.registry32);
        json.key("error").number(step.error);
        json.key("path").stringOrNull(step.path ? step.path->c_str() : nullptr);
        break;
    case LoadStepKind::Picked:
        if (step.pick) {
            WritePick(json, *step.pick);
        }
        break;
    case LoadStepKind::Setting:
    case LoadStepKind::DiskSearch:
    case LoadStepKind::TryVersion:
    case LoadStepKind::Fallback:
        break;
    }
    json.endObject();
}

void WriteSetting(JsonWriter& json, const SettingRecord& setting) {
    json.key("setting").beginObject();
    json.key("file").stringOrNull(setting.read ? setting.file.c_str() : nullptr);
    json.key("result").number(setting.result);
    json.key("resultText").stringOrNull(setting.read ? IniResultWords(setting.result) : nullptr);
    json.key("value").stringOrNull(setting.value.empty() ? nullptr : setting.value.c_str());
    json.key("offWord").boolean(setting.offWord);
    json.endObject();
}

void WriteExplanation(const LoadRequest& request, const std::string& hostPath, const Trace& trace,
                      const Outcome& outcome, const OutcomeCheck& check) {
    JsonWriter json;
    json.beginObject();
    WriteRequestMembers(json, "explain", request);
    json.key("host").string(hostPath);
    json.key("described").boolean(request.host.has_value());
    json.key("noLoad").boolean(request.noLoad);
    WriteSetting(json, trace.setting);
    json.key("steps").beginArray();
    for (const StepRecord& step : trace.steps) {
        WriteStep(json, step);
    }
    json.endArray();
    json.key("complete").boolean(!trace.incomplete);
    WriteOutcomeMembers(json, outcome);
    const PickRecord* pick = trace.pick();
    json.key("wouldLoad")
        .stringOrNull(request.noLoad && pick != nullptr ? pick->path.c_str() : nullptr);
    WriteCheckMembers(json, check);
    std::printf("%s\n", json.endObject().text().c_str());
}

HMODULE RunLoader(const LoadRequest& request, const LoadObserver* observer,
                  const HostExecutable* host, Outcome& outcome, char (&path)[MAX_PATH]) {
    LoadCall call{&outcome.error, request.dllName, request.version, path, request.ff ? 1 : 0};
    call.observer = observer;
    call.host = host;
    return request.exact ? LoadExactRuntime(call) : LoadLatestCompatibleRuntime(call);
}

// --no-load: the library's walk over the installation as it is, each load predicted from the
// files read as data, with the switch as the host reads it (the process's is left alone).
CallPrediction PredictRequest(const LoadRequest& request, const LoadObserver& observer,
                              const HostExecutable* host, const std::string& hostPath,
                              InstallationView& view) {
    const std::string settingFile = GetHostIniPath(hostPath.c_str());
    const IniReading reading = view.setting(settingFile);
    SettingSource source;
    source.read = true;
    source.file = settingFile;
    source.result = reading.result;
    source.value = reading.value;
    source.off = !SettingValueIsOn(reading.value);
    PredictionInputs inputs;
    inputs.host = host;
    inputs.switchOn = !source.off;
    inputs.setting = &source;
    inputs.observer = &observer;
    const HostCall call{"", request.exact, request.dllName, request.version, request.ff};
    return PredictCall(call, inputs, view);
}

// With --no-load nothing was loaded: the file that would be, and its version read as data.
void PrintWouldLoad(const PickRecord& pick, const Outcome& outcome) {
    std::printf("engine:  none loaded (--no-load); the library would load %s\n",
                Escaped(pick.path).c_str());
    std::printf("version: %s\n",
                pick.reported
                    ? (pick.reported->empty()
                           ? "(none, read from the file)"
                           : (Escaped(*pick.reported) + " (read from the file)").c_str())
                    : (std::string("(not known: the file ") + kNotKnownText + ")").c_str());
    std::printf("switch:  %s\n", outcome.switchOn ? "on" : "off");
}

} // namespace

int RunExplainCommand(int argc, char** argv) {
    int status = 2;
    std::optional<LoadRequest> request = ParseRequest(argc, argv, true, status);
    if (!request) {
        return status;
    }
    std::optional<HostTarget>& target = request->host;
    // The loaders read the version variable of every loaded module whose path holds the DLL
    // name; the mapped image is not relocated, so it must not be one of them.
    if (target && target->image && target->path.find(request->dllName) != std::string::npos) {
        target->image.reset();
        target->imageNote = std::string("its path holds ") + request->dllName +
                            ", so its image is not mapped into rtm and it is not taken as an "
                            "engine itself";
    }
    // Declared before the modules below, so that it still diverts while they are freed.
    EngineOutputDiversion diversion;
    std::vector<unique_hmodule> preloaded;
    if (!Preload(*request, preloaded)) {
        return 1;
    }
    // Without --host rtm.exe is the host, so the loaders read rtm.ini beside it, as the DLL
    // would; with it, the named program's folder and INI file.
    const std::optional<HostExecutable> view =
        target ? std::optional<HostExecutable>(target->view()) : std::nullopt;
    const HostExecutable* host = view ? &*view : nullptr;
    const std::string hostPath = target ? target->path : ModulePath(GetModuleHandleA(nullptr));

    TraceFormatter formatter(PrintLine, &diversion);
    InstallationView installation;
    installation.setHostLoaded(ExecutableImports(hostPath));
    Explainer explainer{*request, request->json ? nullptr : &formatter, Trace{}, std::string(),
                        request->noLoad ? &installation : nullptr};
    const LocatorObserver places{ExplainPlace, &explainer};
    const LoadObserver observer{ExplainStep, &places, &explainer};
    if (!request->json) {
        formatter.call(request->exact, request->dllName, request->version, request->ff ? 1 : 0);
        formatter.host(hostPath.c_str(), target.has_value());
        if (request->versionNote) {
            formatter.text("  note: " + *request->versionNote);
        }
        if (target && !target->imageNote.empty()) {
            formatter.text("  note: " + target->imageNote);
        }
    }
    Outcome outcome;
    unique_hmodule engine;
    if (request->noLoad) {
        const CallPrediction predicted =
            PredictRequest(*request, observer, host, hostPath, installation);
        outcome.error = predicted.error.value_or(0);
        outcome.path = predicted.path;
        outcome.switchOn = !explainer.trace.setting.offWord;
    } else {
        char path[MAX_PATH] = "";
        engine.reset(RunLoader(*request, &observer, host, outcome, path));
        outcome.path = path;
        outcome.switchOn = gBackwardCompatibleLoadEnabled;
    }
    outcome.engine = engine.get();
    // A described host's image is not relocated: its version is the one read from its file.
    const bool hostTaken =
        target && outcome.engine != nullptr && outcome.engine == target->image.get();
    const char* engineVersion =
        hostTaken ? target->engineVersion.c_str() : EngineVersionOf(outcome.engine);
    outcome.engineVersion = engineVersion != nullptr ? engineVersion : "";
    const PickRecord* picked = explainer.trace.pick();
    if (request->noLoad && picked != nullptr && picked->reported) {
        outcome.engineVersion = *picked->reported;
    }
    const std::optional<PickFacts> pick =
        picked != nullptr ? std::optional<PickFacts>(picked->facts()) : std::nullopt;
    const OutcomeCheck check =
        CheckOutcome(*request, outcome, LibraryPath(), target ? target->path.c_str() : nullptr,
                     pick ? &*pick : nullptr);

    diversion.restore();
    if (request->json) {
        WriteExplanation(*request, hostPath, explainer.trace, outcome, check);
    } else {
        if (request->noLoad && picked != nullptr) {
            PrintWouldLoad(*picked, outcome);
        } else {
            PrintOutcome(formatter, outcome);
        }
        PrintCheck(check, pick.has_value());
    }
    diversion.divert();
    const bool answered = outcome.engine != nullptr || (request->noLoad && picked != nullptr);
    return AnswerExitStatus(check.answer, answered);
}
