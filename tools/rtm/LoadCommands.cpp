// rtm load and rtm explain: one request, answered by the DLL's exports or traced through the
// library's own loaders, printed the same way so that the two can be compared.
#include "AnswerCheck.h"
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "EngineOutput.h"
#include "JsonWriter.h"
#include "LibraryVersion.h"
#include "SystemText.h"

#include "BCRTESwitch.h"
#include "RuntimeManager.h"
#include "RuntimeManagerInternal.h"
#include "UniqueHandle.h"
#include "locator/RuntimeLocator.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kLibraryName[] = "RuntimeManager.dll";

struct LoadRequest {
    bool exact = false;
    bool ff = false;
    bool json = false;
    const char* dllName = nullptr;
    const char* version = nullptr;
    std::vector<const char*> preload;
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
    std::optional<std::string> libraryNote; // the DLL beside rtm.exe is another build
};

OutcomeCheck CheckOutcome(const LoadRequest& request, const Outcome& outcome,
                          const std::string& libraryPath) {
    OutcomeCheck check;
    check.answer = CheckAnswer(
        {request.dllName, request.version, request.exact, request.ff, outcome.switchOn},
        {outcome.engine != nullptr, outcome.path, outcome.engineVersion, outcome.error});
    if (GetFileAttributesA(libraryPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        check.libraryNote = LibraryMismatchNote(libraryPath);
    }
    return check;
}

void PrintCheck(const OutcomeCheck& check) {
    PrintAnswerReport(check.answer);
    if (check.libraryNote) {
        std::printf("note: %s\n", check.libraryNote->c_str());
    }
}

void WriteCheckMembers(JsonWriter& json, const OutcomeCheck& check) {
    WriteAnswerMembers(json, check.answer);
    json.key("libraryNote").stringOrNull(check.libraryNote ? check.libraryNote->c_str() : nullptr);
}

// A failed load's message names the file that failed in place of the system's %1.
const char* InsertOf(const Outcome& outcome) {
    return outcome.path.empty() ? nullptr : outcome.path.c_str();
}

std::optional<LoadRequest> ParseRequest(int argc, char** argv, int& status) {
    CommandLine line(argc, argv, {{"--exact"}, {"--ff"}, {"--json"}, {"--preload", true}},
                     {"DLLNAME", "VERSION"}, 2);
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
    return request;
}

// Loads the DLLs named with --preload, as a host that already holds those engines would have.
bool Preload(const LoadRequest& request, std::vector<unique_hmodule>& modules) {
    for (const char* path : request.preload) {
        modules.emplace_back(LoadLibraryA(FullPath(path).c_str()));
        if (!modules.back()) {
            const DWORD error = GetLastError();
            std::fprintf(stderr, "rtm: cannot preload %s: error %s\n", path,
                         ErrorText(error, path).c_str());
            return false;
        }
    }
    return true;
}

void WriteOutcomeMembers(JsonWriter& json, const Outcome& outcome) {
    json.key("loaded").boolean(outcome.engine != nullptr);
    json.key("path").stringOrNull(outcome.path.empty() ? nullptr : outcome.path.c_str());
    json.key("engineVersion")
        .stringOrNull(outcome.engine != nullptr ? outcome.engineVersion.c_str() : nullptr);
    json.key("error").number(outcome.error);
    json.key("message").string(SystemMessage(static_cast<DWORD>(outcome.error), InsertOf(outcome)));
    json.key("switch").boolean(outcome.switchOn);
}

void WriteRequestMembers(JsonWriter& json, const char* command, const LoadRequest& request) {
    json.key("command").string(command);
    json.key("dll").string(request.dllName);
    json.key("version").string(request.version);
    json.key("exact").boolean(request.exact);
    json.key("ff").boolean(request.ff);
}

void PrintOutcome(const Outcome& outcome) {
    if (outcome.engine != nullptr) {
        std::printf("engine:  %s\n", outcome.path.c_str());
        std::printf("version: %s\n",
                    outcome.engineVersion.empty() ? "(none)" : outcome.engineVersion.c_str());
    } else if (!outcome.path.empty()) {
        std::printf("engine:  none (%s was found but did not load)\n", outcome.path.c_str());
    } else {
        std::printf("engine:  none\n");
    }
    std::printf("error:   %s\n",
                ErrorText(static_cast<DWORD>(outcome.error), InsertOf(outcome)).c_str());
    std::printf("switch:  %s\n", outcome.switchOn ? "on" : "off");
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
    std::optional<LoadRequest> request = ParseRequest(argc, argv, status);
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
    const OutcomeCheck check = CheckOutcome(*request, outcome, libraryPath);

    diversion.restore();
    if (request->json) {
        JsonWriter json;
        json.beginObject();
        WriteRequestMembers(json, "load", *request);
        WriteOutcomeMembers(json, outcome);
        WriteCheckMembers(json, check);
        std::printf("%s\n", json.endObject().text().c_str());
    } else {
        PrintOutcome(outcome);
        PrintCheck(check);
    }
    diversion.divert();
    return ExitStatus(outcome, check);
}

// ---- rtm explain -------------------------------------------------------------------------

namespace {

struct PlaceRecord {
    std::string name;
    LocatorSkip skip = LocatorSkip::None;
    std::optional<std::string> candidate;
    bool exists = false;
};

struct StepRecord {
    LoadStepKind kind = LoadStepKind::TryVersion;
    std::string version;
    std::string dllName;
    std::string found; // the module's path when the step found one
    int32_t error = 0;
    std::optional<std::string> path;
    std::vector<PlaceRecord> places; // Disk: every place the search looked at
};

struct Trace {
    std::vector<StepRecord> steps;
    std::vector<PlaceRecord> places; // of the disk search under way
    bool incomplete = false;         // memory ran out while recording
};

std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

// The observers run inside the library's noexcept loaders: nothing may escape them.
void RecordPlace(const LocatorStep& step, void* context) {
    auto& trace = *static_cast<Trace*>(context);
    try {
        PlaceRecord place{step.placeName, step.skip, std::nullopt, step.exists};
        if (step.candidate != nullptr) {
            place.candidate = step.candidate;
        }
        trace.places.push_back(std::move(place));
    } catch (...) {
        trace.incomplete = true;
    }
}

void RecordStep(const LoadStep& step, void* context) {
    auto& trace = *static_cast<Trace*>(context);
    try {
        StepRecord record;
        record.kind = step.kind;
        record.version = TextOf(step.version);
        record.dllName = TextOf(step.dllName);
        record.found = ModulePath(step.module);
        record.error = step.error;
        if (step.path != nullptr) {
            record.path = step.path;
        }
        if (step.kind == LoadStepKind::Disk) {
            record.places = std::move(trace.places);
            trace.places.clear();
        }
        trace.steps.push_back(std::move(record));
    } catch (...) {
        trace.incomplete = true;
    }
}

struct StepKindName {
    LoadStepKind kind;
    const char* name;
};

constexpr StepKindName kStepKindNames[] = {
    {LoadStepKind::ExactOnly, "exact-only"},
    {LoadStepKind::TryVersion, "try-version"},
    {LoadStepKind::HostExecutable, "host-executable"},
    {LoadStepKind::LoadedModules, "loaded-modules"},
    {LoadStepKind::Disk, "disk"},
    {LoadStepKind::Fallback, "fallback"},
};

const char* NameOf(LoadStepKind kind) {
    for (const StepKindName& entry : kStepKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "unknown";
}

// What the explanation says about how the switch was set before the choice.
struct SettingSource {
    std::string file;
    std::string value;
};

// The newest-compatible policy runs as the exact one for the FF variant or with the switch off.
const char* ExactOnlyReason(const LoadRequest& request) {
    return request.ff ? "ff" : "switch-off";
}

void WritePlaces(JsonWriter& json, const std::vector<PlaceRecord>& places) {
    json.key("places").beginArray();
    for (const PlaceRecord& place : places) {
        json.beginObject();
        json.key("place").string(place.name);
        json.key("skip").stringOrNull(
            place.skip == LocatorSkip::None ? nullptr : LocatorSkipName(place.skip));
        json.key("candidate").stringOrNull(place.candidate ? place.candidate->c_str() : nullptr);
        json.key("exists").boolean(place.exists);
        json.endObject();
    }
    json.endArray();
}

void WriteStep(JsonWriter& json, const LoadRequest& request, const StepRecord& step) {
    json.beginObject();
    json.key("step").string(NameOf(step.kind));
    json.key("version").string(step.version);
    switch (step.kind) {
    case LoadStepKind::ExactOnly:
        json.key("reason").string(ExactOnlyReason(request));
        break;
    case LoadStepKind::HostExecutable:
        json.key("found").stringOrNull(step.found.empty() ? nullptr : step.found.c_str());
        break;
    case LoadStepKind::LoadedModules:
        json.key("dll").string(step.dllName);
        json.key("found").stringOrNull(step.found.empty() ? nullptr : step.found.c_str());
        break;
    case LoadStepKind::Disk:
        WritePlaces(json, step.places);
        json.key("error").number(step.error);
        json.key("path").stringOrNull(step.path ? step.path->c_str() : nullptr);
        break;
    case LoadStepKind::TryVersion:
    case LoadStepKind::Fallback:
        break;
    }
    json.endObject();
}

void PrintPlaces(const std::vector<PlaceRecord>& places, const char* indent) {
    for (const PlaceRecord& place : places) {
        if (place.skip != LocatorSkip::None) {
            std::printf("%s%-18s skipped (%s)%s%s\n", indent, place.name.c_str(),
                        LocatorSkipName(place.skip), place.candidate ? ": " : "",
                        place.candidate ? place.candidate->c_str() : "");
        } else {
            std::printf("%s%-18s %s: %s\n", indent, place.name.c_str(),
                        place.candidate ? place.candidate->c_str() : "",
                        place.exists ? "found" : "not there");
        }
    }
}

void PrintDiskResult(const StepRecord& step) {
    if (step.error == 0) {
        std::printf("  -> loaded %s\n", step.found.c_str());
    } else if (step.path) {
        std::printf("  -> %s did not load: error %s\n", step.path->c_str(),
                    ErrorText(static_cast<DWORD>(step.error), step.path->c_str()).c_str());
    } else {
        std::printf("  -> no file found: error %s\n",
                    ErrorText(static_cast<DWORD>(step.error)).c_str());
    }
}

void PrintStep(const LoadRequest& request, const StepRecord& step) {
    const char* version = step.version.c_str();
    switch (step.kind) {
    case LoadStepKind::ExactOnly:
        std::printf("exact %s only: %s\n", version,
                    request.ff ? "the FF variant is always loaded by exact version"
                               : "the switch is off");
        break;
    case LoadStepKind::TryVersion:
        std::printf("try %s\n", version);
        break;
    case LoadStepKind::Fallback:
        std::printf("fallback to exact %s: no compatible version could be had\n", version);
        break;
    case LoadStepKind::HostExecutable:
        if (step.found.empty()) {
            std::printf("  host executable: not an engine of %s\n", version);
        } else {
            std::printf("  host executable: an engine of %s, taken\n", version);
        }
        break;
    case LoadStepKind::LoadedModules:
        if (step.found.empty()) {
            std::printf("  loaded %s: none of %s\n", step.dllName.c_str(), version);
        } else {
            std::printf("  loaded %s: %s is %s, taken\n", step.dllName.c_str(), step.found.c_str(),
                        version);
        }
        break;
    case LoadStepKind::Disk:
        std::printf("  disk search for %s %s:\n", step.dllName.c_str(), version);
        PrintPlaces(step.places, "    ");
        PrintDiskResult(step);
        break;
    }
}

void PrintExplanation(const LoadRequest& request, const SettingSource& setting, const Trace& trace,
                      const Outcome& outcome, const OutcomeCheck& check) {
    std::printf("%s %s%s, %s\n", request.dllName, request.version,
                request.ff ? " (FF variant)" : "",
                request.exact ? "exact version" : "newest compatible version");
    std::printf("host executable: %s\n", ModulePath(GetModuleHandleA(nullptr)).c_str());
    if (setting.value.empty()) {
        std::printf("setting: no value in %s, so on\n", setting.file.c_str());
    } else {
        std::printf("setting: %s=%s in %s\n", kSettingKey, setting.value.c_str(),
                    setting.file.c_str());
    }
    if (request.exact) {
        std::printf("exact %s\n", request.version);
    }
    for (const StepRecord& step : trace.steps) {
        PrintStep(request, step);
    }
    if (trace.incomplete) {
        std::printf("(memory ran out: some steps are missing)\n");
    }
    PrintOutcome(outcome);
    PrintCheck(check);
}

void WriteExplanation(const LoadRequest& request, const SettingSource& setting, const Trace& trace,
                      const Outcome& outcome, const OutcomeCheck& check) {
    JsonWriter json;
    json.beginObject();
    WriteRequestMembers(json, "explain", request);
    json.key("host").string(ModulePath(GetModuleHandleA(nullptr)));
    json.key("setting").beginObject();
    json.key("file").string(setting.file);
    json.key("value").stringOrNull(setting.value.empty() ? nullptr : setting.value.c_str());
    json.endObject();
    json.key("steps").beginArray();
    for (const StepRecord& step : trace.steps) {
        WriteStep(json, request, step);
    }
    json.endArray();
    json.key("complete").boolean(!trace.incomplete);
    WriteOutcomeMembers(json, outcome);
    WriteCheckMembers(json, check);
    std::printf("%s\n", json.endObject().text().c_str());
}

} // namespace

int RunExplainCommand(int argc, char** argv) {
    int status = 2;
    std::optional<LoadRequest> request = ParseRequest(argc, argv, status);
    if (!request) {
        return status;
    }
    // Declared first, so that it still diverts while the modules below are freed.
    EngineOutputDiversion diversion;
    std::vector<unique_hmodule> preloaded;
    if (!Preload(*request, preloaded)) {
        return 1;
    }
    // rtm.exe is the host here, so the loaders read rtm.ini beside it, as the DLL would.
    SettingSource setting;
    setting.file = GetHostIniPath();
    setting.value = ReadIniString(setting.file.c_str(), kSettingSection, kSettingKey);

    Trace trace;
    const LocatorObserver places{RecordPlace, &trace};
    const LoadObserver observer{RecordStep, &places, &trace};
    Outcome outcome;
    char path[MAX_PATH] = "";
    const int32_t useFF = request->ff ? 1 : 0;
    const unique_hmodule engine(
        request->exact ? LoadExactRuntime(&outcome.error, request->dllName, request->version, path,
                                          useFF, &observer)
                       : LoadLatestCompatibleRuntime(&outcome.error, request->dllName,
                                                     request->version, path, useFF, &observer));
    outcome.engine = engine.get();
    outcome.path = path;
    outcome.engineVersion = outcome.engine != nullptr ? GetZBVersion(outcome.engine) : "";
    outcome.switchOn = gBackwardCompatibleLoadEnabled;
    const OutcomeCheck check = CheckOutcome(*request, outcome, LibraryPath());

    diversion.restore();
    if (request->json) {
        WriteExplanation(*request, setting, trace, outcome, check);
    } else {
        PrintExplanation(*request, setting, trace, outcome, check);
    }
    diversion.divert();
    return ExitStatus(outcome, check);
}
