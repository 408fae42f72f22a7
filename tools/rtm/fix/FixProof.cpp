// The joint proof, and when it fails the pair of fixes that conflict, or the steps that touch
// the same path or value.
#include "fix/FixProof.h"
#include "check/CheckFindings.h"

#include "check/CheckBlame.h"
#include "pe/PeImports.h"

#include "BCRTESwitch.h"

#include <algorithm>
#include <map>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// What a step changes: paths (normalised, folded) and registry values.
std::vector<std::string> Touched(const CheckAction& action) {
    using Op = CheckAction::Op;
    switch (action.op) {
    case Op::DeleteFile:
    case Op::DeleteFolder:
    case Op::IniSet:
    case Op::IniReencode:
        return {"p" + Lower(NormalisedPath(action.path))};
    case Op::MoveFile:
        return {"p" + Lower(NormalisedPath(action.path)), "p" + Lower(NormalisedPath(action.to))};
    case Op::RegistrySetValue:
    case Op::RegistryDeleteValue:
        return {std::string("r") + (action.view32 ? "32:" : "64:") + Lower(action.key) + "\\" +
                Lower(action.name)};
    }
    return {};
}

// One thing touched by both, a path inside a folder the other takes away counting too.
bool Overlap(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const auto within = [](const std::string& inner, const std::string& outer) {
        return inner[0] == 'p' && outer[0] == 'p' && inner.size() > outer.size() &&
               inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '\\';
    };
    return within(a, b) || within(b, a);
}

std::optional<std::string> SharedChange(const ChosenFix& a, const ChosenFix& b) {
    for (const CheckAction& first : a.actions) {
        for (const CheckAction& second : b.actions) {
            for (const std::string& x : Touched(first)) {
                for (const std::string& y : Touched(second)) {
                    if (Overlap(x, y)) {
                        return "both change " + x.substr(x[0] == 'p' ? 1 : 0) + " (" +
                               ActionText(first) + "; " + ActionText(second) + ")";
                    }
                }
            }
        }
    }
    return std::nullopt;
}

struct Judged {
    bool holds = true;
    std::string why;
    std::vector<std::vector<CallPrediction>> after;
};

// The fixes `subset` carried out together, judged on every host.
Judged Judge(const std::vector<HostCheck>& checks, const CheckOptions& options, CheckCaches& caches,
             const std::vector<ChosenFix>& fixes, const std::vector<std::size_t>& subset,
             std::map<std::size_t, std::vector<std::vector<CallPrediction>>>& alone) {
    ViewAmendments amendments;
    for (const std::size_t index : subset) {
        Apply(amendments, fixes[index].actions);
    }
    // A fix of the setting changes what calls accept by intent: calls are compared with the
    // setting as it leaves it. Calls that several fixes mend may end as with all their causes
    // taken away.
    ViewAmendments setting;
    ViewAmendments masked;
    for (const std::size_t index : subset) {
        for (const auto& found : fixes[index].findings) {
            if (found.second->meantSetting) {
                Apply(setting, fixes[index].actions);
            }
            if (found.second->cause.none()) {
                Apply(masked, fixes[index].actions);
            } else {
                Mask(masked, found.second->cause);
            }
        }
    }
    const bool settingChanges = !AmendmentsKey(setting).empty();
    Judged judged;
    std::vector<std::string> worse;
    std::vector<std::string> otherwise;
    std::vector<std::vector<CallPrediction>> withoutCauses;
    for (std::size_t h = 0; h < checks.size(); ++h) {
        const HostCheck& check = checks[h];
        judged.after.push_back(PredictHost(check, options, amendments, caches));
        withoutCauses.push_back(PredictHost(check, options, masked, caches));
        const std::vector<CallPrediction> baseline =
            settingChanges ? PredictHost(check, options, setting, caches) : check.calls;
        const std::vector<CallPrediction>& after = judged.after.back();
        for (std::size_t i = 0; i < baseline.size() && i < after.size(); ++i) {
            const CallPrediction& before = baseline[i];
            const bool unknown = !before.ok && before.engine;
            if ((Served(before) && !Served(after[i])) || (unknown && !after[i].engine)) {
                worse.push_back(check.host.executable + ": " + before.call.id);
            }
        }
    }
    for (const std::size_t index : subset) {
        const ChosenFix& fix = fixes[index];
        auto found = alone.find(index);
        if (found == alone.end()) {
            ViewAmendments own;
            Apply(own, fix.actions);
            std::vector<std::vector<CallPrediction>> ends;
            ends.reserve(checks.size());
            for (const HostCheck& check : checks) {
                ends.push_back(PredictHost(check, options, own, caches));
            }
            found = alone.emplace(index, std::move(ends)).first;
        }
        for (const auto& [h, finding] : fix.findings) {
            if (finding->meantSetting) {
                const InstallationView view(amendments);
                if (view.setting(finding->subject).value != *finding->meantSetting) {
                    otherwise.push_back(finding->subject + " would not say " +
                                        *finding->meantSetting);
                }
                continue;
            }
            const std::vector<CallPrediction>& after = judged.after[h];
            for (std::size_t i = 0; i < after.size(); ++i) {
                const std::string& id = after[i].call.id;
                if (std::find(finding->breaks.begin(), finding->breaks.end(), id) ==
                    finding->breaks.end()) {
                    continue;
                }
                const std::string call = checks[h].host.executable + ": " + id;
                if (!Served(after[i]) && !SameEnd(after[i], found->second[h][i]) &&
                    !SameEnd(after[i], withoutCauses[h][i]) &&
                    std::find(otherwise.begin(), otherwise.end(), call) == otherwise.end()) {
                    otherwise.push_back(call);
                }
            }
        }
    }
    judged.holds = worse.empty() && otherwise.empty();
    if (!worse.empty()) {
        judged.why = "would take the engine from " + Joined(worse) + ", served now";
    }
    if (!otherwise.empty()) {
        judged.why += std::string(judged.why.empty() ? "would" : ", and would") + " leave " +
                      Joined(otherwise) + " ending otherwise than its fix alone";
    }
    return judged;
}

