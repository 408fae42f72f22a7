// The host loop of rtm check and its output. Without --host the host is rtm.exe itself, whose
// folder and INI file are no program's: the output says so rather than give an all-clear.
#include "check/CheckHosts.h"
#include "check/CheckFindings.h"
#include "output/JsonAnswer.h"

#include "check/CheckActions.h"
#include "check/CheckBlame.h"
#include "check/CheckFixes.h"
#include "check/CheckReport.h"
#include "hosts/HostSearch.h"
#include "check/LoadFindings.h"
#include "fix/PlanFingerprint.h"
#include "output/JsonWriter.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"
#include "pe/PeImports.h"

#include "BCRTESwitch.h"
#include "trace/TraceFormat.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string EndWords(const CallEnd& end) {
    if (end.ok.value_or(false)) {
        return "ok";
    }
    if (end.engine) {
        return "gets " +
               (end.engineVersion && !end.engineVersion->empty() ? *end.engineVersion
                                                                 : std::string("no version")) +
               " (" + *end.engine + ")";
    }
    return "fails, error " + std::to_string(end.error.value_or(0));
}

} // namespace

std::string CallWords(const CallPrediction& call) {
    if (!call.ends.empty()) {
        std::string words = !call.ok   ? "not known:"
                            : *call.ok ? "ok either way:"
                                       : "fails either way:";
        for (const CallEnd& end : call.ends) {
            words += " " + EndWords(end) + " if " + end.condition + ";";
        }
        words.pop_back();
        return words;
    }
    if (call.engine) {
        if (call.versionNotKnown) {
            return "version not known (" + *call.engine + ")";
        }
        if (call.ok.value_or(false)) {
            return "ok";
        }
        const std::string& version = *call.engineVersion;
        return (version.empty() ? std::string("gets no version") : "gets " + version) + " (" +
               *call.engine + ")";
    }
    std::string words = "fails, error " + std::to_string(call.error.value_or(0));
    if (const FileLoad* failed = call.failedLoad()) {
        words += " (" + failed->path + ")";
    }
    return words;
}

namespace {

constexpr char kOwnSeat[] =
    "places 4 (host-ini) and 5 (exe-folder) depend on the host: they were checked for rtm.exe, "
    "not for a program that uses the library; check that program with rtm check --host "
    "\"C:\\...\\app.exe\"";

void PrintLine(const char* line, void* /*context*/) {
    std::printf("%s\n", Escaped(line).c_str());
}

// The setting in the library's own words, as its trace and rtm explain give it.
void PrintSettingLine(const SettingReport& setting) {
    LoadStep step;
    step.kind = LoadStepKind::Setting;
    step.error = setting.result;
    step.path = setting.file.c_str();
    step.value = setting.value.c_str();
    step.switchOn = setting.enabled;
    step.offWord = !setting.enabled;
    TraceFormatter(PrintLine, nullptr).step(step);
}

std::string Plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

bool AnyBroken(const Findings& findings) {
    return std::any_of(findings.all().begin(), findings.all().end(),
                       [](const Finding& finding) { return !finding.breaks.empty(); });
}

// The last line of a host's report. Never an all-clear for rtm's own seat, nor where no call is
// served.
std::string SummaryOf(const HostCheck& check) {
    const std::size_t problems = check.findings.count(Severity::Problem);
    const std::size_t warnings = check.findings.count(Severity::Warning);
    if (problems + warnings != 0) {
        // A host that cannot load the library makes no call to predict.
        const bool unserved = check.host.cannotLoad.empty() && !AnyCallServed(check.calls);
        return Plural(problems, "problem") + ", " + Plural(warnings, "warning") +
               (unserved ? "; no call gets an engine it accepts" : "");
    }
    if (!AnyCallServed(check.calls)) {
        return "nothing to check: no engine in any place the library searches for this host "
               "serves a call, so every call fails";
    }
    if (!check.host.named) {
        return "nothing wrong for rtm.exe's own seat and the places every host shares; this is "
               "no all-clear for a program that uses the library: run rtm check --host "
               "\"C:\\...\\app.exe\" with the program's path";
    }
    return "no problems found";
}

// Where a served call's engine came from: the place's name as the search order gives it.
std::string SourceWords(const CallPrediction& call) {
    switch (call.source) {
    case PickSource::HostExecutable:
        return "the host executable";
    case PickSource::LoadedModule:
        return "a loaded module";
    case PickSource::Disk:
        return call.place.empty() ? std::string("disk") : call.place;
    case PickSource::Unknown:
        break;
    }
    return "";
}

// "breaks 5 calls: ...; 4 more would still fail: nothing else serves 16.0, 17.0 (...)": the
// calls served without the cause apart from those that fail another way too.
std::string BreaksText(const Finding& finding) {
    std::vector<std::string> served;
    std::vector<std::string> still;
    std::vector<std::string> versions;
    for (const std::string& id : finding.breaks) {
        if (std::find(finding.wouldServe.begin(), finding.wouldServe.end(), id) !=
            finding.wouldServe.end()) {
            served.push_back(id);
            continue;
        }
        still.push_back(id);
        const std::string version = id.substr(id.find(':') + 1);
        if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
            versions.push_back(version);
        }
    }
    const std::string nothingElse =
        "nothing else serves " + Joined(versions) + " (" + Joined(still) + ")";
    if (served.empty()) {
        return "breaks " + Plural(still.size(), "call") +
               ", which would still fail without it: " + nothingElse;
    }
    std::string text = "breaks " + Plural(served.size(), "call") + ": " + Joined(served);
    if (!still.empty()) {
        text += "; " + std::to_string(still.size()) + " more would still fail: " + nothingElse;
    }
    return text;
}

