// The calls a host can make, each predicted by the library's own walk (LoadExactRuntime and
// LoadLatestCompatibleRuntime) over an InstallationView, whose loads are read from the files as
// data. Each call runs apart: the switch is an input of the call, never the process's.
#pragma once

#include "predict/InstallationView.h"

#include "RuntimeManagerInternal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One call as a host makes it.
struct HostCall {
    std::string id; // "exact:18.0", "exact-ff:18.0", "latest:18.0"
    bool exact = true;
    std::string dll; // "zbrt.dll" or "zbffrt.dll"
    std::string version;
    bool ff = false;
};

// The 18 calls of the usual pairing, per version 16.0 to 21.0: LoadExactRTE("zbrt.dll", v, 0),
// LoadExactRTE("zbffrt.dll", v, 1), LoadLatestCompatibleRTE("zbrt.dll", v, 0).
std::vector<HostCall> HostCalls();
// The call with this id, or nullopt.
std::optional<HostCall> HostCallOf(const std::string& id);

// A file the walk loaded (as predicted), in the order it met them.
struct FileLoad {
    std::string path;
    LoadPrediction prediction;
};

// How a call ends in one case of what rtm cannot know about the host, such as its PATH.
struct CallEnd {
    std::string condition; // the case, in words
    std::optional<std::string> engine;
    std::optional<std::string> engineVersion;
    std::optional<int32_t> error;
    std::string path;
    std::optional<bool> ok;
};

// What a call that is not known depends on.
constexpr char kDependsOnPath[] = "path";
constexpr char kDependsOnWorkingFolder[] = "working-folder";
constexpr char kDependsOnEngineCode[] = "engine-code";

struct CallPrediction {
    HostCall call;
    // The file whose handle the host gets, as the loader names the module (one separator, no
    // "." or ".." components).
    std::optional<std::string> engine;
    std::optional<std::string>
        engineVersion;                  // what GetZBVersion of it says; null: none or not known
    bool versionNotKnown = false;       // the engine may set its version when loaded
    std::optional<int32_t> error;       // *outError on return; null: never written
    std::string path;                   // the host's buffer on return (null in JSON when empty)
    bool pathKnown = true;              // false: it depends on what the call depends on
    std::optional<bool> ok;             // null: not known
    std::vector<std::string> dependsOn; // kDependsOn...: why ok is null; empty when it is not
    std::vector<CallEnd> ends;          // each end the call can have, when they can be told
    PickSource source = PickSource::Unknown; // where the engine came from
    std::string place;                       // the locator's place name, for the disk
    std::vector<FileLoad> loads;             // every file the walk loaded or tried to

    // The load that ended the call unanswered, when the last file tried failed.
    const FileLoad* failedLoad() const;
};

// What a prediction takes from the host: its description (a mapped image, or none) and the
// switch as the host has it before the call.
struct PredictionInputs {
    const HostExecutable* host = nullptr; // described; null: rtm.exe itself
    bool switchOn = true;
    const SettingSource* setting = nullptr; // the reading behind switchOn, for observers
    const LoadObserver* observer = nullptr; // watches the walk too (rtm explain), may be null
};

CallPrediction PredictCall(const HostCall& call, const PredictionInputs& inputs,
                           InstallationView& view);
std::vector<CallPrediction> PredictHostCalls(const PredictionInputs& inputs,
                                             InstallationView& view);
