// rtm check's blame: a finding breaks a call when the call is not ok and its predicted end
// changes once the finding's cause is taken out of a view of the installation, together with the
// causes the call meets before it. Findings are then ranked by the calls they break.
#pragma once

#include "check/CheckActions.h"
#include "check/CheckFindings.h"
#include "predict/CallPrediction.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Predicts call `index` of the host's calls with the library's own walk over the installation
// seen with `amendments`.
using CallPredictor =
    std::function<CallPrediction(std::size_t index, const ViewAmendments& amendments)>;

// The host's calls as they end on the installation as it is, and how to predict them again.
struct PredictedCalls {
    const std::vector<CallPrediction>* calls = nullptr;
    CallPredictor predict;
    // The ends already predicted, by the view's amendments and the call: blame and the fixes'
    // proofs often ask for the same view (a file taken away, or deleted).
    mutable std::map<std::string, CallPrediction> known;
};

// Call `index` over the installation seen with `amendments`, predicted once per view.
const CallPrediction& PredictOne(const PredictedCalls& calls, std::size_t index,
                                 const ViewAmendments& amendments);

// The same end for the host: the same engine (or none), version, error and path buffer, paths
// compared as the system names files.
bool SameEnd(const CallPrediction& a, const CallPrediction& b);
bool Served(const CallPrediction& call);
bool Failed(const CallPrediction& call); // not ok, as far as is known

// Every call over the installation seen with `amendments`.
std::vector<CallPrediction> PredictAll(const PredictedCalls& calls,
                                       const ViewAmendments& amendments);

// Fills each finding's `breaks` with the ids of the calls it breaks, in the calls' order. A
// finding with no cause but a candidate fix (something missing) breaks the failed calls that fix
// changes. Notes and findings about the setting break none.
void BlameFindings(const PredictedCalls& calls, Findings& findings);

// A finding that breaks calls is a problem, one that breaks none at most a warning; sorted by
// the calls they break, most first, then problems, warnings and notes, otherwise as found.
void RankFindings(Findings& findings);