// A call's end for the calls table: ok or what it gets, with the engine's version, place and
// file; or the failure, its code in words and the file that failed.
std::string CallTableEnd(const CallPrediction& call) {
    if (!call.ends.empty()) {
        return CallWords(call);
    }
    if (!call.engine) {
        const DWORD code = static_cast<DWORD>(call.error.value_or(0));
        std::string words = "fails, " + std::to_string(code);
        if (const char* meaning = LoadErrorWords(code)) {
            words += std::string(" ") + meaning;
        }
        if (const FileLoad* failed = call.failedLoad()) {
            words += ": " + failed->path;
        }
        return words;
    }
    if (call.versionNotKnown) {
        return "version not known: " + *call.engine;
    }
    const std::string version = call.engineVersion.value_or("");
    std::string words = call.ok.value_or(false) ? "ok, " + version
                        : version.empty()       ? std::string("gets no version")
                                                : "gets " + version;
    const std::string source = SourceWords(call);
    return words + (source.empty() ? "" : " from " + source) + ": " + *call.engine;
}

// Whether any FF engine is installed where some FF call looks: then the FF calls are shown.
bool AnyFfEngine(const HostCheck& check) {
    return std::any_of(check.calls.begin(), check.calls.end(), [](const CallPrediction& call) {
        return call.call.ff && (call.engine || !call.loads.empty());
    });
}

// One line per version; the calls of a version that end alike are said once, by their kinds
// ("exact, latest: ..."), or as "all calls" when every call shown does.
void PrintCalls(const HostCheck& check, bool allCalls) {
    const bool showFf = allCalls || AnyFfEngine(check);
    std::printf("calls (switch %s%s):\n", check.switchOn ? "on" : "off",
                showFf ? ""
                       : "; FF calls left out: no FF engine is installed, --all-calls shows them");
    for (std::size_t i = 0; i < check.calls.size();) {
        const std::string& version = check.calls[i].call.version;
        std::vector<std::pair<std::string, std::string>> ends; // the calls' kinds, their end
        std::size_t shown = 0;
        for (; i < check.calls.size() && check.calls[i].call.version == version; ++i) {
            const CallPrediction& call = check.calls[i];
            if (call.call.ff && !showFf) {
                continue;
            }
            ++shown;
            const std::string kind = call.call.id.substr(0, call.call.id.find(':'));
            const std::string end = CallTableEnd(call);
            auto same = std::find_if(ends.begin(), ends.end(),
                                     [&](const auto& known) { return known.second == end; });
            if (same == ends.end()) {
                ends.emplace_back(kind, end);
            } else {
                same->first += ", " + kind;
            }
        }
        std::string line = "  " + version + "  ";
        if (ends.size() == 1 && shown > 1) {
            line += (shown == 2 ? "both calls: " : "all calls: ") + ends.front().second;
        } else {
            for (std::size_t k = 0; k < ends.size(); ++k) {
                line += (k == 0 ? "" : " | ") + ends[k].first + ": " + ends[k].second;
            }
        }
        std::printf("%s\n", Escaped(line).c_str());
    }
}

