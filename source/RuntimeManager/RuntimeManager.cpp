// The library's entry point, its process-wide state, and the small exports.
#include "RuntimeManager.h"

#include "BCRTESwitch.h"
#include "ModuleReference.h"
#include "ProcessModules.h"
#include "RTECompatibilityMap.h"
#include "RuntimeManagerInternal.h"
#include "locator/PathRules.h"
#include "locator/RuntimeLocator.h"
#include "locator/BoundedString.h"
#include "trace/Trace.h"

#include <cstring>

char gOwnModulePath[MAX_PATH] = "";
std::atomic<HMODULE> gOwnModuleHandle{nullptr};
bool gOwnModulePathComplete = false;

namespace {
constexpr char kEmptyVersion[] = "";
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        gOwnModulePathComplete = ReadModulePath(instance, gOwnModulePath, MAX_PATH);
    }
    return TRUE;
}

extern "C" int32_t IsBackwardCompatibleLoadEnabled(void) {
    const int32_t enabled = gBackwardCompatibleLoadEnabled.load() ? 1 : 0;
    TraceSession trace;
    if (trace.active()) {
        TraceSwitchQuery(trace, enabled);
    }
    return enabled;
}

extern "C" const char* GetZBVersion(HMODULE module) {
    const char* version = EngineVersionOf(module);
    const char* result = version != nullptr ? version : kEmptyVersion;
    TraceSession trace;
    if (trace.active()) {
        TraceVersionQuery(trace, module, result);
    }
    return result;
}

namespace {

constexpr char kFFEngineName[] = "zbffrt.dll";

bool HasRequiredArguments(const LoadCall& call) noexcept {
    return call.outError != nullptr && call.dllName != nullptr && call.pathBuffer != nullptr;
}

const char* HostPath(const HostExecutable* host) noexcept {
    return host != nullptr ? host->path : nullptr;
}

void Notify(const LoadObserver* observer, const LoadStep& step) noexcept {
    if (observer != nullptr && observer->onStep != nullptr) {
        observer->onStep(step, observer->context);
    }
}

void NotifyStep(const LoadObserver* observer, LoadStepKind kind, const char* version,
                const char* dllName, HMODULE module = nullptr) noexcept {
    if (observer == nullptr) {
        return;
    }
    LoadStep step;
    step.kind = kind;
    step.version = version;
    step.dllName = dllName;
    step.module = module;
    Notify(observer, step);
}

// A step of the places for loaded engines, with the path of the module taken as the walk's
// system names it (a described process's modules are no modules of this one).
void NotifyLoadedStep(const LoadCall& call, LoadStepKind kind, const char* version,
                      const char* dllName, HMODULE module) noexcept {
    if (call.observer == nullptr) {
        return;
    }
    LoadStep step;
    step.kind = kind;
    step.version = version;
    step.dllName = dllName;
    step.module = module;
    char path[kModulePathSize];
    if (module != nullptr && ReadModulePath(module, path, sizeof(path), call.system)) {
        step.path = path;
    }
    Notify(call.observer, step);
}

// The switch the call goes by: its own input, or the process's.
bool SwitchOn(const LoadCall& call) noexcept {
    return call.switchInput != nullptr ? call.switchInput->enabled
                                       : gBackwardCompatibleLoadEnabled.load();
}

// What one loader call asked for, for the report of what it picked.
struct CallRequest {
    const char* version;
    bool walk; // the newest-compatible walk runs
};

// Where the engine of one step came from; the disk's place is known only to an observer.
struct Origin {
    PickSource source = PickSource::Unknown;
    LocatorPlace place = LocatorPlace::HostIni;
    const char* placeName = nullptr;
};

// The picked engine against what was asked, for an observer only. Its version is read as
// GetZBVersion reads it, except for a described host's image, which is not relocated.
void NotifyPick(const LoadCall& call, const CallRequest& request, const char* asked, HMODULE module,
                const Origin& origin) noexcept {
    if (call.observer == nullptr) {
        return;
    }
    const LastErrorKeeper keeper;
    const HostExecutable* host = call.host;
    const char* reported = nullptr;
    if (module != nullptr) {
        const bool image = host != nullptr && host->described && module == host->module;
        reported = image ? host->engineVersion : SystemEngineVersion(call.system, module);
        reported = reported != nullptr ? reported : kEmptyVersion;
    }
    const PickFacts pick{call.pathBuffer, reported,         request.version, request.walk,
                         origin.source,   origin.placeName, origin.place,    false};
    LoadStep step;
    step.kind = LoadStepKind::Picked;
    step.version = asked;
    step.module = module;
    step.path = call.pathBuffer;
    step.pick = &pick;
    Notify(call.observer, step);
}

// `source` null: no reading was made for this call.
void NotifySetting(const LoadObserver* observer, const SettingSource* source,
                   bool switchOn) noexcept {
    const bool read = source != nullptr && source->read;
    LoadStep step;
    step.kind = LoadStepKind::Setting;
    step.error = source != nullptr ? source->result : 0;
    step.path = read ? source->file.c_str() : nullptr;
    step.value = source != nullptr ? source->value.c_str() : "";
    step.switchOn = switchOn;
    step.offWord = read && source->off;
    Notify(observer, step);
}

void EnsureSettingInitialized(const LoadCall& call) noexcept {
    if (call.switchInput != nullptr) {
        if (call.observer != nullptr) {
            NotifySetting(call.observer, call.switchInput->source, call.switchInput->enabled);
        }
        return;
    }
    SettingSource source; // filled only for an observer, and only by a reading made for this call
    if (!gBackwardCompatibleSettingInitialized.load()) {
        EnsureBackwardCompatibleSetting(HostPath(call.host),
                                        call.observer != nullptr ? &source : nullptr);
    }
    if (call.observer != nullptr) {
        NotifySetting(call.observer, &source, gBackwardCompatibleLoadEnabled.load());
    }
}

void WriteModulePath(HMODULE module, const LoadCall& call) noexcept {
    ReadModulePath(module, call.pathBuffer, MAX_PATH, call.system);
}

// A reference taken on a listed module while its exports are read.
class HeldModule {
  public:
    HeldModule(WalkSystem* system, HMODULE listed) noexcept
        : system_(system), module_(SystemReferenceModule(system, listed)) {}
    HeldModule(const HeldModule&) = delete;
    HeldModule& operator=(const HeldModule&) = delete;
    ~HeldModule() {
        if (module_ != nullptr) {
            SystemReleaseModule(system_, module_);
        }
    }
    HMODULE get() const noexcept { return module_; }
    HMODULE release() noexcept {
        HMODULE module = module_;
        module_ = nullptr;
        return module;
    }

