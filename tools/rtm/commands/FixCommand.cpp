// rtm fix and rtm fix --undo. The check is rtm check's own (CheckHost); the fixes are the
// actions it proved, proven again together; nothing else is trusted as a change.
#include "commands/FixCommand.h"
#include "check/CheckFindings.h"

#include "check/CheckBlame.h"
#include "check/CheckHosts.h"
#include "check/LoadFindings.h"
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "commands/HostOption.h"
#include "fix/FixPlan.h"
#include "fix/FixProof.h"
#include "fix/FixSteps.h"
#include "fix/Journal.h"
#include "hosts/HostSearch.h"
#include "output/JsonAnswer.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kStalePlan = 4;
constexpr UINT kStoppedByTest = 9;
constexpr char kNotProtected[] =
    "only the hosts checked are protected: a program on this machine that was not checked may "
    "end its calls otherwise after this fix";

// --test-fault, for tests only: a run stopped at a point of a step (as by power loss), a step
// failed with a system error code, or the check afterwards made to differ.
struct Fault {
    enum class At { None, Before, After, Done, Error, Check };
    At at = At::None;
    std::size_t step = 0; // 1-based
    DWORD code = 0;
};

std::optional<Fault> ParseFault(const std::string& text) {
    Fault fault;
    if (text == "check") {
        fault.at = Fault::At::Check;
        return fault;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    fault.step = std::strtoul(text.substr(0, colon).c_str(), nullptr, 10);
    const std::string point = text.substr(colon + 1);
    if (point == "before") {
        fault.at = Fault::At::Before;
    } else if (point == "after") {
        fault.at = Fault::At::After;
    } else if (point == "done") {
        fault.at = Fault::At::Done;
    } else if (point.rfind("error=", 0) == 0) {
        fault.at = Fault::At::Error;
        fault.code = std::strtoul(point.substr(6).c_str(), nullptr, 10);
    }
    return fault.step == 0 || fault.at == Fault::At::None ? std::nullopt
                                                          : std::optional<Fault>(fault);
}

void StopIf(const Fault& fault, Fault::At at, std::size_t step) {
    if (fault.at == at && fault.step == step) {
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), kStoppedByTest);
    }
}

// What the run says, line by line as text, or gathered for the one JSON object.
class Report {
  public:
    explicit Report(bool json) : json_(json) {}
    bool json() const { return json_; }
    void line(const std::string& text) {
        if (!json_) {
            std::printf("%s\n", Escaped(text).c_str());
            std::fflush(stdout);
        }
        lines_.push_back(text);
    }
    // Notes about the hosts searched go to standard error with --json.
    std::FILE* notes() const { return json_ ? stderr : stdout; }

  private:
    bool json_;
    std::vector<std::string> lines_;
};

struct Skipped {
    std::string id;
    std::string host;
    std::string reason;
};

struct RollbackLine {
    std::string text;
    std::string error;
};

// Everything one run found and did, for the JSON object at the end.
struct Outcome {
    std::string result = "nothing-to-do"; // applied, rolled-back, refused, dry-run, conflict,
                                          // stale-plan, nothing-to-do
    std::string conflict;
    std::string stale;
    std::vector<Skipped> skipped;
    std::vector<ChosenFix> fixes;
    std::vector<std::vector<std::string>> mends; // per fix: "HOST: id" entries
    Journal journal;
    bool journalMade = false;
    std::vector<std::string> stepTexts; // per step: its line as done
    std::vector<RollbackLine> rollback;
    std::string failure; // the step or the call that made it roll back
    bool clean = false;
};

// The hosts of a run and their checks; the described images live as long as the checks.
struct CheckedRun {
    std::vector<HostTarget> targets;
    std::vector<HostExecutable> described;
    std::vector<CheckedHost> hosts;
};

