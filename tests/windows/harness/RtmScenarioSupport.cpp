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