  private:
    WalkSystem* system_;
    HMODULE module_;
};

// A described host's image was mapped without running its code: its code is never called.
void ForwardToReturned(HMODULE module, const LoadCall& call) noexcept {
    const HostExecutable* host = call.host;
    if (host == nullptr || !host->described || module != host->module) {
        SystemForwardSwitch(call.system, module, SwitchOn(call) ? 1 : 0);
    }
}

// The host executable or a loaded engine of exactly `version`, with a reference taken.
HMODULE FindProcessRuntime(const LoadCall& call, const char* version, Origin& origin) noexcept {
    HMODULE module = FindHostRuntime(version, call.host, call.system);
    NotifyStep(call.observer, LoadStepKind::HostExecutable, version, nullptr, module);
    origin.source = PickSource::HostExecutable;
    if (module == nullptr) {
        module = FindLoadedRuntime(version, call.dllName, call.system);
        NotifyLoadedStep(call, LoadStepKind::LoadedModules, version, call.dllName, module);
        origin.source = PickSource::LoadedModule;
    }
    return module;
}

// Passes each place on to the observer's own and keeps the first that held the file.
struct PlaceWatch {
    const LocatorObserver* forward;
    Origin* origin;
};

void WatchPlace(const LocatorStep& step, void* context) {
    const auto& watch = *static_cast<PlaceWatch*>(context);
    if (step.exists && watch.origin->placeName == nullptr) {
        watch.origin->place = step.place;
        watch.origin->placeName = step.placeName;
    }
    if (watch.forward != nullptr && watch.forward->onStep != nullptr) {
        watch.forward->onStep(step, watch.forward->context);
    }
}

int32_t SearchDisk(const LoadCall& call, HMODULE* module, const char* version, bool useFF,
                   Origin& origin) noexcept {
    const LoadObserver* observer = call.observer;
    NotifyStep(observer, LoadStepKind::DiskSearch, version, call.dllName);
    origin = Origin{PickSource::Disk};
    PlaceWatch watch{observer != nullptr ? observer->locator : nullptr, &origin};
    LocatorObserver watcher{WatchPlace, &watch};
    watcher.visitEveryPlace = watch.forward != nullptr && watch.forward->visitEveryPlace;
    const LocatorObserver* places = observer != nullptr ? &watcher : nullptr;
    const RuntimeSearchSpec search =
        MakeRuntimeSearchSpec(version, useFF, HostPath(call.host), call.system);
    const auto error = static_cast<int32_t>(
        LoadRuntimeFromDisk(call.dllName, module, call.pathBuffer, search, places));
    if (observer != nullptr) {
        LoadStep step;
        step.kind = LoadStepKind::Disk;
        step.version = version;
        step.dllName = call.dllName;
        step.module = *module;
        step.error = error;
        step.path = error != ERROR_DLL_NOT_FOUND ? call.pathBuffer : nullptr;
        Notify(observer, step);
    }
    return error;
}

// LoadExactRTE once the setting is initialised, for `version` (the call's own, or the version
// asked for when the roll-forward walk falls back) and the variant `useFF`.
HMODULE LoadExactInitialized(const LoadCall& call, const char* version, int32_t useFF,
                             const CallRequest& request) noexcept {
    Origin origin;
    HMODULE module = FindProcessRuntime(call, version, origin);
    if (module == nullptr && useFF == 0) {
        // A loaded FF engine of the exact version serves a request for the plain engine.
        module = FindLoadedRuntime(version, kFFEngineName, call.system);
        NotifyLoadedStep(call, LoadStepKind::LoadedFFEngine, version, kFFEngineName, module);
    }
    if (module != nullptr) {
        WriteModulePath(module, call);
    } else {
        *call.outError = SearchDisk(call, &module, version, useFF != 0, origin);
    }
    if (module != nullptr) {
        NotifyPick(call, request, version, module, origin);
        ForwardToReturned(module, call);
    }
    return module;
}

} // namespace