int CollectHosts(const std::vector<std::string>& named, const std::vector<std::string>& under,
                 std::FILE* notes, CheckedRun& run) {
    for (const std::string& path : named) {
        int status = 0;
        std::optional<HostTarget> target = ResolveHost("fix", path.c_str(), status);
        if (!target) {
            return status;
        }
        run.targets.push_back(std::move(*target));
    }
    std::vector<CheckedHost> unusable;
    if (!under.empty()) {
        std::vector<const char*> values;
        values.reserve(under.size());
        for (const std::string& folder : under) {
            values.push_back(folder.c_str());
        }
        const std::vector<std::wstring> folders = WideFolders(values);
        if (const int status = RefuseNonFolders("fix", folders); status != 0) {
            return status;
        }
        for (const FoundHost& found : HostsToCheck(folders, notes)) {
            if (!found.canLoadLibrary()) {
                CheckedHost host = HostOf(found.path, true);
                host.cannotLoad = found.whyItCannotLoad();
                unusable.push_back(host);
                continue;
            }
            int status = 0;
            if (std::optional<HostTarget> target = ResolveHost("fix", found.widePath, status)) {
                run.targets.push_back(std::move(*target));
            }
        }
    }
    run.described.reserve(run.targets.size());
    for (const HostTarget& target : run.targets) {
        run.described.push_back(target.view());
        run.hosts.push_back(CheckedHostOf(target, run.described.back()));
    }
    run.hosts.insert(run.hosts.end(), unusable.begin(), unusable.end());
    return 0;
}

std::vector<HostCheck> CheckAll(const std::vector<CheckedHost>& hosts, const CheckOptions& options,
                                CheckCaches& caches) {
    std::vector<HostCheck> checks;
    checks.reserve(hosts.size());
    for (const CheckedHost& host : hosts) {
        checks.push_back(CheckHost(host, options, caches));
    }
    return checks;
}

bool SameActions(const std::vector<CheckAction>& a, const std::vector<CheckAction>& b) {
    return ActionsText(a) == ActionsText(b);
}

// The version a registration's key stands for (its last part, "19.0"), or empty.
std::string RegisteredVersion(const CheckAction& action) {
    if (action.op != CheckAction::Op::RegistryDeleteValue &&
        action.op != CheckAction::Op::RegistrySetValue) {
        return std::string();
    }
    const std::string last = action.key.substr(action.key.find_last_of('\\') + 1);
    const bool version = !last.empty() && last.find('.') != std::string::npos &&
                         last.find_first_not_of("0123456789.") == std::string::npos;
    return version ? last : std::string();
}

// A fix whose steps are right only when something rtm cannot tell holds (the version was
// uninstalled on purpose): carried out only for a finding the administrator names; otherwise why.
std::optional<std::string> ConditionalReason(const Finding& finding, const std::string& id) {
    const auto conditional =
        std::find_if(finding.actions.begin(), finding.actions.end(),
                     [](const CheckAction& action) { return !action.onlyIf.empty(); });
    if (conditional == finding.actions.end()) {
        return std::nullopt;
    }
    const std::string version = RegisteredVersion(*conditional);
    const std::string what = version.empty() ? "the version it registers" : version;
    return (version.empty() ? std::string("its fix") : "removes the registration of " + version) +
           " (" + ActionsText(finding.actions) + "): only if " + what +
           " was uninstalled on purpose, which rtm cannot tell; name it with --finding " + id +
           " to apply it";
}

// Why a finding that needs something done is not fixed, or nullopt when it is fixed or needs
// nothing. `named`: the administrator named it with --finding.
std::optional<std::string> SkipReason(const Finding& finding, const std::string& id, bool named) {
    if (!finding.actions.empty()) {
        return named ? std::nullopt : ConditionalReason(finding, id);
    }
    if (!finding.noSafeFix.empty()) {
        return "no safe fix: " + finding.noSafeFix;
    }
    if (!finding.breaks.empty() || (finding.severity != Severity::Note && !finding.fix.empty())) {
        return "rtm has no steps for it" +
               (finding.fix.empty() ? std::string() : ": " + finding.fix);
    }
    return std::nullopt;
}

