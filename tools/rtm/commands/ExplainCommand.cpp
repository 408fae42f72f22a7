// rtm explain: the request answered by the library's own loaders built into rtm, each step
// reported through their observer and printed by the library's formatter, or written as JSON;
// with --no-load the same walk with each load predicted from the files read as data.
#include "commands/ExplainCommand.h"
#include "output/JsonAnswer.h"

#include "check/AnswerCheck.h"
#include "check/InstallationSurvey.h"
#include "check/RegistryView.h"
#include "commands/RequestAndOutcome.h"
#include "output/EngineOutput.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "pe/PeImports.h"
#include "predict/CallPrediction.h"
#include "predict/InstallationView.h"

#include "BCRTESwitch.h"
#include "ProcessModules.h"
#include "RuntimeManagerInternal.h"
#include "UniqueHandle.h"
#include "locator/RuntimeLocator.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
    const bool loaded =
        step.kind == LoadStepKind::LoadedModules || step.kind == LoadStepKind::LoadedFFEngine;
    // A module of the host's process at start-up, as predicted, is named by the walk's step.
    record.found =
        loaded && step.path != nullptr ? std::string(step.path) : ModulePath(step.module);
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
        if (!predicted.workingFolderSearched) {
            text += "; it fails unless the folder the host starts in holds " +
                    predicted.missingDll + " (--cwd FOLDER predicts a host started there)";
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
                      const LoadOutcome& outcome, const OutcomeCheck& check) {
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
    WriteOutcomeCheckMembers(json, check);
    PrintJsonDocument(json.endObject().text());
}

HMODULE RunLoader(const LoadRequest& request, const LoadObserver* observer,
                  const HostExecutable* host, LoadOutcome& outcome, char (&path)[MAX_PATH]) {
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
void PrintWouldLoad(const PickRecord& pick, const LoadOutcome& outcome) {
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
    std::optional<LoadRequest> request = ParseLoadRequest(argc, argv, true, status);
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
    if (!PreloadModules(*request, preloaded)) {
        return 1;
    }
    // Without --host rtm.exe is the host, so the loaders read rtm.ini beside it, as the DLL
    // would; with it, the named program's folder and INI file.
    const std::optional<HostExecutable> view =
        target ? std::optional<HostExecutable>(target->view()) : std::nullopt;
    const HostExecutable* host = view ? &*view : nullptr;
    const std::string hostPath = target ? target->path : ModulePath(GetModuleHandleA(nullptr));

    TraceFormatter formatter(PrintTraceLine, &diversion);
    InstallationView installation;
    installation.setHostProcess(target ? target->file : hostPath, request->workingFolder);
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
    LoadOutcome outcome;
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
        PrintOutcomeCheck(check, pick.has_value());
    }
    diversion.divert();
    const bool answered = outcome.engine != nullptr || (request->noLoad && picked != nullptr);
    return AnswerExitStatus(check.answer, answered);
}