std::string Ids(const std::vector<ChosenFix>& fixes, const std::vector<std::size_t>& subset) {
    std::vector<std::string> ids;
    ids.reserve(subset.size());
    for (const std::size_t index : subset) {
        ids.push_back(fixes[index].id);
    }
    return Joined(ids);
}

} // namespace

std::vector<CallPrediction> PredictHost(const HostCheck& check, const CheckOptions& options,
                                        const ViewAmendments& amendments, CheckCaches& caches) {
    std::vector<CallPrediction> calls;
    if (!check.host.cannotLoad.empty()) {
        return calls;
    }
    InstallationView view(amendments, caches.of(amendments));
    view.setHostProcess(check.host.file, options.workingFolder);
    const IniReading reading = view.setting(check.host.settingIni);
    SettingSource source;
    source.read = true;
    source.file = check.host.settingIni;
    source.result = reading.result;
    source.value = reading.value;
    source.off = !SettingValueIsOn(reading.value);
    PredictionInputs inputs;
    inputs.host = check.host.described;
    inputs.switchOn = options.switchOverride.value_or(!source.off);
    inputs.setting = &source;
    for (const CallPrediction& before : check.calls) {
        calls.push_back(PredictCall(before.call, inputs, view));
    }
    return calls;
}

JointProof ProveTogether(const std::vector<HostCheck>& checks, const CheckOptions& options,
                         CheckCaches& caches, const std::vector<ChosenFix>& fixes) {
    JointProof proof;
    for (std::size_t a = 0; a < fixes.size(); ++a) {
        for (std::size_t b = a + 1; b < fixes.size(); ++b) {
            if (const std::optional<std::string> shared = SharedChange(fixes[a], fixes[b])) {
                proof.conflict =
                    "the fixes of " + fixes[a].id + " and " + fixes[b].id + " conflict: " + *shared;
                return proof;
            }
        }
    }
    std::vector<std::size_t> all(fixes.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    std::map<std::size_t, std::vector<std::vector<CallPrediction>>> alone;
    Judged judged = Judge(checks, options, caches, fixes, all, alone);
    proof.after = std::move(judged.after);
    proof.holds = judged.holds;
    if (judged.holds || fixes.size() < 2) {
        if (!judged.holds) {
            proof.conflict = "the fix of " + fixes.front().id + " " + judged.why;
        }
        return proof;
    }
    // Name the first pair that fails together; else every fix at once.
    for (std::size_t a = 0; a < fixes.size(); ++a) {
        for (std::size_t b = a + 1; b < fixes.size(); ++b) {
            const Judged pair = Judge(checks, options, caches, fixes, {a, b}, alone);
            if (!pair.holds) {
                proof.conflict = "the fixes of " + Ids(fixes, {a, b}) +
                                 " conflict: carried out together they " + pair.why;
                return proof;
            }
        }
    }
    proof.conflict =
        "the fixes of " + Ids(fixes, all) + " conflict: carried out together they " + judged.why;
    return proof;
}

std::vector<std::string> Mended(const std::vector<CallPrediction>& before,
                                const std::vector<CallPrediction>& after) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (!Served(before[i]) && Served(after[i])) {
            ids.push_back(before[i].call.id);
        }
    }
    return ids;
}
