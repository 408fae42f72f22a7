// What the checks of several hosts come to together: the findings that are the machine's rather
// than any host's, each --needs call's result, and whether the run is clean (exit status 0).
#pragma once

#include "check/CheckHosts.h"

#include <map>
#include <string>
#include <vector>

// A call named with --needs, for one host: ok, or what breaks it.
struct NeedResult {
    std::string id;
    bool ok = false;      // a call whose engine's version is not known is not ok
    std::string brokenBy; // the id of the first finding that breaks it, or empty
    std::string why;      // in words, when not ok
};

struct CheckReport {
    std::vector<HostCheck> checks;
    // Finding id to text of the findings met for a host that lies in no folder at all: what
    // every host sees of the machine. A host's finding with that id and text is machine-wide.
    std::map<std::string, std::string> machine;
    std::vector<std::vector<NeedResult>> needs; // per host, in the order of `checks`
    int floorStatus = 0; // a host found that was refused (its status), else 0

    bool machineWide(const Finding& finding) const;
    // The machine-wide findings, once each, in the order the hosts first give them; each the
    // worst severity any host gives it.
    std::vector<Finding> machineFindings() const;
    // A host is clean when its calls named with --needs are ok, or without --needs when no
    // finding breaks a call and some call is served.
    bool hostClean(std::size_t index) const;
    // The exit status: 0 when every host is clean, 1 when not, or the refusal's status.
    int status() const;
};

// The machine's findings: those of a host in a folder that does not exist, with no INI file, no
// engine beside it and none in its folder, checked as the hosts are.
std::map<std::string, std::string> MachineFindings(const CheckOptions& options,
                                                   CheckCaches& caches);

// --needs for one host.
std::vector<NeedResult> NeedResults(const HostCheck& check, const std::vector<std::string>& needs);
