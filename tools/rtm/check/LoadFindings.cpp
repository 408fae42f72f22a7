// The findings the walk itself gives: each file a predicted call met (the library's own facts,
// its observer's Disk and Picked steps) that fails to load for an import.
#include "check/LoadFindings.h"

#include <algorithm>
#include <string>

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    return _stricmp(NormalisedPath(a).c_str(), NormalisedPath(b).c_str()) == 0;
}

std::string LoadFailureText(const FileLoad& load) {
    const LoadPrediction& failed = load.prediction;
    const std::string by = SamePath(failed.importedBy, load.path)
                               ? std::string()
                               : " (through " + failed.importedBy + ")";
    if (failed.error == kLoadProcedureMissing) {
        return load.path + " imports " + failed.missingFunction + " from " + failed.missingDll +
               by + ", which that DLL does not export: loading it fails with error 127";
    }
    std::string text = load.path + " imports " + failed.missingDll + by +
                       ", which is in none of the places the loader looks (the engine's folder, "
                       "the system folders, the working folder, PATH): loading it fails with "
                       "error 126";
    if (!failed.workingFolderSearched) {
        text += "; it fails unless the folder the host starts in holds " + failed.missingDll +
                " (--cwd FOLDER predicts a host started there)";
    }
    return text;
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
                Severity::Problem, function ? "missing-function" : "missing-dependency", load.path,
                LoadFailureText(load),
                function ? "install the " + load.prediction.missingDll +
                               " that the engine was built with"
                         : "put " + load.prediction.missingDll + " beside " + load.path +
                               ", or install what provides it");
            // rtm cannot put the DLL there; taking the file away is the step it can prove.
            finding.cause = Cause::File(load.path);
            finding.candidates = {{CheckAction::DeleteFile(load.path)}};
        }
    }
}

bool AnyCallServed(const std::vector<CallPrediction>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const CallPrediction& call) { return call.ok.value_or(false); });
}
