// Blame by what taking a cause away changes: each failed call is predicted again over views in
// which the causes it meets are taken away one after the other, in the order it meets them.
#include "check/CheckBlame.h"

#include <algorithm>

namespace {

// A call that meets more causes than this in a row is not followed further.
constexpr std::size_t kMaxCausesInARow = 16;

bool SamePath(const std::string& a, const std::string& b) {
    return _stricmp(NormalisedPath(a).c_str(), NormalisedPath(b).c_str()) == 0;
}

bool CanBreak(const Finding& finding) {
    return finding.severity != Severity::Note && !finding.meantSetting && !finding.cause.none();
}

// The files the call's walk met, in order: each it loaded or tried to, then the engine.
std::vector<std::string> FilesMet(const CallPrediction& call) {
    std::vector<std::string> files;
    for (const FileLoad& load : call.loads) {
        files.push_back(load.path);
    }
    if (call.engine) {
        files.push_back(*call.engine);
    }
    return files;
}

// The first cause of a finding that the call meets and that is not taken away yet.
const Cause* NextCause(const CallPrediction& call, const std::vector<const Cause*>& masked,
                       const Findings& findings) {
    for (const std::string& file : FilesMet(call)) {
        for (const Finding& finding : findings.all()) {
            const Cause& cause = finding.cause;
            const bool taken = std::any_of(masked.begin(), masked.end(), [&](const Cause* known) {
                return known->sameAs(cause);
            });
            if (CanBreak(finding) && !taken && !cause.leadsTo.empty() &&
                SamePath(cause.leadsTo, file)) {
                return &cause;
            }
        }
    }
    return nullptr;
}

void Blame(Findings& findings, const Cause& cause, const std::string& id) {
    for (Finding& finding : findings.all()) {
        if (CanBreak(finding) && finding.cause.sameAs(cause) &&
            std::find(finding.breaks.begin(), finding.breaks.end(), id) == finding.breaks.end()) {
            finding.breaks.push_back(id);
        }
    }
}

// Follows one failed call: the first cause it meets is taken away, and blamed when the call's
// end changes; then the next cause it meets in the view without the first, and so on while the
// call still fails.
void BlameCall(const PredictedCalls& calls, std::size_t index, Findings& findings) {
    std::vector<const Cause*> masked;
    ViewAmendments amendments;
    CallPrediction current = (*calls.calls)[index];
    for (std::size_t step = 0; step < kMaxCausesInARow && Failed(current); ++step) {
        const Cause* next = NextCause(current, masked, findings);
        if (next == nullptr) {
            return;
        }
        masked.push_back(next);
        Mask(amendments, *next);
        CallPrediction without = PredictOne(calls, index, amendments);
        if (!SameEnd(without, current)) {
            Blame(findings, *next, current.call.id);
        }
        current = std::move(without);
    }
}

// Something gone whose return the finding's view supposes: the failed calls served there.
void BlameMended(const PredictedCalls& calls, Finding& finding) {
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        const CallPrediction& call = (*calls.calls)[i];
        if (Failed(call) && Served(PredictOne(calls, i, *finding.mended))) {
            finding.breaks.push_back(call.call.id);
        }
    }
}

// The calls among those it breaks that would be served without the cause: in the view with the
// cause mended, or taken away, or (something missing) with its first candidate fix.
void FindWouldServe(const PredictedCalls& calls, Finding& finding) {
    finding.wouldServe.clear();
    if (finding.breaks.empty()) {
        return;
    }
    ViewAmendments without;
    if (finding.mended) {
        without = *finding.mended;
    } else if (!finding.cause.none()) {
        Mask(without, finding.cause);
    } else if (!finding.candidates.empty()) {
        Apply(without, finding.candidates.front());
    } else {
        return;
    }
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        const CallPrediction& call = (*calls.calls)[i];
        if (std::find(finding.breaks.begin(), finding.breaks.end(), call.call.id) !=
                finding.breaks.end() &&
            Served(PredictOne(calls, i, without))) {
            finding.wouldServe.push_back(call.call.id);
        }
    }
}

// Something missing: the failed calls its first candidate fix changes.
void BlameMissing(const PredictedCalls& calls, Finding& finding) {
    ViewAmendments amendments;
    Apply(amendments, finding.candidates.front());
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        const CallPrediction& call = (*calls.calls)[i];
        if (Failed(call) && !SameEnd(PredictOne(calls, i, amendments), call)) {
            finding.breaks.push_back(call.call.id);
        }
    }
}

} // namespace

const CallPrediction& PredictOne(const PredictedCalls& calls, std::size_t index,
                                 const ViewAmendments& amendments) {
    const std::string key = std::to_string(index) + "#" + AmendmentsKey(amendments);
    auto known = calls.known.find(key);
    if (known == calls.known.end()) {
        known = calls.known.emplace(key, calls.predict(index, amendments)).first;
    }
    return known->second;
}

bool SameEnd(const CallPrediction& a, const CallPrediction& b) {
    // One file named two ways (C:\e\\zbrt.dll, C:\e\zbrt.dll) is the same end for the host.
    const bool sameEngine = a.engine.has_value() == b.engine.has_value() &&
                            (!a.engine || SamePath(*a.engine, *b.engine));
    const bool samePath =
        a.path == b.path || (!a.path.empty() && !b.path.empty() && SamePath(a.path, b.path));
    return sameEngine && a.engineVersion == b.engineVersion && a.error == b.error && samePath &&
           a.ok == b.ok;
}

bool Served(const CallPrediction& call) {
    return call.ok.value_or(false);
}

bool Failed(const CallPrediction& call) {
    return call.ok.has_value() && !*call.ok;
}

std::vector<CallPrediction> PredictAll(const PredictedCalls& calls,
                                       const ViewAmendments& amendments) {
    std::vector<CallPrediction> ends;
    ends.reserve(calls.calls->size());
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        ends.push_back(PredictOne(calls, i, amendments));
    }
    return ends;
}

void BlameFindings(const PredictedCalls& calls, Findings& findings) {
    for (Finding& finding : findings.all()) {
        finding.breaks.clear();
    }
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        if (Failed((*calls.calls)[i])) {
            BlameCall(calls, i, findings);
        }
    }
    for (Finding& finding : findings.all()) {
        const bool blamable = finding.severity != Severity::Note && !finding.meantSetting;
        if (blamable && finding.cause.none() && finding.mended) {
            BlameMended(calls, finding);
        } else if (blamable && finding.cause.none() && !finding.candidates.empty()) {
            BlameMissing(calls, finding);
        }
    }
    // In the calls' order, whichever cause each call met first.
    for (Finding& finding : findings.all()) {
        std::vector<std::string> ordered;
        for (const CallPrediction& call : *calls.calls) {
            if (std::find(finding.breaks.begin(), finding.breaks.end(), call.call.id) !=
                finding.breaks.end()) {
                ordered.push_back(call.call.id);
            }
        }
        finding.breaks = std::move(ordered);
        FindWouldServe(calls, finding);
    }
}

void RankFindings(Findings& findings) {
    for (Finding& finding : findings.all()) {
        if (!finding.breaks.empty()) {
            finding.severity = Severity::Problem;
        } else if (finding.severity == Severity::Problem) {
            finding.severity = Severity::Warning;
        }
    }
    std::stable_sort(findings.all().begin(), findings.all().end(),
                     [](const Finding& a, const Finding& b) {
                         if (a.breaks.size() != b.breaks.size()) {
                             return a.breaks.size() > b.breaks.size();
                         }
                         return a.severity < b.severity;
                     });
}
