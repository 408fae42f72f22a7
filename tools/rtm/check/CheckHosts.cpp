// The host loop of rtm check and its output. Without --host the host is rtm.exe itself, whose
// folder and INI file are no program's: the output says so rather than give an all-clear.
#include "check/CheckHosts.h"

#include "check/CheckActions.h"
#include "check/CheckBlame.h"
#include "check/CheckFixes.h"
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

constexpr char kOwnSeat[] =
    "places 4 (host-ini) and 5 (exe-folder) depend on the host: they were checked for rtm.exe, "
    "not for a program that uses the library; give --host EXE to check that program";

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

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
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
               "no all-clear for a program that uses the library: run rtm check --host EXE";
    }
    return "no problems found";
}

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

// One call in a few words: ok, what it gets instead, or how it fails.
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

void PrintCalls(const HostCheck& check) {
    std::printf("calls (switch %s):\n", check.switchOn ? "on" : "off");
    for (std::size_t i = 0; i < check.calls.size();) {
        const std::string& version = check.calls[i].call.version;
        std::string line = "  " + version + " ";
        bool first = true;
        for (; i < check.calls.size() && check.calls[i].call.version == version; ++i) {
            const CallPrediction& call = check.calls[i];
            const std::string kind = call.call.id.substr(0, call.call.id.find(':'));
            line += (first ? " " : " | ") + kind + ": " + CallWords(call);
            first = false;
        }
        std::printf("%s\n", Escaped(line).c_str());
    }
}

void PrintHost(const HostCheck& check) {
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
        std::printf("%s: %s\n", SeverityName(finding.severity), Escaped(finding.text).c_str());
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
    if (host.cannotLoad.empty()) {
        PrintCalls(check);
    }
    std::printf("%s\n", SummaryOf(check).c_str());
}

void WriteFinding(JsonWriter& json, const Finding& finding) {
    json.beginObject();
    json.key("id").string(FindingId(finding));
    json.key("severity").string(SeverityName(finding.severity));
    json.key("kind").string(finding.kind);
    json.key("subject").string(finding.subject);
    json.key("text").string(finding.text);
    json.key("fix").stringOrNull(finding.fix.empty() ? nullptr : finding.fix.c_str());
    json.key("actions").beginArray();
    for (const CheckAction& action : finding.actions) {
        WriteAction(json, action);
    }
    json.endArray();
    json.key("noSafeFix")
        .stringOrNull(finding.noSafeFix.empty() ? nullptr : finding.noSafeFix.c_str());
    json.key("cause");
    WriteCause(json, finding.cause);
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
    json.endObject();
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

void WriteHostMembers(JsonWriter& json, const HostCheck& check) {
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
        WriteFinding(json, finding);
    }
    json.endArray();
    json.key("requests").beginArray();
    for (const CallPrediction& call : check.calls) {
        WriteCall(json, call);
    }
    json.endArray();
    json.key("clean").boolean(check.clean());
    json.key("summary").string(SummaryOf(check));
}

void WriteHosts(const std::vector<HostCheck>& checks, const CheckOptions& options, bool clean,
                const Fingerprint& fingerprint) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "check", RtmVersion());
    // What the check read, for rtm fix --plan to refuse the plan once any of it changes.
    json.key("fingerprint");
    WriteFingerprint(json, fingerprint);
    json.key("ff").boolean(options.ffOnly);
    // One host's members also stand at the top level, as before several could be checked.
    if (checks.size() == 1) {
        WriteHostMembers(json, checks.front());
    } else {
        json.key("clean").boolean(clean);
    }
    json.key("hosts").beginArray();
    for (const HostCheck& check : checks) {
        json.beginObject();
        WriteHostMembers(json, check);
        json.endObject();
    }
    json.endArray();
    std::printf("%s\n", json.endObject().text().c_str());
}

const CallPrediction* CallNamed(const HostCheck& check, const std::string& id) {
    for (const CallPrediction& call : check.calls) {
        if (call.call.id == id) {
            return &call;
        }
    }
    return nullptr;
}

// --needs: each named call must be ok; the first finding that breaks one is named.
bool NeedsMet(const HostCheck& check, const std::vector<std::string>& needs, FILE* out) {
    bool met = true;
    for (const std::string& id : needs) {
        const CallPrediction* call = CallNamed(check, id);
        if (call != nullptr && call->ok.value_or(false)) {
            continue;
        }
        met = false;
        const Finding* cause = nullptr;
        for (const Finding& finding : check.findings.all()) {
            if (cause == nullptr && std::find(finding.breaks.begin(), finding.breaks.end(), id) !=
                                        finding.breaks.end()) {
                cause = &finding;
            }
        }
        std::string why = call == nullptr            ? "it is not checked (see --ff)"
                          : !call->ends.empty()      ? CallWords(*call)
                          : call->ok == std::nullopt ? "its engine's version is not known"
                          : cause != nullptr         ? "broken by: " + cause->text
                                                     : CallWords(*call);
        std::fprintf(out, "needed %s for %s is not ok: %s\n", id.c_str(),
                     check.host.executable.c_str(), why.c_str());
    }
    return met;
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

HostCheck CheckHost(const CheckedHost& host, const CheckOptions& options, CheckCaches& caches) {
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

int CheckHosts(const std::vector<CheckedHost>& hosts, const CheckOptions& options) {
    CheckCaches caches;
    std::vector<HostCheck> checks;
    bool clean = true;
    for (const CheckedHost& host : hosts) {
        checks.push_back(CheckHost(host, options, caches));
        clean = clean && checks.back().clean();
    }
    if (options.json) {
        WriteHosts(checks, options, clean, FingerprintOf(caches, hosts, options));
    } else {
        for (std::size_t i = 0; i < checks.size(); ++i) {
            std::printf("%s", i == 0 ? "" : "\n");
            PrintHost(checks[i]);
        }
        if (checks.size() > 1) {
            std::size_t unclean = 0;
            for (const HostCheck& check : checks) {
                unclean += check.clean() ? 0 : 1;
            }
            std::printf("\n%s checked: %zu with calls broken or none served\n",
                        Plural(checks.size(), "host").c_str(), unclean);
        }
    }
    if (!options.needs.empty()) {
        bool met = true;
        for (const HostCheck& check : checks) {
            met = NeedsMet(check, options.needs, options.json ? stderr : stdout) && met;
        }
        return met ? 0 : 1;
    }
    return clean ? 0 : 1;
}
