// rtm fix --plan PLAN.json: a saved rtm check --json output that selects the findings to fix and
// pins what they rest on. It is never trusted as a list of changes: the check is made again and
// must read the same and prove exactly the plan's actions.
#pragma once

#include "check/CheckActions.h"
#include "fix/FixProof.h"
#include "fix/PlanFingerprint.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct Plan {
    Fingerprint fingerprint;
    std::string digest;
    std::vector<std::string> hosts; // as the check was given them
    bool ffOnly = false;
    std::optional<bool> switchOverride;
    // Every finding of the plan that has a proven fix, by id, with its actions.
    std::map<std::string, std::vector<CheckAction>> fixes;
};

// Reads the plan; nullopt and `error` when it is no rtm check --json output with a fingerprint,
// or was made for rtm's own seat (without --host).
std::optional<Plan> ReadPlan(const std::string& file, std::string& error);

// Why the chosen findings' fixes (all the plan's, or those named) are not exactly the plan's
// actions, or nullopt when they are. `proven` holds the new check's fixes by id.
std::optional<std::string>
PlanActionsDiffer(const Plan& plan, const std::vector<std::string>& chosen,
                  const std::map<std::string, std::vector<CheckAction>>& proven);
