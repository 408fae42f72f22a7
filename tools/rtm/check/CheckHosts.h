// rtm check for one host or several: each host's setting, findings and the 18 calls it can make
// as the library's own walk answers them, printed as text or JSON grouped per host, and the exit
// status that says whether the hosts will work.
#pragma once

#include "check/CheckFindings.h"
#include "predict/CallPrediction.h"
#include "predict/InstallationView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HostSearch;

struct CheckOptions {
    bool ffOnly = false; // the FF calls only
    bool json = false;
    bool allCalls = false; // the FF calls in the text too when no FF engine is installed
    std::optional<bool> switchOverride;     // --switch on|off: the host sets the switch itself
    std::vector<std::string> needs;         // --needs: the ids of the calls the host makes
    std::string workingFolder;              // --cwd: the folder every host starts in; empty: none
    const HostSearch* hostsUnder = nullptr; // --hosts-under: what was searched and what not
};

struct HostCheck {
    CheckedHost host;
    SettingReport setting;
    bool switchOn = true; // as the calls were predicted
    Findings findings;    // ranked: most calls broken first
    std::vector<CallPrediction> calls;

    // No finding breaks a call, and some call is served.
    bool clean() const;
};

// The load predictions of rtm check's views, shared by its hosts: a file met for many hosts is
// read once, in the installation as it is and in each amended view (keyed by AmendmentsKey).
struct CheckCaches {
    std::shared_ptr<PredictionCache> installation = std::make_shared<PredictionCache>();
    std::map<std::string, std::shared_ptr<PredictionCache>> amended;

    std::shared_ptr<PredictionCache> of(const ViewAmendments& amendments);
};

// `findOnly`: the findings alone, without blaming calls on them or proving fixes.
HostCheck CheckHost(const CheckedHost& host, const CheckOptions& options, CheckCaches& caches,
                    bool findOnly = false);

// One call as check's --json carries it among "requests" (rtm fix writes them too).
class JsonWriter;
void WriteCallPrediction(JsonWriter& json, const CallPrediction& call);

// Checks every host in turn and prints the result (`json`: one JSON object on one line).
// Returns 0 when every host is clean (with --needs: when every call named is ok), else 1, or
// `floorStatus` when that is more (a host found that was refused).
int CheckHosts(const std::vector<CheckedHost>& hosts, const CheckOptions& options,
               int floorStatus = 0);

// One call in a few words: ok, what it gets instead, or how it fails.
std::string CallWords(const CallPrediction& call);
