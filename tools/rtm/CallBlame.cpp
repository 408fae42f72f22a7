// The files each predicted call met are the library's own facts (its observer's Disk and Picked
// steps); a finding is weighed by whether its file is among them.
#include "CallBlame.h"

#include <algorithm>
#include <string>

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    return _stricmp(NormalisedPath(a).c_str(), NormalisedPath(b).c_str()) == 0;
}

bool Met(const CallPrediction& call, const std::string& path) {
    if (call.engine && SamePath(*call.engine, path)) {
        return true;
    }
    for (const FileLoad& load : call.loads) {
        if (SamePath(load.path, path)) {
            return true;
        }
    }
    return false;
}

// An engine the fault keeps from the library, which this call would accept.
bool WouldServe(const CallPrediction& call, const Finding& finding, bool switchOn,
                InstallationView& view) {
    if (finding.hides.empty() || finding.hidesFF != call.call.ff) {
        return false;
    }
    const LoadPrediction hidden = view.predictLoad(finding.hides);
    return hidden.error == 0 && hidden.versionState == VersionState::Text &&
           CallAccepts(call.call, switchOn, hidden.version);
}

bool Breaks(const CallPrediction& call, const Finding& finding, bool switchOn,
            InstallationView& view) {
    if (!call.ok.has_value() || *call.ok) {
        return false;
    }
    return Met(call, finding.subject) || (!finding.hides.empty() && Met(call, finding.hides)) ||
           WouldServe(call, finding, switchOn, view);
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
                       "the system folders, PATH): loading it fails with error 126";
    if (!failed.workingFolderOnly.empty()) {
        text += "; rtm's working folder holds " + failed.workingFolderOnly.front() +
                ", which the host gets only when it is started in that folder";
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
            findings.add(Severity::Problem, function ? "missing-function" : "missing-dependency",
                         load.path, LoadFailureText(load),
                         function ? "install the " + load.prediction.missingDll +
                                        " that the engine was built with"
                                  : "put " + load.prediction.missingDll + " beside " + load.path +
                                        ", or install what provides it");
        }
    }
}

void RankByCalls(const std::vector<CallPrediction>& calls, bool switchOn, InstallationView& view,
                 Findings& findings) {
    for (Finding& finding : findings.all()) {
        if (finding.severity == Severity::Note) {
            continue;
        }
        finding.breaks.clear();
        for (const CallPrediction& call : calls) {
            if (Breaks(call, finding, switchOn, view)) {
                finding.breaks.push_back(call.call.id);
            }
        }
        finding.severity = finding.breaks.empty() ? Severity::Warning : Severity::Problem;
    }
    std::stable_sort(findings.all().begin(), findings.all().end(),
                     [](const Finding& a, const Finding& b) {
                         if (a.breaks.size() != b.breaks.size()) {
                             return a.breaks.size() > b.breaks.size();
                         }
                         return a.severity < b.severity;
                     });
}

bool AnyCallServed(const std::vector<CallPrediction>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const CallPrediction& call) { return call.ok.value_or(false); });
}