HMODULE FindHostRuntime(const char* version, const HostExecutable* host,
                        WalkSystem* system) noexcept {
    HMODULE executable = host != nullptr ? host->module : GetModuleHandleA(nullptr);
    const bool engine = host != nullptr && host->described
                            ? executable != nullptr && IsSameVersion(host->engineVersion, version)
                            : IsSameVersion(SystemEngineVersion(system, executable), version);
    if (!engine) {
        return nullptr;
    }
    // By address rather than by path: a path cut to fit a buffer could name another file.
    return ReferenceModuleAt(executable).release();
}

HMODULE FindLoadedRuntime(const char* version, const char* dllName, WalkSystem* system) noexcept {
    if (NamesNoFileOfItsOwn(dllName)) {
        return nullptr; // "" and "." are in every path
    }
    HMODULE handles[kMaxProcessModules];
    std::size_t count = SystemProcessModules(system, handles);
    char path[kModulePathSize];
    for (std::size_t i = 0; i < count; ++i) {
        // A path cut to the buffer is matched as far as it was read: only the exports of the
        // module, held below, make it an engine of this version.
        if (!ReadModulePathPrefix(handles[i], path, sizeof(path), system) ||
            std::strstr(path, dllName) == nullptr) {
            continue;
        }
        // Held while its exports are read; kept as the host's reference when it matches. Should
        // another module have taken this address since the list was read, it is still returned
        // only as an engine of exactly this version (its path is not read again: warm calls
        // stay cheap).
        HeldModule held(system, handles[i]);
        if (held.get() != nullptr &&
            IsSameVersion(SystemEngineVersion(system, held.get()), version)) {
            return held.release();
        }
    }
    return nullptr;
}

HMODULE LoadExactRuntime(const LoadCall& call) noexcept {
    if (!HasRequiredArguments(call)) {
        return nullptr;
    }
    EnsureSettingInitialized(call);
    return LoadExactInitialized(call, call.version, call.useFF, CallRequest{call.version, false});
}

HMODULE LoadLatestCompatibleRuntime(const LoadCall& call) noexcept {
    if (!HasRequiredArguments(call)) {
        return nullptr;
    }
    EnsureSettingInitialized(call);
    const LoadObserver* observer = call.observer;
    if (call.useFF != 0 || !SwitchOn(call)) {
        if (observer != nullptr) {
            LoadStep step;
            step.kind = LoadStepKind::ExactOnly;
            step.version = call.version;
            step.dllName = call.dllName;
            step.value = call.useFF != 0 ? "ff" : "switch-off";
            Notify(observer, step);
        }
        return LoadExactInitialized(call, call.version, call.useFF != 0 ? 1 : 0,
                                    CallRequest{call.version, false});
    }
    const CallRequest request{call.version, true};
    const CompatibilityEntry* row = FindCompatibilityRow(VersionStringToCode(call.version));
    for (uint32_t i = 0; row != nullptr && i < row->compatibleCount; ++i) {
        const char* candidate = VersionCodeToString(row->compatibleCodes[i]);
        NotifyStep(observer, LoadStepKind::TryVersion, candidate, call.dllName);
        Origin origin;
        HMODULE module = FindProcessRuntime(call, candidate, origin);
        if (module != nullptr) {
            WriteModulePath(module, call);
            *call.outError = 0;
        } else {
            *call.outError = SearchDisk(call, &module, candidate, false, origin);
        }
        if (module != nullptr) {
            NotifyPick(call, request, candidate, module, origin);
            ForwardToReturned(module, call);
            return module;
        }
    }
    // Nothing newer could be had: the exact version, which may also be a loaded FF engine.
    NotifyStep(observer, LoadStepKind::Fallback, call.version, call.dllName);
    HMODULE module = LoadExactInitialized(call, call.version, 0, request);
    if (module != nullptr) {
        ForwardToReturned(module, call);
    }
    return module;
}

extern "C" HMODULE LoadExactRTE(int32_t* outError, const char* dllName, const char* version,
                                char* pathBuffer, int32_t useFF) {
    TraceSession trace;
    if (trace.active()) {
        return TracedLoad(trace, true, outError, dllName, version, pathBuffer, useFF);
    }
    return LoadExactRuntime(LoadCall{outError, dllName, version, pathBuffer, useFF});
}

extern "C" HMODULE LoadLatestCompatibleRTE(int32_t* outError, const char* dllName,
                                           const char* version, char* pathBuffer, int32_t useFF) {
    TraceSession trace;
    if (trace.active()) {
        return TracedLoad(trace, false, outError, dllName, version, pathBuffer, useFF);
    }
    return LoadLatestCompatibleRuntime(LoadCall{outError, dllName, version, pathBuffer, useFF});
}
