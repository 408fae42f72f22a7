// Helpers shared by the tests of rtm and of the library's trace.
#include "RtmScenarioSupport.h"

#include <optional>

std::string SharedDll(const std::string& version, const std::string& name) {
    return MachineState::SharedRuntimeFolder(version) + "\\" + name;
}

Scenario RtmScenario() {
    Scenario scenario;
    scenario.hostProgram("rtm.exe").hostName("rtm.exe");
    return scenario;
}

JsonValue JsonOutput(const HostRun& run) {
    for (const std::string& line : run.lines) {
        if (!line.empty() && line[0] == '{') {
            std::optional<JsonValue> value = JsonValue::Parse(line);
            EXPECT_TRUE(value.has_value()) << "not valid JSON: " << line;
            return value.value_or(JsonValue());
        }
    }
    ADD_FAILURE() << "no JSON line in the output";
    return JsonValue();
}

JsonValue CheckedHostOf(const JsonValue& check, std::size_t index) {
    const std::vector<JsonValue>& hosts = check["hosts"].items();
    if (index >= hosts.size()) {
        ADD_FAILURE() << "no host " << index << " in the check document";
        return JsonValue();
    }
    std::vector<JsonValue> findings;
    for (const JsonValue& entry : hosts[index]["findings"].items()) {
        JsonValue finding = entry;
        if (entry["machineWide"].boolean()) {
            bool found = false;
            for (const JsonValue& machine : check["machine"]["findings"].items()) {
                if (machine["id"].string() != entry["id"].string()) {
                    continue;
                }
                found = true;
                for (const auto& [name, value] : machine.members()) {
                    // The host's own severity stands: what the finding does there.
                    finding = entry.has(name) ? finding : finding.with(name, value);
                }
            }
            EXPECT_TRUE(found) << "machine-wide finding " << entry["id"].string()
                               << " is not under machine.findings";
        }
        findings.push_back(std::move(finding));
    }
    return hosts[index].with("findings", JsonValue::Array(std::move(findings)));
}

JsonValue HostCheckJson(const Scenario& scenario) {
    return CheckedHostOf(JsonOutput(
        scenario.runFromBin("rtm.exe", {"check", "--host", scenario.hostPath(), "--json"})));
}

const JsonValue* FindingOfKind(const JsonValue& check, const std::string& kind) {
    for (const JsonValue& finding : check["findings"].items()) {
        if (finding["kind"].string() == kind) {
            return &finding;
        }
    }
    return nullptr;
}
