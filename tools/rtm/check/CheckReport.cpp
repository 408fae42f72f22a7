// The findings of several hosts sorted into the machine's and each host's, and --needs.
#include "check/CheckReport.h"

#include "check/CheckFindings.h"
#include "output/SystemText.h"

#include "RuntimeManagerInternal.h"

#include <algorithm>

namespace {

// A folder beside rtm.exe that does not exist: nothing of a host's own is found there.
std::string NowhereFolder() {
    const std::string base = ExecutableFolder() + "\\rtm-machine-only-";
    // Counting starts at the process id and goes up until a name has no attributes to read. The
    // folder is only named here, not created.
    for (unsigned n = GetCurrentProcessId();; ++n) {
        std::string folder = base + std::to_string(n);
        if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return folder;
        }
    }
}

// The order of the Severity enumerators matters: a lower rank is the graver one, and
// machineFindings() merges by it.
int Rank(Severity severity) {
    return static_cast<int>(severity); // Problem first
}

} // namespace

// Checks a made-up host in a folder that isn't there, so what is still found comes from the
// machine. The map goes from finding id to text, which machineWide() compares against.
std::map<std::string, std::string> MachineFindings(const CheckOptions& options,
                                                   CheckCaches& caches) {
    const std::string executable = NowhereFolder() + "\\host.exe";
    const HostExecutable described{nullptr, executable.c_str(), true, nullptr};
    CheckedHost host = HostOf(executable, true);
    // The host holds a pointer to a local, which in turn points into executable, so both must
    // outlive the CheckHost call.
    host.described = &described;
    std::map<std::string, std::string> machine;
    const HostCheck check = CheckHost(host, options, caches, true);
    for (const Finding& finding : check.findings.all()) {
        // emplace keeps the first text when an id comes up twice.
        machine.emplace(FindingId(finding), finding.text);
    }
    return machine;
}

// Gives one result per need, in the order asked, repeats included.
std::vector<NeedResult> NeedResults(const HostCheck& check, const std::vector<std::string>& needs) {
    std::vector<NeedResult> results;
    for (const std::string& id : needs) {
        NeedResult result;
        result.id = id;
        const CallPrediction* call = nullptr;
        for (const CallPrediction& candidate : check.calls) {
            // There is no early exit, so the last call with this id wins.
            call = candidate.call.id == id ? &candidate : call;
        }
        // A call that is absent or whose outcome is unknown counts as not ok.
        result.ok = call != nullptr && call->ok.value_or(false);
        if (!result.ok) {
            const Finding* cause = nullptr;
            for (const Finding& finding : check.findings.all()) {
                if (cause == nullptr && std::find(finding.breaks.begin(), finding.breaks.end(),
                                                  id) != finding.breaks.end()) {
                    cause = &finding;
                }
            }
            result.brokenBy = cause != nullptr ? FindingId(*cause) : "";
            // The order of the cases matters: the null test must come first because the later ones
            // dereference call. A call with ends is told in its own words even if a finding also
            // breaks it.
            result.why = call == nullptr            ? "it is not checked (see --ff)"
                         : !call->ends.empty()      ? CallWords(*call)
                         : call->ok == std::nullopt ? "its engine's version is not known"
                         : cause != nullptr         ? "broken by: " + cause->text
                                                    : CallWords(*call);
        }
        results.push_back(std::move(result));
    }
    return results;
}

bool CheckReport::machineWide(const Finding& finding) const {
    const auto found = machine.find(FindingId(finding));
    // The text must match too: the same id with another text stays the host's own finding.
    return found != machine.end() && found->second == finding.text;
}

std::vector<Finding> CheckReport::machineFindings() const {
    std::vector<Finding> found;
    for (const HostCheck& check : checks) {
        for (const Finding& finding : check.findings.all()) {
            if (!machineWide(finding)) {
                continue;
            }
            const std::string id = FindingId(finding);
            auto same = std::find_if(found.begin(), found.end(),
                                     [&](const Finding& other) { return FindingId(other) == id; });
            if (same == found.end()) {
                found.push_back(finding);
            } else if (Rank(finding.severity) < Rank(same->severity)) {
                // The first host's finding is kept and only its severity is raised: rank 1, then
                // rank 0 for the same id, leaves rank 0.
                same->severity = finding.severity;
            }
        }
    }
    return found;
}

bool CheckReport::hostClean(std::size_t index) const {
    // Needs, when given, decide alone, whatever else the check found. The list may be shorter than
    // checks.
    if (index < needs.size() && !needs[index].empty()) {
        return std::all_of(needs[index].begin(), needs[index].end(),
                           [](const NeedResult& need) { return need.ok; });
    }
    return checks[index].clean();
}

int CheckReport::status() const {
    bool clean = true;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        clean = clean && hostClean(i);
    }
    // Failing hosts raise the status to at least 1 but never lower the floor: floor 2 with one
    // failing host stays 2.
    return std::max(floorStatus, clean ? 0 : 1);
}