// The fixes chosen (all, or those named), and the findings skipped. Returns false (with
// `error`) when a finding named is not found or cannot be fixed, or one id's fix differs
// between hosts.
bool Choose(const std::vector<HostCheck>& checks, const std::vector<std::string>& named,
            Outcome& outcome, std::string& error) {
    std::vector<std::string> found;
    for (std::size_t h = 0; h < checks.size(); ++h) {
        for (const Finding& finding : checks[h].findings.all()) {
            const std::string id = FindingId(finding);
            if (!named.empty() && std::find(named.begin(), named.end(), id) == named.end()) {
                continue;
            }
            found.push_back(id);
            if (const std::optional<std::string> reason = SkipReason(finding, id, !named.empty())) {
                outcome.skipped.push_back({id, checks[h].host.executable, *reason});
                continue;
            }
            if (finding.actions.empty()) {
                continue;
            }
            auto fix = std::find_if(outcome.fixes.begin(), outcome.fixes.end(),
                                    [&](const ChosenFix& chosen) { return chosen.id == id; });
            if (fix == outcome.fixes.end()) {
                outcome.fixes.push_back({id, finding.actions, {}});
                fix = outcome.fixes.end() - 1;
            } else if (!SameActions(fix->actions, finding.actions)) {
                error = "the fix of " + id + " differs between hosts (" +
                        ActionsText(fix->actions) + "; " + ActionsText(finding.actions) +
                        "): nothing is changed";
                return false;
            }
            fix->findings.push_back({h, &finding});
        }
    }
    for (const std::string& id : named) {
        if (std::find(found.begin(), found.end(), id) == found.end()) {
            error = "no finding " + id + " on the hosts checked: nothing is changed";
            return false;
        }
    }
    if (!named.empty() && !outcome.skipped.empty()) {
        error = "the finding " + outcome.skipped.front().id +
                " named with --finding cannot be "
                "fixed (" +
                outcome.skipped.front().reason + "): nothing is changed";
        return false;
    }
    return true;
}

// "HOST: id" for each call a fix mends, as the joint proof predicts it.
std::vector<std::string> MendsOf(const ChosenFix& fix, const std::vector<HostCheck>& checks,
                                 const JointProof& proof) {
    std::vector<std::string> mends;
    for (const auto& [h, finding] : fix.findings) {
        for (const CallPrediction& call : proof.after[h]) {
            const bool broken = std::find(finding->breaks.begin(), finding->breaks.end(),
                                          call.call.id) != finding->breaks.end();
            if (broken && Served(call)) {
                mends.push_back(checks[h].host.executable + ": " + call.call.id);
            }
        }
    }
    return mends;
}

// The done steps put back, newest first; each one that cannot be says what is left.
void RollBack(Journal& journal, Report& report, Outcome& outcome) {
    for (std::size_t i = journal.steps.size(); i-- > 0;) {
        JournalStep& step = journal.steps[i];
        if (step.state != JournalStep::State::Done) {
            continue;
        }
        std::string what;
        std::string error;
        std::string text;
        const UndoVerdict verdict = JudgeUndo(step, journal, what);
        if (verdict == UndoVerdict::Undo && UndoStep(step, journal, error, text) == 0) {
            step.state = JournalStep::State::Undone;
            SaveJournal(journal);
            report.line("rolled back step " + std::to_string(i + 1) + ": " + text);
            outcome.rollback.push_back({text, std::string()});
            continue;
        }
        const bool registry = step.action.op == CheckAction::Op::RegistrySetValue ||
                              step.action.op == CheckAction::Op::RegistryDeleteValue;
        const std::string held = registry ? Describe(step.valueBefore) : Describe(step.before);
        const std::string left =
            "cannot roll back step " + std::to_string(i + 1) + " (" + ActionText(step.action) +
            "): " + (what.empty() ? error : what) +
            "; it is left as it is; before the fix it held " + held +
            (step.kept.empty() ? std::string() : ", kept at " + journal.keptPath(step));
        report.line(left);
        outcome.rollback.push_back({ActionText(step.action), left});
    }
}

