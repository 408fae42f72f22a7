// The findings the walk itself gives: each file a predicted call met (the library's own facts,
// its observer's Disk and Picked steps) that fails to load for an import.
#include "check/LoadFindings.h"

#include "pe/EngineFile.h"

#include <algorithm>
#include <string>

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    return _stricmp(NormalisedPath(a).c_str(), NormalisedPath(b).c_str()) == 0;
}

std::string LoadFailureText(const FileLoad& load) {
    const LoadPrediction& failed = load.prediction;
    const std::string engine = LoaderPath(load.path);
    const std::string by = SamePath(failed.importedBy, load.path)
                               ? std::string()
                               : " (through " + failed.importedBy + ")";
    if (failed.error == kLoadProcedureMissing) {
        return engine + " imports " + failed.missingFunction + " from " + failed.missingDll + by +
               ", which that DLL does not export: loading it fails with error 127";
    }
    std::string text = engine + " imports " + failed.missingDll + by +
                       ", which is in none of the places the loader looks (the engine's folder, "
                       "the system folders, the working folder, PATH): loading it fails with "
                       "error 126";
    if (!failed.workingFolderSearched) {
        text += "; it fails unless the folder the host starts in holds " + failed.missingDll +
                " (--cwd FOLDER predicts a host started there)";
    }
    return text;
}

// The folder the walk joined the engine's name to: the loader looks there first for its imports.
std::string EngineFolder(const std::string& engine) {
    return LoaderPath(engine.substr(0, engine.rfind('\\')));
}

// What mends it, in words: rtm can supply neither the DLL nor the engine, so it has no steps.
void AdviseWithoutSteps(const FileLoad& load, Finding& finding) {
    const LoadPrediction& failed = load.prediction;
    const std::optional<std::string> version = InspectEngineFile(load.path).version;
    const std::string reinstall = version ? "reinstall " + *version : "reinstall the engine";
    const std::string folder = EngineFolder(load.path);
    if (failed.error == kLoadProcedureMissing) {
        finding.fix = "install the " + failed.missingDll + " that the engine was built with into " +
                      folder + " (the engine's folder), or " + reinstall;
        finding.noSafeFix = "rtm cannot supply " + failed.missingDll;
        return;
    }
    finding.fix =
        "put " + failed.missingDll + " into " + folder + " (the engine's folder), or " + reinstall;
    finding.noSafeFix = "rtm cannot supply " + failed.missingDll;
    // With the DLL in place the engine loads: the calls it would then serve.
    ViewAmendments mended;
    mended.present.push_back(failed.missingDll);
    finding.mended = std::move(mended);
}

} // namespace

void AddLoadFindings(const std::vector<CallPrediction>& calls, Findings& findings) {
    for (const CallPrediction& call : calls) {
        for (const FileLoad& load : call.loads) {
            const int32_t error = load.prediction.error;
            if (error != kLoadModuleMissing && error != kLoadProcedureMissing) {
                continue;
            }
            const bool function = error == kLoadProcedureMissing;
            Finding& finding = findings.add(
                Severity::Problem, function ? "missing-function" : "missing-dependency",
                LoaderPath(load.path), LoadFailureText(load), std::string());
            // Blamed as the file the calls meet; never taken away, for it is the engine.
            finding.cause = Cause::File(load.path);
            AdviseWithoutSteps(load, finding);
        }
    }
}

bool AnyCallServed(const std::vector<CallPrediction>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const CallPrediction& call) { return call.ok.value_or(false); });
}
