// Blame by what taking a cause away changes, predicted again over masked views.
#include "CheckBlame.h"

#include <algorithm>

namespace {

// A call that meets more causes than this in a row is not followed further.
constexpr std::size_t kMaxCausesInARow = 16;

bool CanBreak(const Finding& finding) {
    return finding.severity != Severity::Note && !finding.meantSetting;
}

bool AnyCause(const Findings& findings, const Cause& cause) {
    for (const Finding& finding : findings.all()) {
        if (CanBreak(finding) && finding.cause.sameAs(cause)) {
            return true;
        }
    }
    return false;
}

bool Contains(const std::vector<Cause>& causes, const Cause& cause) {
    return std::any_of(causes.begin(), causes.end(),
                       [&cause](const Cause& known) { return known.sameAs(cause); });
}

void Blame(Findings& findings, const Cause& cause, const std::string& id) {
    for (Finding& finding : findings.all()) {
        if (CanBreak(finding) && finding.cause.sameAs(cause) &&
            std::find(finding.breaks.begin(), finding.breaks.end(), id) == finding.breaks.end()) {
            finding.breaks.push_back(id);
        }
    }
}

struct MaskedEnd {
    CallEnd end;
    std::vector<Cause> met;
};

MaskedEnd PredictMasked(const PredictedCalls& calls, std::size_t index,
                        const std::vector<Cause>& masked) {
    InstallationView view(*calls.installation);
    for (const Cause& cause : masked) {
        view.mask(cause);
    }
    MaskedEnd result{calls.predict(index, view), {}};
    result.met = view.met();
    return result;
}

// Follows one failed call: the first cause it meets is taken away, and blamed when the call's
// end changes; then the next cause it meets in the view without the first, and so on while the
// call still fails.
void BlameCall(const PredictedCalls& calls, std::size_t index, Findings& findings) {
    std::vector<Cause> masked;
    MaskedEnd current = PredictMasked(calls, index, masked);
    for (std::size_t step = 0; step < kMaxCausesInARow && current.end.failed(); ++step) {
        const auto next =
            std::find_if(current.met.begin(), current.met.end(), [&](const Cause& cause) {
                return !Contains(masked, cause) && AnyCause(findings, cause);
            });
        if (next == current.met.end()) {
            return;
        }
        masked.push_back(*next);
        MaskedEnd without = PredictMasked(calls, index, masked);
        if (without.end != current.end) {
            Blame(findings, masked.back(), calls.ids[index]);
        }
        current = std::move(without);
    }
}

// Something missing: the calls its first candidate fix changes, of those that fail.
void BlameMissing(const PredictedCalls& calls, Finding& finding) {
    InstallationView view(*calls.installation);
    view.apply(finding.candidates.front());
    for (std::size_t i = 0; i < calls.ids.size(); ++i) {
        if (calls.ends[i].failed() && calls.predict(i, view) != calls.ends[i]) {
            finding.breaks.push_back(calls.ids[i]);
        }
    }
}

} // namespace

bool CallEnd::operator==(const CallEnd& other) const {
    return engine == other.engine && engineVersion == other.engineVersion && error == other.error &&
           path == other.path && ok == other.ok;
}

std::vector<CallEnd> PredictAll(const PredictedCalls& calls, WalkSystem& view) {
    std::vector<CallEnd> ends;
    ends.reserve(calls.ids.size());
    for (std::size_t i = 0; i < calls.ids.size(); ++i) {
        ends.push_back(calls.predict(i, view));
    }
    return ends;
}

void BlameFindings(const PredictedCalls& calls, Findings& findings) {
    for (Finding& finding : findings.all()) {
        finding.breaks.clear();
    }
    for (std::size_t i = 0; i < calls.ids.size(); ++i) {
        if (calls.ends[i].failed()) {
            BlameCall(calls, i, findings);
        }
    }
    for (Finding& finding : findings.all()) {
        if (CanBreak(finding) && finding.cause.none() && !finding.candidates.empty()) {
            BlameMissing(calls, finding);
        }
    }
    // In the calls' order, whichever cause was met first.
    for (Finding& finding : findings.all()) {
        std::vector<std::string> ordered;
        for (const std::string& id : calls.ids) {
            if (std::find(finding.breaks.begin(), finding.breaks.end(), id) !=
                finding.breaks.end()) {
                ordered.push_back(id);
            }
        }
        finding.breaks = std::move(ordered);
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