// Carries out every step, journal first. False when a step failed (it is rolled back then).
bool CarryOut(Outcome& outcome, const Fault& fault, Report& report) {
    Journal& journal = outcome.journal;
    for (const ChosenFix& fix : outcome.fixes) {
        for (const CheckAction& action : fix.actions) {
            JournalStep step;
            step.finding = fix.id;
            step.action = action;
            journal.steps.push_back(step);
            JournalStep& entry = journal.steps.back();
            const std::size_t index = journal.steps.size() - 1;
            const std::size_t number = index + 1;
            std::string error;
            DWORD status = PrepareStep(entry, journal, index, error);
            if (status == 0) {
                status = SaveJournal(journal);
                if (status != 0) {
                    error = "cannot write the journal " + journal.file() + ": " +
                            StepErrorText(status, entry);
                }
                StopIf(fault, Fault::At::Before, number);
                if (status == 0) {
                    const DWORD injected =
                        fault.at == Fault::At::Error && fault.step == number ? fault.code : 0;
                    status = CarryOutStep(entry, journal, injected, error);
                }
            }
            if (status != 0) {
                const std::string words = StepErrorText(status, entry);
                entry.state = JournalStep::State::Failed;
                entry.error = error.empty() ? words : error;
                if (!error.empty() && !words.empty()) {
                    entry.error += " (";
                    entry.error += words;
                    entry.error += ')';
                }
                SaveJournal(journal);
                outcome.failure = "step " + std::to_string(number) + " (" + ActionText(action) +
                                  ") failed: " + entry.error;
                outcome.stepTexts.push_back(std::string());
                report.line(outcome.failure);
                return false;
            }
            StopIf(fault, Fault::At::After, number);
            entry.state = JournalStep::State::Done;
            SaveJournal(journal);
            StopIf(fault, Fault::At::Done, number);
            outcome.stepTexts.push_back(DoneText(entry, journal));
            report.line(outcome.stepTexts.back());
        }
    }
    return true;
}

// The calls predicted again on the machine as it is now, against the joint proof.
std::optional<std::string> Surprise(const std::vector<HostCheck>& now, const JointProof& proof,
                                    const Fault& fault) {
    for (std::size_t h = 0; h < now.size(); ++h) {
        for (std::size_t i = 0; i < now[h].calls.size() && i < proof.after[h].size(); ++i) {
            const bool injected = fault.at == Fault::At::Check && h == 0 && i == 0;
            if (injected || !SameEnd(now[h].calls[i], proof.after[h][i])) {
                return "the call " + now[h].calls[i].call.id + " of " + now[h].host.executable +
                       " ends otherwise than the fix was proven to leave it" +
                       (injected ? " (made to differ by --test-fault)" : "");
            }
        }
    }
    return std::nullopt;
}

void WriteCalls(JsonWriter& json, const char* name, const std::vector<CallPrediction>& calls) {
    json.key(name).beginArray();
    for (const CallPrediction& call : calls) {
        WriteCallPrediction(json, call);
    }
    json.endArray();
}

