// rtm check: looks at everything the library would read for a host (the setting, the host INI's
// DLLPath, the host's folder, the registry in both views and Program Files) for both variants
// and every version, reading engine files as data, and says what is wrong and how to fix it.
#include "check/CheckHosts.h"
#include "commands/CheckCommand.h"
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "commands/HostOption.h"
#include "hosts/HostSearch.h"
#include "output/JsonAnswer.h"
#include "output/SystemText.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// A program found that imports the library but cannot load it: reported, not searched for.
CheckedHost UnusableHostOf(const FoundHost& found) {
    CheckedHost host = HostOf(found.path, true);
    host.cannotLoad = found.whyItCannotLoad();
    return host;
}

// --hosts-under: each program found is checked as if named with --host, after those that were.
// Returns non-zero (and names the cause) when a folder is refused; `refused` is the worst status
// of a program found that could not be taken as a host. Programs that cannot load the library
// go to `unusable`.
int AddHostsUnder(const CommandLine& line, std::string_view subcommand, bool json,
                  std::vector<HostTarget>& targets, std::vector<CheckedHost>& unusable,
                  int& refused, HostSearch& gaps) {
    const std::vector<std::wstring> folders = WideFolders(line.values("--hosts-under"));
    if (const int status = RefuseNonFolders(subcommand, folders); status != 0) {
        return status;
    }
    for (const FoundHost& found : HostsToCheck(folders, json ? stderr : stdout, &gaps)) {
        if (!found.canLoadLibrary()) {
            unusable.push_back(UnusableHostOf(found));
            continue;
        }
        int status = 0;
        if (std::optional<HostTarget> target = ResolveHost(subcommand, found.widePath, status)) {
            targets.push_back(std::move(*target));
        }
        refused = std::max(refused, status);
    }
    return 0;
}

// --switch on|off and --needs ID[,ID...]; 0, or the usage error's status.
int ReadCallOptions(const CommandLine& line, std::string_view subcommand, CheckOptions& options) {
    const std::vector<const char*> switches = line.values("--switch");
    if (switches.size() > 1) {
        return UsageError(subcommand, "--switch may be given once");
    }
    if (!switches.empty()) {
        const std::string value = switches.front();
        if (value != "on" && value != "off") {
            return UsageError(subcommand, "--switch takes on or off (not " + value + ")");
        }
        options.switchOverride = value == "on";
    }
    for (const char* list : line.values("--needs")) {
        const std::string text = list;
        std::size_t begin = 0;
        while (begin <= text.size()) {
            const std::size_t end = std::min(text.find(',', begin), text.size());
            const std::string id = text.substr(begin, end - begin);
            const std::optional<HostCall> call = HostCallOf(id);
            if (!call) {
                return UsageError(subcommand,
                                  "--needs takes call ids such as exact:18.0, exact-ff:18.0 or "
                                  "latest:18.0, for 16.0 to 21.0 (not " +
                                      id + ")");
            }
            if (options.ffOnly && !call->ff) {
                return UsageError(subcommand, "--ff checks the FF calls only, not " + id);
            }
            options.needs.push_back(id);
            begin = end + 1;
        }
    }
    return 0;
}

} // namespace

int RunCheckCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("check"), {}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const bool json = line.has("--json");
    CheckOptions options;
    options.ffOnly = line.has("--ff");
    options.json = json;
    options.allCalls = line.has("--all-calls");
    if (const int status = ReadCallOptions(line, argv[0], options); status != 0) {
        return status;
    }
    if (const int status = ReadWorkingFolderOption(line, argv[0], options.workingFolder);
        status != 0) {
        return status;
    }
    std::vector<HostTarget> targets;
    if (const int status = ReadHostOptions(line, argv[0], targets); status != 0) {
        return status;
    }
    int refused = 0;
    std::vector<CheckedHost> unusable;
    HostSearch gaps;
    if (line.has("--hosts-under")) {
        if (const int status = AddHostsUnder(line, argv[0], json, targets, unusable, refused, gaps);
            status != 0) {
            return status;
        }
        options.hostsUnder = &gaps;
        if (targets.empty() && unusable.empty()) {
            constexpr char kNothing[] =
                "no program under the folders uses RuntimeManager.dll: nothing was checked";
            if (json) {
                ReportFailure(std::string("rtm check: ") + kNothing);
            } else {
                std::printf("%s\n", kNothing);
            }
            return 1;
        }
    }
    std::vector<HostExecutable> described;
    described.reserve(targets.size());
    std::vector<CheckedHost> hosts;
    hosts.reserve(targets.size() + unusable.size() + 1);
    for (const HostTarget& target : targets) {
        described.push_back(target.view());
        hosts.push_back(CheckedHostOf(target, described.back()));
    }
    hosts.insert(hosts.end(), unusable.begin(), unusable.end());
    if (hosts.empty()) {
        // rtm's own seat: its folder and rtm.ini stand in for a host's.
        hosts.push_back(HostOf(ModulePath(GetModuleHandleA(nullptr)), false));
    }
    return CheckHosts(hosts, options, refused);
}
