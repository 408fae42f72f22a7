// rtm fix proves the fixes it is to carry out together: all their steps on one view of the
// installation, every call of every host checked predicted again. They hold together when no
// served call gets worse and each call a fix mends ends as its own proof said.
#pragma once

#include "check/CheckHosts.h"

#include <string>
#include <vector>

// One finding's proven fix, as rtm fix carries it out: the same id on several hosts (a shared
// installation) is one fix.
struct ChosenFix {
    std::string id;
    std::vector<CheckAction> actions;
    // The hosts (indices into the checks) whose findings it is, and the finding there.
    std::vector<std::pair<std::size_t, const Finding*>> findings;
};

// Every call of the host over the installation seen with `amendments`, as rtm check predicts
// them (the setting read through the view, unless --switch gives it).
std::vector<CallPrediction> PredictHost(const HostCheck& check, const CheckOptions& options,
                                        const ViewAmendments& amendments, CheckCaches& caches);

struct JointProof {
    bool holds = false;
    std::string conflict; // when it does not hold: which fixes, and what they would do together
    std::vector<std::vector<CallPrediction>> after; // per host, with every fix carried out
};

JointProof ProveTogether(const std::vector<HostCheck>& checks, const CheckOptions& options,
                         CheckCaches& caches, const std::vector<ChosenFix>& fixes);

// The calls of a host that fail before and are served after.
std::vector<std::string> Mended(const std::vector<CallPrediction>& before,
                                const std::vector<CallPrediction>& after);
