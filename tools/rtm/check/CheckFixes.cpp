// Each candidate fix carried out on a view and the calls predicted again; the first that holds is
// printed, with what it still leaves to install.
#include "check/CheckFixes.h"
#include "check/CheckFindings.h"

#include <algorithm>

namespace {

// "latest:18.0" -> "18.0".
std::string VersionOf(const std::string& id) {
    return id.substr(id.find(':') + 1);
}

// Whether an end the call had served (of each case of what rtm cannot know) is served no more:
// a fix may make no possible end worse.
bool AnEndWorse(const CallPrediction& before, const CallPrediction& after) {
    for (std::size_t i = 0; i < before.ends.size(); ++i) {
        if (!before.ends[i].ok.value_or(false)) {
            continue;
        }
        const std::optional<bool> now = after.ends.size() == before.ends.size() ? after.ends[i].ok
                                        : after.ends.empty()                    ? after.ok
                                                                                : std::nullopt;
        if (!now.value_or(false)) {
            return true;
        }
    }
    return false;
}

struct Verdict {
    bool holds = false;
    std::vector<std::string> worse;    // served now, not after the fix
    std::vector<std::string> unmended; // broken, and after the fix neither served nor as masked
    std::vector<std::string> unserved; // broken, and after the fix ending as without the cause
};

bool Breaks(const Finding& finding, const std::string& id) {
    return std::find(finding.breaks.begin(), finding.breaks.end(), id) != finding.breaks.end();
}

// How the calls the finding breaks end with its cause taken away (the others as they are); empty
// for a finding without a cause.
std::vector<CallPrediction> WithoutCause(const PredictedCalls& calls, const Finding& finding) {
    std::vector<CallPrediction> ends;
    if (finding.cause.none()) {
        return ends;
    }
    ViewAmendments amendments;
    Mask(amendments, finding.cause);
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        const CallPrediction& call = (*calls.calls)[i];
        ends.push_back(Breaks(finding, call.call.id) ? PredictOne(calls, i, amendments) : call);
    }
    return ends;
}

Verdict Judge(const PredictedCalls& calls, const Finding& finding,
              const std::vector<CheckAction>& candidate,
              const std::vector<CallPrediction>& masked) {
    ViewAmendments amendments;
    Apply(amendments, candidate);
    Verdict verdict;
    if (finding.meantSetting) {
        // The setting is an input, not a cause: the fix holds when the file says what it meant.
        const InstallationView view(amendments);
        verdict.holds = view.setting(finding.subject).value == *finding.meantSetting;
        return verdict;
    }
    for (std::size_t i = 0; i < calls.calls->size(); ++i) {
        const CallPrediction& before = (*calls.calls)[i];
        const std::string& id = before.call.id;
        // An engine whose version only its code sets may well serve its call, and a call that
        // depends on the host's PATH has an end for each case: kept, too.
        const bool unknown = !before.ok && (before.engine || !before.ends.empty());
        if (!Served(before) && !unknown && !Breaks(finding, id)) {
            continue; // neither to keep nor to mend
        }
        const CallPrediction& after = PredictOne(calls, i, amendments);
        if ((Served(before) && !Served(after)) || (unknown && before.engine && !after.engine) ||
            AnEndWorse(before, after)) {
            verdict.worse.push_back(id);
        }
        if (!Breaks(finding, id) || Served(after)) {
            continue;
        }
        if (!masked.empty() && SameEnd(after, masked[i])) {
            verdict.unserved.push_back(id);
        } else {
            verdict.unmended.push_back(id);
        }
    }
    verdict.holds = verdict.worse.empty() && verdict.unmended.empty();
    return verdict;
}

std::string Refusal(const std::vector<CheckAction>& candidate, const Verdict& verdict) {
    std::string text = "the fix that would come first (" + ActionsText(candidate) + ") would";
    if (!verdict.worse.empty()) {
        text += " take the engine from " + Joined(verdict.worse) +
                (verdict.worse.size() == 1 ? ", which is served now" : ", which are served now");
    }
    if (!verdict.unmended.empty()) {
        text += std::string(verdict.worse.empty() ? "" : ", and") + " leave " +
                Joined(verdict.unmended) + " unserved where the machine holds an engine for them";
    }
    if (verdict.worse.empty() && verdict.unmended.empty()) {
        text += " not make the file say what it means";
    }
    return text;
}

// The calls the fix leaves as they are without the cause: nothing on the machine serves them.
std::string StillToInstall(const std::vector<std::string>& unserved) {
    if (unserved.empty()) {
        return std::string();
    }
    std::vector<std::string> versions;
    for (const std::string& id : unserved) {
        const std::string version = VersionOf(id);
        if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
            versions.push_back(version);
        }
    }
    return "; after that nothing on this machine serves " + Joined(unserved) + ": install " +
           Joined(versions) + (unserved.size() == 1 ? " for it" : " for them");
}

// Steps to carry out only when something rtm cannot tell holds (a version uninstalled on
// purpose): they need not mend a call, only never make one worse.
bool Conditional(const std::vector<CheckAction>& candidate) {
    return !candidate.empty() &&
           std::all_of(candidate.begin(), candidate.end(),
                       [](const CheckAction& action) { return !action.onlyIf.empty(); });
}

void Prove(const PredictedCalls& calls, Finding& finding) {
    finding.actions.clear();
    if (finding.candidates.empty()) {
        // A fix in words that rtm cannot carry out (a DLL it cannot supply) says so already.
        if (!finding.breaks.empty() && finding.noSafeFix.empty()) {
            finding.noSafeFix = "rtm knows no step that mends it" +
                                (finding.fix.empty() ? std::string() : ": " + finding.fix);
            finding.fix.clear();
        }
        return;
    }
    finding.noSafeFix.clear();
    const std::vector<CallPrediction> masked = WithoutCause(calls, finding);
    std::optional<std::string> refusal;
    for (const std::vector<CheckAction>& candidate : finding.candidates) {
        const Verdict verdict = Judge(calls, finding, candidate, masked);
        if (Conditional(candidate) && verdict.worse.empty()) {
            finding.actions = candidate;
            finding.fix = (finding.fix.empty() ? std::string() : finding.fix + "; or, ") +
                          ActionsText(candidate);
            return;
        }
        if (verdict.holds) {
            finding.actions = candidate;
            finding.fix = ActionsText(candidate) + StillToInstall(verdict.unserved);
            return;
        }
        if (!refusal) {
            refusal = Refusal(candidate, verdict);
        }
    }
    finding.fix.clear();
    finding.noSafeFix = refusal.value_or(std::string());
}

} // namespace

void ProveFixes(const PredictedCalls& calls, Findings& findings) {
    for (Finding& finding : findings.all()) {
        Prove(calls, finding);
    }
}
