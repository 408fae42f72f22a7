// rtm check's blame: a finding breaks a call when the call is not served and its predicted end
// changes once the finding's cause is taken out of the view, together with the causes the call
// meets before it. Findings are then ranked by the calls they break.
#pragma once

#include "CheckFindings.h"
#include "InstallationView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How one call ends, as blame and fixes compare it.
struct CallEnd {
    std::optional<std::string> engine; // the file whose handle the host gets
    std::optional<std::string> engineVersion;
    std::optional<int32_t> error; // what *outError holds; nullopt when never written
    std::optional<std::string> path;
    std::optional<bool> ok; // nullopt: not known (a version only the engine's code sets)

    bool served() const { return ok.value_or(false); }
    bool failed() const { return ok.has_value() && !*ok; }
    bool operator==(const CallEnd& other) const;
    bool operator!=(const CallEnd& other) const { return !(*this == other); }
};

// Predicts call `index` of the host's calls over `view`, with the library's own walk.
using CallPredictor = std::function<CallEnd(std::size_t index, WalkSystem& view)>;

// The host's calls and how each ends on the installation as it is.
struct PredictedCalls {
    std::vector<std::string> ids; // such as "latest:18.0"
    std::vector<CallEnd> ends;
    CallPredictor predict;
    WalkSystem* installation = nullptr; // what the views are made over
};

// Every call's end over `view`.
std::vector<CallEnd> PredictAll(const PredictedCalls& calls, WalkSystem& view);

// Fills each finding's `breaks` with the ids of the calls it breaks, in the calls' order. A
// finding with no cause but a candidate fix (something missing) breaks the calls that fix
// changes. Notes and findings about the setting break none.
void BlameFindings(const PredictedCalls& calls, Findings& findings);

// A finding that breaks calls is a problem, one that breaks none at most a warning; sorted by
// the calls they break, most first, then problems, warnings and notes, otherwise as found.
void RankFindings(Findings& findings);