void PrintFinding(const Finding& finding, bool machineWide, bool described) {
    if (machineWide && described) {
        std::printf("%s: machine-wide finding %s (above)\n", SeverityName(finding.severity),
                    FindingId(finding).c_str());
    } else {
        std::printf("%s: %s\n", SeverityName(finding.severity), Escaped(finding.text).c_str());
    }
    if (!finding.fix.empty()) {
        std::printf("  to fix: %s\n", Escaped(finding.fix).c_str());
    }
    if (!finding.noSafeFix.empty()) {
        std::printf("  no safe fix: %s\n", Escaped(finding.noSafeFix).c_str());
    }
    if (!finding.breaks.empty()) {
        std::printf("  %s\n", BreaksText(finding).c_str());
    }
}

// `machineAbove`: the machine-wide findings were printed once before the hosts.
void PrintHost(const CheckReport& report, std::size_t index, bool machineAbove, bool allCalls) {
    const HostCheck& check = report.checks[index];
    const CheckedHost& host = check.host;
    std::printf("host:    %s%s\n", Escaped(host.executable).c_str(),
                host.named ? "" : " (rtm's own seat: no --host given)");
    if (!host.named) {
        std::printf("  %s\n", kOwnSeat);
    }
    if (host.cannotLoad.empty()) {
        PrintSettingLine(check.setting);
    }
    for (const Finding& finding : check.findings.all()) {
        PrintFinding(finding, report.machineWide(finding), machineAbove);
    }
    if (host.cannotLoad.empty()) {
        PrintCalls(check, allCalls);
    }
    std::printf("%s\n", SummaryOf(check).c_str());
}

void PrintReport(const CheckReport& report, bool allCalls) {
    const bool several = report.checks.size() > 1;
    const std::vector<Finding> machine = report.machineFindings();
    const bool machineAbove = several && !machine.empty();
    if (machineAbove) {
        std::printf("machine-wide (the same for every host; each host below says what they "
                    "break there and how to fix them):\n");
        for (const Finding& finding : machine) {
            std::printf("%s: %s [%s]\n", SeverityName(finding.severity),
                        Escaped(finding.text).c_str(), FindingId(finding).c_str());
        }
    }
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        std::printf("%s", i == 0 && !machineAbove ? "" : "\n");
        PrintHost(report, i, machineAbove, allCalls);
    }
    if (several) {
        std::size_t unclean = 0;
        for (std::size_t i = 0; i < report.checks.size(); ++i) {
            unclean += report.hostClean(i) ? 0 : 1;
        }
        std::printf("\n%s checked: %zu with calls broken or none served\n",
                    Plural(report.checks.size(), "host").c_str(), unclean);
    }
}

// What a finding is, the same for every host that meets it.
void WriteFindingDescription(JsonWriter& json, const Finding& finding) {
    json.key("id").string(FindingId(finding));
    json.key("severity").string(SeverityName(finding.severity));
    json.key("kind").string(finding.kind);
    json.key("subject").string(finding.subject);
    json.key("text").string(finding.text);
    json.key("cause");
    WriteCause(json, finding.cause);
}

