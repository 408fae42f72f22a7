// Runs the library's loaders for one call over a view, with an observer that records each file
// the walk loaded (as predicted) and where the engine came from, then reads the call's result as
// the host would find it.
#include "predict/CallPrediction.h"

#include "check/CheckFindings.h"

#include "RTECompatibilityMap.h"
#include "UniqueHandle.h"

#include <climits>

namespace {

constexpr char kPlainEngine[] = "zbrt.dll";
constexpr char kFFEngine[] = "zbffrt.dll";
// *outError before the call: a value no step of the walk writes.
constexpr int32_t kUnwritten = INT32_MIN;

struct Recorder {
    InstallationView& view;
    const LoadObserver* forward;
    CallPrediction& prediction;
    bool failed = false;  // memory ran out while recording
    bool walkRan = false; // the newest-compatible walk tried a version
};

void RecordLoad(Recorder& recorder, const LoadStep& step) {
    if (step.kind != LoadStepKind::Disk || step.path == nullptr ||
        step.error == static_cast<int32_t>(ERROR_DLL_NOT_FOUND)) {
        return;
    }
    FileLoad load;
    load.path = NormalisedPath(step.path);
    if (const InstallationView::PredictedModule* module = recorder.view.prediction(step.module)) {
        load.prediction = module->prediction;
    } else {
        load.prediction = recorder.view.predictLoad(step.path);
    }
    recorder.prediction.loads.push_back(std::move(load));
}

// Runs inside the library's noexcept loaders: nothing may escape.
void RecordStep(const LoadStep& step, void* context) {
    auto& recorder = *static_cast<Recorder*>(context);
    try {
        RecordLoad(recorder, step);
        recorder.walkRan = recorder.walkRan || step.kind == LoadStepKind::TryVersion;
        if (step.kind == LoadStepKind::Picked && step.pick != nullptr) {
            recorder.prediction.source = step.pick->source;
            recorder.prediction.place = step.pick->placeName != nullptr ? step.pick->placeName : "";
        }
    } catch (...) {
        recorder.failed = true;
    }
    if (recorder.forward != nullptr && recorder.forward->onStep != nullptr) {
        recorder.forward->onStep(step, recorder.forward->context);
    }
}

// The engine the host got, as GetZBVersion would report it.
void ReadEngine(HMODULE module, const PredictionInputs& inputs, const InstallationView& view,
                CallPrediction& prediction) {
    if (module == nullptr) {
        return;
    }
    const HostExecutable* host = inputs.host;
    if (const InstallationView::PredictedModule* predicted = view.prediction(module)) {
        prediction.engine = NormalisedPath(predicted->path);
        const LoadPrediction& load = predicted->prediction;
        if (load.versionState == VersionState::NotKnown) {
            prediction.versionNotKnown = true;
        } else {
            prediction.engineVersion =
                load.versionState == VersionState::Text ? load.version : std::string();
        }
        return;
    }
    // A module of this process (the described host's image, or rtm.exe itself), with the
    // reference the walk took on it.
    const unique_hmodule held(module);
    const bool image = host != nullptr && host->described && module == host->module;
    prediction.engine = image ? std::string(host->path) : prediction.path;
    const char* version = image ? host->engineVersion : EngineVersionOf(module);
    prediction.engineVersion = version != nullptr ? version : "";
}

HostCall MakeCall(const char* kind, bool exact, const char* dll, const char* version, bool ff) {
    return HostCall{std::string(kind) + ":" + version, exact, dll, version, ff};
}

// The call accepts the version it asked for and, when the library ran its newest-compatible walk
// for it (which it alone decides: it reported trying a version), any version of the map's row.
bool Accepts(const HostCall& call, bool walkRan, const std::string& engineVersion) {
    if (engineVersion == call.version) {
        return true;
    }
    const CompatibilityEntry* row = FindCompatibilityRow(VersionStringToCode(call.version.c_str()));
    for (uint32_t i = 0; walkRan && row != nullptr && i < row->compatibleCount; ++i) {
        if (engineVersion == VersionCodeToString(row->compatibleCodes[i])) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<HostCall> HostCalls() {
    std::vector<HostCall> calls;
    for (const VersionEntry& entry : VersionTable) {
        const char* version = entry.versionString;
        calls.push_back(MakeCall("exact", true, kPlainEngine, version, false));
        calls.push_back(MakeCall("exact-ff", true, kFFEngine, version, true));
        calls.push_back(MakeCall("latest", false, kPlainEngine, version, false));
    }
    return calls;
}

std::optional<HostCall> HostCallOf(const std::string& id) {
    const std::vector<HostCall> calls = HostCalls();
    for (const HostCall& call : calls) {
        if (call.id == id) {
            return call;
        }
    }
    return std::nullopt;
}

const FileLoad* CallPrediction::failedLoad() const {
    return !engine && !loads.empty() && loads.back().prediction.error != 0 ? &loads.back()
                                                                           : nullptr;
}

namespace {

CallPrediction PredictOnce(const HostCall& call, const PredictionInputs& inputs,
                           InstallationView& view) {
    CallPrediction prediction;
    prediction.call = call;
    view.forgetTokens();
    Recorder recorder{view, inputs.observer, prediction, false, false};
    const LocatorObserver* places = inputs.observer != nullptr ? inputs.observer->locator : nullptr;
    const LoadObserver observer{RecordStep, places, &recorder};
    const SwitchInput input{inputs.switchOn, inputs.setting};
    int32_t error = kUnwritten;
    char path[MAX_PATH] = "";
    LoadCall loadCall{&error, call.dll.c_str(), call.version.c_str(), path, call.ff ? 1 : 0};
    loadCall.observer = &observer;
    loadCall.host = inputs.host;
    loadCall.system = &view;
    loadCall.switchInput = &input;
    HMODULE module =
        call.exact ? LoadExactRuntime(loadCall) : LoadLatestCompatibleRuntime(loadCall);
    prediction.path = path;
    if (error != kUnwritten) {
        prediction.error = error;
    }
    ReadEngine(module, inputs, view, prediction);
    if (prediction.engine && !prediction.versionNotKnown) {
        prediction.ok = Accepts(call, recorder.walkRan, *prediction.engineVersion);
    } else if (!prediction.engine) {
        prediction.ok = false;
    }
    view.forgetTokens();
    return prediction;
}

CallEnd EndOf(std::string condition, const CallPrediction& prediction) {
    return CallEnd{std::move(condition), prediction.engine, prediction.engineVersion,
                   prediction.error,     prediction.path,   prediction.ok};
}

// The DLLs the call's loads found through one kind of place.
std::vector<std::string> FoundThrough(const CallPrediction& prediction,
                                      std::vector<std::string> LoadPrediction::*place) {
    std::vector<std::string> files;
    for (const FileLoad& load : prediction.loads) {
        const std::vector<std::string>& found = load.prediction.*place;
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::string Listed(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        text += (text.empty() ? "" : ", ") + file;
    }
    return text;
}

// What rtm cannot know of the host, and what the call is predicted again without.
struct Unknowable {
    const char* dependsOn;
    std::vector<std::string> LoadPrediction::*place;
    InstallationView::PathFolders without;
    const char* found;    // "... finds FILES" + found
    const char* notFound; // "... does not find FILES" with notFound
};

constexpr Unknowable kUnknowables[] = {
    {kDependsOnWorkingFolder, &LoadPrediction::throughRtmsWorkingFolder,
     InstallationView::PathFolders::FullyQualified,
     "the host starts in rtm's working folder, whose relative PATH folders find ",
     "the host's working folder does not hold "},
    {kDependsOnPath, &LoadPrediction::throughPath, InstallationView::PathFolders::None,
     "the host's PATH finds ", "the host's PATH does not find "},
};

// A call whose engine's dependencies were found only where the host may not look as rtm does:
// predicted again without those places, and where the two ends differ the call depends on them.
void Weigh(const Unknowable& unknown, const HostCall& call, const PredictionInputs& inputs,
           InstallationView& view, CallPrediction& prediction) {
    const std::vector<std::string> files = FoundThrough(prediction, unknown.place);
    if (files.empty() || !prediction.ends.empty()) {
        return;
    }
    view.setPathFolders(unknown.without);
    const CallPrediction without = PredictOnce(call, inputs, view);
    view.setPathFolders(InstallationView::PathFolders::All);
    if (without.engine == prediction.engine && without.engineVersion == prediction.engineVersion &&
        without.error == prediction.error && without.path == prediction.path &&
        without.ok == prediction.ok) {
        return;
    }
    prediction.dependsOn.push_back(unknown.dependsOn);
    prediction.ends = {EndOf(unknown.found + Listed(files), prediction),
                       EndOf(unknown.notFound + Listed(files), without)};
    if (without.engine != prediction.engine) {
        prediction.engine.reset();
    }
    if (without.engineVersion != prediction.engineVersion) {
        prediction.engineVersion.reset();
    }
    if (without.error != prediction.error) {
        prediction.error.reset();
    }
    if (without.path != prediction.path) {
        prediction.pathKnown = false;
    }
    if (without.ok != prediction.ok) {
        prediction.ok.reset();
    }
}

} // namespace

CallPrediction PredictCall(const HostCall& call, const PredictionInputs& inputs,
                           InstallationView& view) {
    CallPrediction prediction = PredictOnce(call, inputs, view);
    if (prediction.versionNotKnown) {
        prediction.dependsOn.push_back(kDependsOnEngineCode);
    }
    for (const Unknowable& unknown : kUnknowables) {
        Weigh(unknown, call, inputs, view, prediction);
    }
    return prediction;
}

std::vector<CallPrediction> PredictHostCalls(const PredictionInputs& inputs,
                                             InstallationView& view) {
    std::vector<CallPrediction> predictions;
    for (const HostCall& call : HostCalls()) {
        predictions.push_back(PredictCall(call, inputs, view));
    }
    return predictions;
}
