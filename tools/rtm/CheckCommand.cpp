// rtm check: looks at everything the library would read for a host (the setting, the host INI's
// DLLPath, the host's folder, the registry in both views and Program Files) for both variants
// and every version, reading engine files as data, and says what is wrong and how to fix it.
#include "CheckHosts.h"
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "HostOption.h"
#include "HostSearch.h"
#include "SystemText.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

CheckedHost CheckedHostOf(const HostTarget& target) {
    CheckedHost host = HostOf(target.path, true);
    host.engineVersion = target.engineVersion;
    return host;
}

// A program found that imports the library but cannot load it: reported, not searched for.
CheckedHost UnusableHostOf(const FoundHost& found) {
    CheckedHost host = HostOf(found.path, true);
    host.cannotLoad = found.whyItCannotLoad();
    return host;
}

// --hosts-under: each program found is checked as if named with --host, after those that were.
// Returns non-zero (and names the cause) when a folder is refused; `refused` is the worst status
// of a program found that could not be taken as a host.
int AddHostsUnder(const CommandLine& line, std::string_view subcommand, bool json,
                  std::vector<CheckedHost>& hosts, int& refused) {
    const std::vector<const char*> values = line.values("--hosts-under");
    const std::vector<std::string> folders(values.begin(), values.end());
    if (const int status = RefuseNonFolders(subcommand, folders); status != 0) {
        return status;
    }
    for (const FoundHost& found : HostsToCheck(folders, json ? stderr : stdout)) {
        if (!found.canLoadLibrary()) {
            hosts.push_back(UnusableHostOf(found));
            continue;
        }
        int status = 0;
        if (std::optional<HostTarget> target =
                ResolveHost(subcommand, found.path.c_str(), status)) {
            hosts.push_back(CheckedHostOf(*target));
        }
        refused = std::max(refused, status);
    }
    return 0;
}

} // namespace

int RunCheckCommand(int argc, char** argv) {
    const CommandLine line(
        argc, argv, {{"--ff"}, {"--json"}, {"--host", true}, {"--hosts-under", true}}, {}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const bool json = line.has("--json");
    std::vector<HostTarget> targets;
    if (const int status = ReadHostOptions(line, argv[0], targets); status != 0) {
        return status;
    }
    std::vector<CheckedHost> hosts;
    hosts.reserve(targets.size() + 1);
    for (const HostTarget& target : targets) {
        hosts.push_back(CheckedHostOf(target));
    }
    int refused = 0;
    if (line.has("--hosts-under")) {
        if (const int status = AddHostsUnder(line, argv[0], json, hosts, refused); status != 0) {
            return status;
        }
        if (hosts.empty()) {
            std::fprintf(json ? stderr : stdout,
                         "no program under the folders uses RuntimeManager.dll: nothing was "
                         "checked\n");
            return 1;
        }
    }
    if (hosts.empty()) {
        // rtm's own seat: its folder and rtm.ini stand in for a host's.
        hosts.push_back(HostOf(ModulePath(GetModuleHandleA(nullptr)), false));
    }
    return std::max(refused, CheckHosts(hosts, line.has("--ff"), json));
}
