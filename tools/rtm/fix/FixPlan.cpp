// The plan's fixes are read off each host's list of findings: a machine-wide finding is described
// once under "machine", but every host it touches lists it by id with its fix and actions.
#include "fix/FixPlan.h"

#include "fix/Journal.h"
#include "fix/JsonReader.h"
#include "output/JsonWriter.h"

#include <algorithm>

namespace {

void AddFindings(const JsonNode& findings, Plan& plan, std::string& error) {
    for (const JsonNode& finding : findings.items()) {
        const std::string& id = finding["id"].string();
        if (id.empty() || finding["actions"].items().empty()) {
            continue;
        }
        std::vector<CheckAction> actions;
        actions.reserve(finding["actions"].items().size());
        for (const JsonNode& node : finding["actions"].items()) {
            const std::optional<CheckAction> action = ActionFromJson(node);
            if (!action) {
                error = "the fix of " + id + " in the plan holds a step rtm does not know";
                return;
            }
            actions.push_back(*action);
        }
        plan.fixes[id] = actions;
    }
}

} // namespace

std::optional<Plan> ReadPlan(const std::string& file, std::string& error) {
    DWORD status = 0;
    const std::optional<std::string> text = ReadBytes(file, status);
    if (!text) {
        error = "cannot read the plan " + file + " (error " + std::to_string(status) + ")";
        return std::nullopt;
    }
    // The one JSON line among whatever else the output held.
    std::optional<JsonNode> document;
    for (std::size_t start = 0; start < text->size() && !document;) {
        std::size_t end = text->find('\n', start);
        end = end == std::string::npos ? text->size() : end;
        const std::string line = text->substr(start, end - start);
        if (!line.empty() && line[0] == '{') {
            document = JsonNode::Parse(line);
        }
        start = end + 1;
    }
    if (!document || (*document)["command"].string() != "check") {
        error = file + " is no rtm check --json output";
        return std::nullopt;
    }
    // Another schema lays out the findings otherwise: reading it as this one would miss fixes.
    const JsonNode& schema = (*document)["schema"];
    if (schema.type() != JsonNode::Type::Number ||
        schema.number() != static_cast<double>(kJsonSchema)) {
        error = file + " was written by an rtm of another JSON schema than " +
                std::to_string(kJsonSchema) + ": make the plan again with this rtm check";
        return std::nullopt;
    }
    Plan plan;
    const std::optional<Fingerprint> fingerprint = ReadFingerprint((*document)["fingerprint"]);
    if (!fingerprint) {
        error = file + " has no fingerprint of what its check read (or it was edited)";
        return std::nullopt;
    }
    plan.fingerprint = *fingerprint;
    plan.digest = (*document)["fingerprint"]["sha256"].string();
    for (const auto& [name, value] : plan.fingerprint) {
        if (name.rfind("host ", 0) == 0) {
            plan.hosts.push_back(value);
        }
    }
    for (const JsonNode& host : (*document)["hosts"].items()) {
        if (!host["named"].boolean()) {
            error = file + " was made for rtm's own seat: make the plan with rtm check --host EXE";
            return std::nullopt;
        }
        AddFindings(host["findings"], plan, error);
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    plan.ffOnly = plan.fingerprint["option ff"] == "yes";
    const std::string& setting = plan.fingerprint["option switch"];
    if (setting == "on" || setting == "off") {
        plan.switchOverride = setting == "on";
    }
    return plan;
}

std::optional<std::string>
PlanActionsDiffer(const Plan& plan, const std::vector<std::string>& chosen,
                  const std::map<std::string, std::vector<CheckAction>>& proven) {
    std::vector<std::string> ids = chosen;
    if (ids.empty()) {
        for (const auto& [id, actions] : plan.fixes) {
            (void)actions;
            ids.push_back(id);
        }
        for (const auto& [id, actions] : proven) {
            (void)actions;
            if (plan.fixes.count(id) == 0) {
                return "the check now proves a fix the plan does not hold, for " + id + " (" +
                       ActionsText(actions) + ")";
            }
        }
    }
    for (const std::string& id : ids) {
        const auto planned = plan.fixes.find(id);
        const auto now = proven.find(id);
        if (planned == plan.fixes.end()) {
            return "the plan holds no fix for " + id;
        }
        if (now == proven.end()) {
            return "the check no longer proves the plan's fix for " + id + " (" +
                   ActionsText(planned->second) + ")";
        }
        if (ActionsText(planned->second) != ActionsText(now->second)) {
            return "the check now proves another fix for " + id + ": " + ActionsText(now->second) +
                   ", not the plan's " + ActionsText(planned->second);
        }
    }
    return std::nullopt;
}
