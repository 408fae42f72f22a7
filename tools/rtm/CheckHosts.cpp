// The host loop of rtm check and its output. Without --host the host is rtm.exe itself, whose
// folder and INI file are no program's: the output says so rather than give an all-clear.
#include "CheckHosts.h"

#include "CheckImpact.h"
#include "JsonWriter.h"

#include "trace/TraceFormat.h"

#include <cstdio>

namespace {

constexpr char kOwnSeat[] =
    "places 4 (host-ini) and 5 (exe-folder) depend on the host: they were checked for rtm.exe, "
    "not for a program that uses the library; give --host EXE to check that program";

void PrintLine(const char* line, void* /*context*/) {
    std::printf("%s\n", line);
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

// The last line of a host's report. Never an all-clear for rtm's own seat, nor where nothing is
// installed at all.
std::string SummaryOf(const HostCheck& check) {
    const std::size_t problems = check.findings.count(Severity::Problem);
    const std::size_t warnings = check.findings.count(Severity::Warning);
    if (problems + warnings != 0) {
        return Plural(problems, "problem") + ", " + Plural(warnings, "warning");
    }
    if (NothingServed(check.requests)) {
        return "nothing to check: no engine is in any place the library searches for this host, "
               "so every request fails with error 1157";
    }
    if (!check.host.named) {
        return "nothing wrong for rtm.exe's own seat and the places every host shares; this is "
               "no all-clear for a program that uses the library: run rtm check --host EXE";
    }
    return "no problems found";
}

void PrintHost(const HostCheck& check) {
    const CheckedHost& host = check.host;
    const SettingReport& setting = check.setting;
    std::printf("host:    %s%s\n", host.executable.c_str(),
                host.named ? "" : " (rtm's own seat: no --host given)");
    if (!host.named) {
        std::printf("  %s\n", kOwnSeat);
    }
    PrintSettingLine(setting);
    for (const Finding& finding : check.findings.all()) {
        std::printf("%s: %s\n", SeverityName(finding.severity), finding.text.c_str());
        if (!finding.fix.empty()) {
            std::printf("  to fix: %s\n", finding.fix.c_str());
        }
        if (!finding.noSafeFix.empty()) {
            std::printf("  no safe fix: %s\n", finding.noSafeFix.c_str());
        }
        if (!finding.breaks.empty()) {
            std::printf("  breaks %s: %s\n", Plural(finding.breaks.size(), "request").c_str(),
                        Joined(finding.breaks).c_str());
        }
    }
    std::printf("%s\n", SummaryOf(check).c_str());
}

void WriteFinding(JsonWriter& json, const Finding& finding) {
    json.beginObject();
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
    json.endObject();
}

void WriteRequest(JsonWriter& json, const RequestOutcome& outcome) {
    json.beginObject();
    json.key("request").string(outcome.name());
    json.key("version").string(outcome.version);
    json.key("ff").boolean(outcome.ff);
    json.key("fromHost").boolean(outcome.fromHost);
    json.key("engine").stringOrNull(outcome.taken ? outcome.taken->path.c_str() : nullptr);
    const bool versioned = outcome.taken && outcome.taken->taken == FileTaken::Engine;
    json.key("engineVersion").stringOrNull(versioned ? outcome.taken->version.c_str() : nullptr);
    json.key("broken").boolean(outcome.broken);
    json.endObject();
}

void WriteHostMembers(JsonWriter& json, const HostCheck& check) {
    json.key("host").string(check.host.executable);
    json.key("named").boolean(check.host.named);
    json.key("setting").beginObject();
    json.key("file").string(check.setting.file);
    json.key("value").stringOrNull(check.setting.value.empty() ? nullptr
                                                               : check.setting.value.c_str());
    json.key("enabled").boolean(check.setting.enabled);
    json.endObject();
    json.key("findings").beginArray();
    for (const Finding& finding : check.findings.all()) {
        WriteFinding(json, finding);
    }
    json.endArray();
    json.key("requests").beginArray();
    for (const RequestOutcome& outcome : check.requests) {
        WriteRequest(json, outcome);
    }
    json.endArray();
    json.key("clean").boolean(check.clean());
    json.key("summary").string(SummaryOf(check));
}

void WriteHosts(const std::vector<HostCheck>& checks, bool ffOnly, bool clean) {
    JsonWriter json;
    json.beginObject();
    json.key("command").string("check");
    json.key("ff").boolean(ffOnly);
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

} // namespace

bool HostCheck::clean() const {
    return findings.count(Severity::Problem) + findings.count(Severity::Warning) == 0;
}

HostCheck CheckHost(const CheckedHost& host, bool ffOnly) {
    HostCheck check;
    check.host = host;
    check.setting = CheckSetting(host, check.findings);
    if (!host.engineVersion.empty()) {
        check.findings.add(Severity::Note, "host-is-an-engine", host.executable,
                           host.executable + " is itself an engine of " + host.engineVersion +
                               ": it serves that version before any place of the search",
                           "");
    }
    CheckInstallations(host, ffOnly, check.findings);
    check.requests = PredictHostRequests(host, check.setting.enabled, ffOnly, check.findings);
    RankByImpact(check.requests, check.findings);
    return check;
}

int CheckHosts(const std::vector<CheckedHost>& hosts, bool ffOnly, bool json) {
    std::vector<HostCheck> checks;
    bool clean = true;
    for (const CheckedHost& host : hosts) {
        checks.push_back(CheckHost(host, ffOnly));
        clean = clean && checks.back().clean();
    }
    if (json) {
        WriteHosts(checks, ffOnly, clean);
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
            std::printf("\n%s checked: %zu with problems or warnings\n",
                        Plural(checks.size(), "host").c_str(), unclean);
        }
    }
    return clean ? 0 : 1;
}