void WriteOutcome(const Outcome& outcome, const std::vector<HostCheck>& before,
                  const std::vector<std::vector<CallPrediction>>& after, bool dryRun) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "fix", RtmVersion());
    json.key("dryRun").boolean(dryRun);
    json.key("result").string(outcome.result);
    json.key("journal").stringOrNull(outcome.journalMade ? outcome.journal.folder.c_str()
                                                         : nullptr);
    json.key("fingerprint")
        .stringOrNull(outcome.journal.fingerprint.empty() ? nullptr
                                                          : outcome.journal.fingerprint.c_str());
    json.key("conflict")
        .stringOrNull(outcome.conflict.empty() ? nullptr : outcome.conflict.c_str());
    json.key("stale").stringOrNull(outcome.stale.empty() ? nullptr : outcome.stale.c_str());
    json.key("failure").stringOrNull(outcome.failure.empty() ? nullptr : outcome.failure.c_str());
    json.key("fixes").beginArray();
    for (std::size_t f = 0; f < outcome.fixes.size(); ++f) {
        json.beginObject();
        json.key("id").string(outcome.fixes[f].id);
        json.key("actions").beginArray();
        for (const CheckAction& action : outcome.fixes[f].actions) {
            WriteAction(json, action);
        }
        json.endArray();
        json.key("mends").beginArray();
        if (f < outcome.mends.size()) {
            for (const std::string& mend : outcome.mends[f]) {
                json.string(mend);
            }
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.key("steps").beginArray();
    for (std::size_t i = 0; i < outcome.journal.steps.size(); ++i) {
        const JournalStep& step = outcome.journal.steps[i];
        json.beginObject();
        json.key("finding").string(step.finding);
        json.key("action");
        WriteAction(json, step.action);
        json.key("state").string(StateName(step.state));
        json.key("error").stringOrNull(step.error.empty() ? nullptr : step.error.c_str());
        const std::string text = i < outcome.stepTexts.size() ? outcome.stepTexts[i] : "";
        json.key("text").stringOrNull(text.empty() ? nullptr : text.c_str());
        json.endObject();
    }
    json.endArray();
    json.key("rollback").beginArray();
    for (const RollbackLine& line : outcome.rollback) {
        json.beginObject();
        json.key("text").string(line.text);
        json.key("error").stringOrNull(line.error.empty() ? nullptr : line.error.c_str());
        json.endObject();
    }
    json.endArray();
    json.key("calls").beginArray();
    for (std::size_t h = 0; h < before.size(); ++h) {
        json.beginObject();
        json.key("host").string(before[h].host.executable);
        WriteCalls(json, "before", before[h].calls);
        WriteCalls(json, "after", h < after.size() ? after[h] : before[h].calls);
        const std::vector<std::string> mended =
            h < after.size() ? Mended(before[h].calls, after[h]) : std::vector<std::string>();
        json.key("mended").beginArray();
        for (const std::string& id : mended) {
            json.string(id);
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.key("skipped").beginArray();
    for (const Skipped& skipped : outcome.skipped) {
        json.beginObject();
        json.key("id").string(skipped.id);
        json.key("host").string(skipped.host);
        json.key("reason").string(skipped.reason);
        json.endObject();
    }
    json.endArray();
    json.key("notProtected").string(kNotProtected);
    json.key("clean").boolean(outcome.clean);
    PrintJsonDocument(json.endObject().text());
}

std::vector<std::vector<CallPrediction>> CallsOf(const std::vector<HostCheck>& checks) {
    std::vector<std::vector<CallPrediction>> calls;
    calls.reserve(checks.size());
    for (const HostCheck& check : checks) {
        calls.push_back(check.calls);
    }
    return calls;
}

bool AllClean(const std::vector<HostCheck>& checks) {
    return std::all_of(checks.begin(), checks.end(),
                       [](const HostCheck& check) { return check.clean(); });
}

void PrintMended(const std::vector<HostCheck>& before,
                 const std::vector<std::vector<CallPrediction>>& after, Report& report) {
    for (std::size_t h = 0; h < before.size() && h < after.size(); ++h) {
        const std::vector<std::string> mended = Mended(before[h].calls, after[h]);
        if (!mended.empty()) {
            report.line("mended for " + before[h].host.executable + ": " + Joined(mended));
        }
    }
}

struct FixRequest {
    std::vector<std::string> hosts;
    std::vector<std::string> under;
    std::vector<std::string> findings;
    CheckOptions options;
    bool dryRun = false;
    std::string journalRoot;
    Fault fault;
    std::optional<Plan> plan;
};

int Finish(const Outcome& outcome, const std::vector<HostCheck>& before,
           const std::vector<std::vector<CallPrediction>>& after, const FixRequest& request,
           const Report& report, int status) {
    if (report.json()) {
        WriteOutcome(outcome, before, after, request.dryRun);
    }
    return status;
}

// Why the plan no longer holds: what the check reads differs, or it proves other actions. On
// success `named` holds the findings to fix (those named, or every one the plan fixes).
std::optional<std::string> Stale(const Plan& plan, const std::vector<HostCheck>& checks,
                                 const CheckCaches& caches, const CheckedRun& run,
                                 const FixRequest& request, std::vector<std::string>& named) {
    const std::vector<std::string> differences =
        FingerprintDifferences(plan.fingerprint, FingerprintOf(caches, run.hosts, request.options));
    if (!differences.empty()) {
        constexpr std::size_t kShown = 5;
        std::vector<std::string> shown(
            differences.begin(), differences.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(kShown, differences.size())));
        return "what the check reads differs from when the plan was made: " + Joined(shown) +
               (differences.size() > kShown
                    ? " (and " + std::to_string(differences.size() - kShown) + " more)"
                    : std::string());
    }
    std::map<std::string, std::vector<CheckAction>> proven;
    for (const HostCheck& check : checks) {
        for (const Finding& finding : check.findings.all()) {
            if (!finding.actions.empty()) {
                proven[FindingId(finding)] = finding.actions;
            }
        }
    }
    if (std::optional<std::string> differs = PlanActionsDiffer(plan, request.findings, proven)) {
        return differs;
    }
    if (named.empty()) {
        for (const auto& [id, actions] : plan.fixes) {
            (void)actions;
            named.push_back(id);
        }
    }
    return std::nullopt;
}

int Fix(const FixRequest& request, Report& report) {
    CheckedRun run;
    if (const int status = CollectHosts(request.hosts, request.under, report.notes(), run)) {
        return status;
    }
    Outcome outcome;
    if (run.hosts.empty()) {
        report.line("no program under the folders uses RuntimeManager.dll: nothing was checked "
                    "and nothing is changed");
        return Finish(outcome, {}, {}, request, report, 1);
    }
    CheckCaches caches;
    const std::vector<HostCheck> checks = CheckAll(run.hosts, request.options, caches);
    std::vector<std::string> named = request.findings;
    if (request.plan) {
        if (const std::optional<std::string> stale =
                Stale(*request.plan, checks, caches, run, request, named)) {
            outcome.result = "stale-plan";
            outcome.stale = *stale;
            report.line("the plan is stale: " + *stale + "; nothing is changed");
            return Finish(outcome, checks, {}, request, report, kStalePlan);
        }
        outcome.journal.fingerprint = request.plan->digest;
    }
    std::string error;
    if (!Choose(checks, named, outcome, error)) {
        outcome.result = "refused";
        report.line(error);
        return Finish(outcome, checks, {}, request, report, 1);
    }
    for (const Skipped& skipped : outcome.skipped) {
        report.line("skipped " + skipped.id + " (" + skipped.host + "): " + skipped.reason);
    }
    if (outcome.fixes.empty()) {
        outcome.clean = AllClean(checks);
        report.line(outcome.clean ? "nothing to fix: every host checked is clean"
                                  : "nothing rtm can fix for the hosts checked");
        return Finish(outcome, checks, CallsOf(checks), request, report,
                      outcome.clean && outcome.skipped.empty() ? 0 : 1);
    }
    const JointProof proof = ProveTogether(checks, request.options, caches, outcome.fixes);
    if (!proof.holds) {
        outcome.result = "conflict";
        outcome.conflict = proof.conflict;
        report.line(proof.conflict + "; none is carried out, and nothing is changed");
        return Finish(outcome, checks, CallsOf(checks), request, report, 1);
    }
    for (const ChosenFix& fix : outcome.fixes) {
        outcome.mends.push_back(MendsOf(fix, checks, proof));
    }
    if (request.dryRun) {
        outcome.result = "dry-run";
        for (std::size_t f = 0; f < outcome.fixes.size(); ++f) {
            const std::vector<std::string>& mends = outcome.mends[f];
            report.line("would fix " + outcome.fixes[f].id +
                        (mends.empty() ? std::string(" (it mends no call)")
                                       : ", mending " + Joined(mends)) +
                        ":");
            for (const CheckAction& action : outcome.fixes[f].actions) {
                report.line("  " + ActionText(action));
            }
        }
        report.line("nothing was changed (--dry-run)");
        report.line(kNotProtected);
        // Clean as the fixes are proven to leave the hosts: nothing left undone, a call served.
        outcome.clean = outcome.skipped.empty() &&
                        std::all_of(proof.after.begin(), proof.after.end(), AnyCallServed);
        return Finish(outcome, checks, proof.after, request, report, outcome.clean ? 0 : 1);
    }
    std::optional<std::string> folder = MakeRunFolder(request.journalRoot, error);
    if (!folder) {
        outcome.result = "refused";
        report.line("cannot keep a journal: " + error + "; nothing is changed");
        return Finish(outcome, checks, CallsOf(checks), request, report, 1);
    }
    outcome.journal.folder = *folder;
    outcome.journalMade = true;
    for (const HostCheck& check : checks) {
        outcome.journal.hosts.push_back(check.host.executable);
    }
    report.line("journal: " + outcome.journal.folder);
    bool carried = CarryOut(outcome, request.fault, report);
    CheckCaches fresh;
    std::vector<HostCheck> now;
    if (carried) {
        outcome.journal.outcome = "applied";
        SaveJournal(outcome.journal);
        now = CheckAll(run.hosts, request.options, fresh);
        if (const std::optional<std::string> surprise = Surprise(now, proof, request.fault)) {
            outcome.failure = *surprise;
            report.line(*surprise);
            carried = false;
        }
    }
    if (!carried) {
        RollBack(outcome.journal, report, outcome);
        outcome.journal.outcome = "rolled-back";
        SaveJournal(outcome.journal);
        outcome.result = "rolled-back";
        CheckCaches again;
        now = CheckAll(run.hosts, request.options, again);
        report.line("rolled back; the journal is " + outcome.journal.folder);
        return Finish(outcome, checks, CallsOf(now), request, report, 1);
    }
    outcome.result = "applied";
    outcome.clean = AllClean(now);
    PrintMended(checks, CallsOf(now), report);
    report.line("checked again: " + std::string(outcome.clean ? "every host checked is clean"
                                                              : "some host still has problems"));
    report.line("journal: " + outcome.journal.folder + " (undo with rtm fix --undo " +
                outcome.journal.folder + ")");
    report.line(kNotProtected);
    return Finish(outcome, checks, CallsOf(now), request, report,
                  outcome.clean && outcome.skipped.empty() ? 0 : 1);
}

// --undo: every step newest first, after checking that each still holds what its step left.
int Undo(const std::string& folder, bool force, Report& report) {
    std::string error;
    std::string owner;
    std::optional<Journal> journal;
    if (GetFileAttributesA((folder + "\\journal.json").c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "no journal of rtm fix in " + folder + " (it holds no journal.json)";
    } else if (!OwnedByAdministrators(folder, owner)) {
        error = folder + " is owned by " + owner +
                ", not by Administrators or SYSTEM: rtm does not trust it as a journal";
    } else {
        journal = LoadJournal(folder, error);
    }
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "fix", RtmVersion());
    json.key("undo").string(folder);
    if (!journal) {
        report.line(error);
        json.key("error").string(error);
        json.key("steps").beginArray().endArray();
        json.key("clean").boolean(false);
        if (report.json()) {
            PrintJsonDocument(json.endObject().text());
        }
        return 1;
    }
    std::vector<UndoVerdict> verdicts(journal->steps.size(), UndoVerdict::NotCarried);
    std::vector<std::string> refusals(journal->steps.size());
    bool refused = false;
    ExpectedStates expected;
    for (std::size_t i = journal->steps.size(); i-- > 0;) {
        const JournalStep& step = journal->steps[i];
        if (step.state == JournalStep::State::Undone) {
            continue;
        }
        verdicts[i] = JudgeUndo(step, *journal, refusals[i], &expected);
        if (verdicts[i] == UndoVerdict::Undo) {
            ExpectUndone(step, expected);
        }
        if (verdicts[i] == UndoVerdict::Refuse) {
            refused = true;
            report.line("refused step " + std::to_string(i + 1) + " (" + ActionText(step.action) +
                        "): " + refusals[i]);
        }
    }
    bool failed = false;
    std::vector<std::string> texts(journal->steps.size());
    if (refused && !force) {
        report.line("nothing was put back: give --force to undo the other steps");
    } else {
        for (std::size_t i = journal->steps.size(); i-- > 0;) {
            JournalStep& step = journal->steps[i];
            if (step.state == JournalStep::State::Undone || verdicts[i] == UndoVerdict::Refuse) {
                continue;
            }
            std::string changed;
            if (verdicts[i] == UndoVerdict::Undo &&
                JudgeUndo(step, *journal, changed) != UndoVerdict::Undo) {
                failed = true;
                refusals[i] = changed;
                texts[i] = "cannot undo step " + std::to_string(i + 1) + " (" +
                           ActionText(step.action) + "): " + changed;
            } else if (verdicts[i] == UndoVerdict::NotCarried) {
                texts[i] = "step " + std::to_string(i + 1) +
                           " was not carried out: nothing to put back" + RemoveCreated(step);
                step.state = JournalStep::State::Undone;
            } else if (UndoStep(step, *journal, error, texts[i]) == 0) {
                step.state = JournalStep::State::Undone;
            } else {
                failed = true;
                refusals[i] = error;
                texts[i] = "cannot undo step " + std::to_string(i + 1) + " (" +
                           ActionText(step.action) + "): " + error;
            }
            SaveJournal(*journal);
            report.line(texts[i]);
        }
    }
    const bool clean = !refused && !failed;
    journal->outcome = clean ? "undone" : journal->outcome;
    SaveJournal(*journal);
    if (clean) {
        report.line("every step of " + folder + " is put back");
    }
    json.key("error").null();
    json.key("steps").beginArray();
    for (std::size_t i = 0; i < journal->steps.size(); ++i) {
        const JournalStep& step = journal->steps[i];
        json.beginObject();
        json.key("finding").string(step.finding);
        json.key("action");
        WriteAction(json, step.action);
        json.key("state").string(StateName(step.state));
        json.key("error").stringOrNull(refusals[i].empty() ? nullptr : refusals[i].c_str());
        json.key("text").stringOrNull(texts[i].empty() ? nullptr : texts[i].c_str());
        json.endObject();
    }
    json.endArray();
    json.key("clean").boolean(clean);
    if (report.json()) {
        PrintJsonDocument(json.endObject().text());
    }
    return clean ? 0 : 1;
}

std::vector<std::string> Values(const CommandLine& line, std::string_view option) {
    const std::vector<const char*> values = line.values(option);
    return std::vector<std::string>(values.begin(), values.end());
}

} // namespace

int RunFixCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("fix"), {}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    Report report(line.has("--json"));
    FixRequest request;
    const std::vector<std::string> faults = Values(line, "--test-fault");
    if (faults.size() > 1) {
        return UsageError(argv[0], "--test-fault may be given once");
    }
    if (!faults.empty()) {
        const std::optional<Fault> fault = ParseFault(faults.front());
        if (!fault) {
            return UsageError(argv[0], "--test-fault takes N:before, N:after, N:done, "
                                       "N:error=CODE or check");
        }
        request.fault = *fault;
    }
    const std::vector<std::string> undo = Values(line, "--undo");
    if (!undo.empty()) {
        for (const char* other : {"--host", "--hosts-under", "--finding", "--dry-run", "--journal",
                                  "--ff", "--switch"}) {
            if (line.has(other)) {
                return UsageError(argv[0], std::string("--undo takes no ") + other);
            }
        }
        if (undo.size() > 1) {
            return UsageError(argv[0], "--undo takes one journal folder");
        }
        return Undo(undo.front(), line.has("--force"), report);
    }
    if (line.has("--force")) {
        return UsageError(argv[0], "--force goes with --undo only");
    }
    request.hosts = Values(line, "--host");
    request.under = Values(line, "--hosts-under");
    request.findings = Values(line, "--finding");
    request.dryRun = line.has("--dry-run");
    request.options.ffOnly = line.has("--ff");
    request.options.json = report.json();
    const std::vector<std::string> switches = Values(line, "--switch");
    if (switches.size() > 1 || (!switches.empty() && switches[0] != "on" && switches[0] != "off")) {
        return UsageError(argv[0], "--switch takes on or off, once");
    }
    if (!switches.empty()) {
        request.options.switchOverride = switches[0] == "on";
    }
    if (const int status = ReadWorkingFolderOption(line, argv[0], request.options.workingFolder);
        status != 0) {
        return status;
    }
    const std::vector<std::string> journals = Values(line, "--journal");
    if (journals.size() > 1) {
        return UsageError(argv[0], "--journal may be given once");
    }
    request.journalRoot = journals.empty() ? DefaultJournalRoot() : FullPath(journals[0].c_str());
    const std::vector<std::string> plans = Values(line, "--plan");
    if (!plans.empty()) {
        if (plans.size() > 1 || !request.hosts.empty() || !request.under.empty() ||
            line.has("--ff") || line.has("--switch") || line.has("--cwd")) {
            return UsageError(argv[0], "--plan takes one file, and the hosts and options come "
                                       "from it");
        }
        std::string error;
        request.plan = ReadPlan(plans[0], error);
        if (!request.plan) {
            Outcome outcome;
            outcome.result = "stale-plan";
            outcome.stale = error;
            report.line("the plan is refused: " + error);
            return Finish(outcome, {}, {}, request, report, kStalePlan);
        }
        request.hosts = request.plan->hosts;
        request.options.ffOnly = request.plan->ffOnly;
        request.options.switchOverride = request.plan->switchOverride;
    }
    if (request.hosts.empty() && request.under.empty()) {
        return UsageError(argv[0], "give --host EXE or --hosts-under FOLDER: rtm fix "
                                   "changes the installation only for programs it has checked");
    }
    return Fix(request, report);
}