// What a finding means for one host: the calls it breaks there and the fix proven there.
void WriteFindingForHost(JsonWriter& json, const Finding& finding) {
    json.key("fix").stringOrNull(finding.fix.empty() ? nullptr : finding.fix.c_str());
    json.key("actions").beginArray();
    for (const CheckAction& action : finding.actions) {
        WriteAction(json, action);
    }
    json.endArray();
    json.key("noSafeFix")
        .stringOrNull(finding.noSafeFix.empty() ? nullptr : finding.noSafeFix.c_str());
    json.key("breaks").number(static_cast<int64_t>(finding.breaks.size()));
    json.key("broken").beginArray();
    for (const std::string& name : finding.breaks) {
        json.string(name);
    }
    json.endArray();
    json.key("wouldServe").beginArray();
    for (const std::string& name : finding.wouldServe) {
        json.string(name);
    }
    json.endArray();
}

void WriteEnd(JsonWriter& json, const CallEnd& end) {
    json.beginObject();
    json.key("if").string(end.condition);
    json.key("engine").stringOrNull(end.engine ? end.engine->c_str() : nullptr);
    json.key("engineVersion")
        .stringOrNull(end.engineVersion ? end.engineVersion->c_str() : nullptr);
    json.key("error");
    if (end.error) {
        json.number(*end.error);
    } else {
        json.null();
    }
    json.key("path").stringOrNull(end.path.empty() ? nullptr : end.path.c_str());
    json.key("ok");
    if (end.ok) {
        json.boolean(*end.ok);
    } else {
        json.null();
    }
    json.endObject();
}

// A host's entry: the id and severity alone for a machine-wide finding (described once under
// "machine"), every member for one about this host.
void WriteFinding(JsonWriter& json, const Finding& finding, bool machineWide) {
    json.beginObject();
    if (machineWide) {
        json.key("id").string(FindingId(finding));
        json.key("severity").string(SeverityName(finding.severity));
    } else {
        WriteFindingDescription(json, finding);
    }
    json.key("machineWide").boolean(machineWide);
    WriteFindingForHost(json, finding);
    json.endObject();
}

void WriteCall(JsonWriter& json, const CallPrediction& call) {
    json.beginObject();
    json.key("id").string(call.call.id);
    json.key("call").string(call.call.exact ? "LoadExactRTE" : "LoadLatestCompatibleRTE");
    json.key("dll").string(call.call.dll);
    json.key("version").string(call.call.version);
    json.key("ff").boolean(call.call.ff);
    json.key("engine").stringOrNull(call.engine ? call.engine->c_str() : nullptr);
    json.key("engineVersion")
        .stringOrNull(call.engineVersion ? call.engineVersion->c_str() : nullptr);
    json.key("error");
    if (call.error) {
        json.number(*call.error);
    } else {
        json.null();
    }
    // Null when the call left the host's buffer as it was, or when that is not known.
    json.key("path").stringOrNull(call.path.empty() || !call.pathKnown ? nullptr
                                                                       : call.path.c_str());
    json.key("ok");
    if (call.ok) {
        json.boolean(*call.ok);
    } else {
        json.null();
    }
    json.key("dependsOn").beginArray();
    for (const std::string& unknown : call.dependsOn) {
        json.string(unknown);
    }
    json.endArray();
    json.key("ends");
    if (call.ends.empty()) {
        json.null();
    } else {
        json.beginArray();
        for (const CallEnd& end : call.ends) {
            WriteEnd(json, end);
        }
        json.endArray();
    }
    json.endObject();
}

void WriteSetting(JsonWriter& json, const SettingReport& setting) {
    json.key("setting").beginObject();
    json.key("file").string(setting.file);
    json.key("result").number(setting.result);
    json.key("resultText").stringOrNull(IniResultWords(setting.result));
    json.key("value").stringOrNull(setting.value.empty() ? nullptr : setting.value.c_str());
    json.key("enabled").boolean(setting.enabled);
    json.endObject();
}

void WriteNeeds(JsonWriter& json, const std::vector<NeedResult>& needs) {
    json.beginArray();
    for (const NeedResult& need : needs) {
        json.beginObject();
        json.key("id").string(need.id);
        json.key("ok").boolean(need.ok);
        json.key("brokenBy").stringOrNull(need.brokenBy.empty() ? nullptr : need.brokenBy.c_str());
        json.endObject();
    }
    json.endArray();
}

void WriteHostMembers(JsonWriter& json, const CheckReport& report, std::size_t index) {
    const HostCheck& check = report.checks[index];
    json.key("host").string(check.host.executable);
    json.key("named").boolean(check.host.named);
    json.key("cannotLoad")
        .stringOrNull(check.host.cannotLoad.empty() ? nullptr : check.host.cannotLoad.c_str());
    if (check.host.cannotLoad.empty()) {
        WriteSetting(json, check.setting);
    } else {
        json.key("setting").null(); // the program never reads it
    }
    json.key("switch").boolean(check.switchOn);
    json.key("findings").beginArray();
    for (const Finding& finding : check.findings.all()) {
        WriteFinding(json, finding, report.machineWide(finding));
    }
    json.endArray();
    json.key("requests").beginArray();
    for (const CallPrediction& call : check.calls) {
        WriteCall(json, call);
    }
    json.endArray();
    json.key("needs");
    WriteNeeds(json, report.needs[index]);
    json.key("clean").boolean(report.hostClean(index));
    json.key("summary").string(SummaryOf(check));
}

// --needs over every host: a call is ok when it is ok for each; the first breaking finding.
std::vector<NeedResult> AllNeeds(const CheckReport& report) {
    std::vector<NeedResult> all;
    for (const std::vector<NeedResult>& host : report.needs) {
        for (std::size_t i = 0; i < host.size(); ++i) {
            if (all.size() <= i) {
                all.push_back(host[i]);
            } else if (all[i].ok && !host[i].ok) {
                all[i] = host[i];
            }
        }
    }
    return all;
}

void WriteStrings(JsonWriter& json, const char* name, const std::vector<std::string>& values) {
    json.key(name).beginArray();
    for (const std::string& value : values) {
        json.string(value);
    }
    json.endArray();
}

// --hosts-under: the folders searched and the places the search did not look into; null without.
void WriteHostsUnder(JsonWriter& json, const HostSearch* search) {
    json.key("hostsUnder");
    if (search == nullptr) {
        json.null();
        return;
    }
    json.beginObject();
    WriteStrings(json, "folders", search->folders);
    WriteStrings(json, "notFollowed", search->notFollowed);
    WriteStrings(json, "tooDeep", search->tooDeep);
    WriteStrings(json, "tooLong", search->tooLong);
    WriteStrings(json, "unlisted", search->unlisted);
    json.key("complete").boolean(!search->cutShort);
    json.endObject();
}

void WriteReport(const CheckReport& report, const CheckOptions& options,
                 const Fingerprint& fingerprint) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "check", RtmVersion());
    // What the check read, for rtm fix --plan to refuse the plan once any of it changes.
    json.key("fingerprint");
    WriteFingerprint(json, fingerprint);
    json.key("ff").boolean(options.ffOnly);
    json.key("clean").boolean(report.status() == 0);
    json.key("needs");
    WriteNeeds(json, AllNeeds(report));
    WriteHostsUnder(json, options.hostsUnder);
    json.key("machine").beginObject();
    json.key("findings").beginArray();
    for (const Finding& finding : report.machineFindings()) {
        json.beginObject();
        WriteFindingDescription(json, finding);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    json.key("hosts").beginArray();
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        json.beginObject();
        WriteHostMembers(json, report, i);
        json.endObject();
    }
    json.endArray();
    PrintJsonDocument(json.endObject().text());
}

// --needs in words: a line for each call that is not ok.
void PrintNeeds(const CheckReport& report, FILE* out) {
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        for (const NeedResult& need : report.needs[i]) {
            if (!need.ok) {
                std::fprintf(out, "needed %s for %s is not ok: %s\n", need.id.c_str(),
                             Escaped(report.checks[i].host.executable).c_str(),
                             Escaped(need.why).c_str());
            }
        }
    }
}

} // namespace

void WriteCallPrediction(JsonWriter& json, const CallPrediction& call) {
    WriteCall(json, call);
}

bool HostCheck::clean() const {
    return !AnyBroken(findings) && AnyCallServed(calls);
}

std::shared_ptr<PredictionCache> CheckCaches::of(const ViewAmendments& amendments) {
    std::shared_ptr<PredictionCache>& cache = amended[AmendmentsKey(amendments)];
    if (!cache) {
        cache = std::make_shared<PredictionCache>();
    }
    return cache;
}

HostCheck CheckHost(const CheckedHost& host, const CheckOptions& options, CheckCaches& caches,
                    bool findOnly) {
    HostCheck check;
    check.host = host;
    if (!host.cannotLoad.empty()) {
        // Every call it makes fails before the library's code runs: nothing else to predict.
        check.findings.add(Severity::Problem, "cannot-load-library", host.executable,
                           host.executable + " imports RuntimeManager.dll but is " +
                               host.cannotLoad + "; no call it makes to the library can work",
                           "use a 64-bit (x86-64) build of " + host.executable);
        return check;
    }
    check.setting = CheckSetting(host, check.findings);
    check.switchOn = options.switchOverride.value_or(check.setting.enabled);
    if (!host.engineVersion.empty()) {
        check.findings.add(Severity::Note, "host-is-an-engine", host.executable,
                           host.executable + " is itself an engine of " + host.engineVersion +
                               ": it serves that version before any place of the search",
                           "");
    }
    InstallationView view({}, caches.installation);
    view.setHostProcess(host.file, options.workingFolder);
    CheckInstallations(host, options.ffOnly, view, check.findings);

    SettingSource source;
    source.read = true;
    source.file = check.setting.file;
    source.result = check.setting.result;
    source.value = check.setting.value;
    source.off = !check.setting.enabled;
    PredictionInputs inputs;
    inputs.host = host.described;
    inputs.switchOn = check.switchOn;
    inputs.setting = &source;
    for (const HostCall& call : HostCalls()) {
        if (!options.ffOnly || call.ff) {
            check.calls.push_back(PredictCall(call, inputs, view));
        }
    }
    AddLoadFindings(check.calls, check.findings);
    if (findOnly) {
        return check;
    }
    // Blame and fixes predict the calls again over amended views of the installation, each with
    // the cache of its amendments: what a view hides changes what a load finds.
    PredictedCalls predicted;
    predicted.calls = &check.calls;
    predicted.predict = [&](std::size_t index, const ViewAmendments& amendments) {
        InstallationView amended(amendments, caches.of(amendments));
        amended.shareHostProcess(view);
        return PredictCall(check.calls[index].call, inputs, amended);
    };
    BlameFindings(predicted, check.findings);
    RankFindings(check.findings);
    ProveFixes(predicted, check.findings);
    return check;
}

int CheckHosts(const std::vector<CheckedHost>& hosts, const CheckOptions& options,
               int floorStatus) {
    CheckCaches caches;
    CheckReport report;
    report.floorStatus = floorStatus;
    for (const CheckedHost& host : hosts) {
        report.checks.push_back(CheckHost(host, options, caches));
        report.needs.push_back(NeedResults(report.checks.back(), options.needs));
    }
    // What the hosts' checks read, as rtm fix reads it again for a plan: the pass that tells
    // machine-wide findings apart reads a host folder of its own (named after this process).
    const Fingerprint fingerprint =
        options.json ? FingerprintOf(caches, hosts, options) : Fingerprint();
    report.machine = MachineFindings(options, caches);
    if (options.json) {
        WriteReport(report, options, fingerprint);
    } else {
        PrintReport(report, options.allCalls);
    }
    PrintNeeds(report, options.json ? stderr : stdout);
    return report.status();
}
