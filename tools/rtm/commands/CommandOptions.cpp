// The options and exit statuses of rtm's subcommands.
#include "commands/CommandOptions.h"

#include <algorithm>

namespace {

constexpr ExitStatusMeaning kUsage = {2, "wrong usage (the message says what is wrong)"};

// Shared by the commands that answer a request as a host makes it.
const CommandOption kExact = {"--exact", "", "exact version only (LoadExactRTE)"};
const CommandOption kFf = {"--ff", "",
                           "the FF variant: useFF = 1, which reads the registry key Zorbel FF "
                           "Run-Time\nand the INI section [ZBFFRT] instead of Zorbel Run-Time "
                           "and [ZBRT]"};
const CommandOption kJson = {"--json", "", "one JSON object on one line, whatever happens"};
const CommandOption kPreload = {"--preload", "DLLPATH",
                                "load this DLL first, as a host that already holds it would "
                                "have; may be\ngiven several times"};
const CommandOption kHostOnce = {"--host", "EXE",
                                 "answer for the program EXE instead of rtm.exe: its folder, its "
                                 "INI file and\nwhether it is itself an engine, read from its "
                                 "file without running it; a\nrelative EXE is made absolute "
                                 "against the current folder"};

const CommandOption kCwd = {"--cwd", "FOLDER",
                            "the folder the host starts in: DLLs there serve an engine's imports "
                            "after\nthe system folders and before PATH; without it that folder "
                            "is taken to\nhold none"};

std::vector<CommandUsage> BuildUsages() {
    return {
        {"load",
         {kExact, kFf, kPreload, kCwd, kJson},
         {{0, "an engine was loaded that the request asked for"},
          {1, "none was loaded (also when there is no RuntimeManager.dll beside rtm.exe, or a\n"
              "DLL named with --preload does not load)"},
          {2, "wrong usage (never for a VERSION: one the library's search refuses in some places\n"
              "is answered from the others)"},
          {3, "an engine was loaded that the request did not ask for (see the warning)"}}},
        {"explain",
         {kExact,
          kFf,
          kHostOnce,
          {"--no-load", "",
           "follow the same search but stop before the load: name the file the\nlibrary would "
           "load and read its version from the file as data; no engine\ncode runs. Not with "
           "--preload"},
          kPreload,
          kCwd,
          kJson},
         {{0, "an engine was loaded (with --no-load: a file would be) that the request asked for"},
          {1, "none was (or would be)"},
          {2, "wrong usage (also a --host that does not exist or is not a 64-bit Windows\n"
              "executable; never for a VERSION)"},
          {3, "an engine was loaded (or would be) that the request did not ask for"}}},
        {"check",
         {{"--ff", "", "the FF calls only"},
          {"--host", "EXE",
           "check for the program EXE instead of rtm.exe: its folder and its INI\nfiles; a "
           "relative EXE is made absolute against the current folder. May be\ngiven several "
           "times: each host is checked and reported in turn"},
          {"--hosts-under", "FOLDER",
           "check, as with --host, every 64-bit program under FOLDER that uses\n"
           "RuntimeManager.dll (as rtm hosts FOLDER lists them), after the hosts named\nwith "
           "--host; may be given several times. A 32-bit program that imports the\nlibrary is "
           "reported as a problem: it cannot load it"},
          {"--needs", "ID[,ID...]",
           "the calls the host makes, by call id (exact:18.0, exact-ff:18.0, latest:18.0):\nthe "
           "exit status is 0 exactly when each of them is ok for every host; may be\ngiven "
           "several times"},
          {"--switch", "on|off",
           "predict the calls with the switch set so, as a host that sets it itself\n(instead "
           "of the setting in its INI file)"},
          kCwd,
          {"--all-calls", "",
           "show the FF calls in the calls table even when no FF engine is installed"},
          {"--json", "",
           "one JSON object on one line, whatever happens: machine-wide findings once\nunder "
           "machine.findings, and each host in hosts with its findings (by id for\nmachine-wide "
           "ones), requests, needs and clean"}},
         {{0, "every host is clean: no finding breaks a call and some call is served (with\n"
              "--needs: every call named is ok for every host); warnings and notes alone give 0"},
          {1, "some host is not clean: a problem breaks a call, no call is served, or a call\n"
              "named with --needs is not ok (also when --hosts-under finds no program)"},
          {2, "wrong usage (also a --host that does not exist or is not a 64-bit Windows\n"
              "executable, and a --hosts-under that is not a folder)"}}},
        {"fix",
         {{"--host", "EXE",
           "a host to check and fix for, as with rtm check; may be given several times"},
          {"--hosts-under", "FOLDER", "every host under FOLDER, as with rtm check"},
          {"--finding", "ID",
           "fix only this finding (may be given several times); one that cannot be\nfixed is "
           "an error. A step that is right only if a version was uninstalled on\npurpose "
           "(onlyIf) is carried out only for a finding named here"},
          {"--dry-run", "", "print the steps and the calls each fix mends; change nothing"},
          {"--journal", "FOLDER",
           "keep the run's journal in a new folder under FOLDER (default\n"
           "%ProgramData%\\RuntimeManager\\journal), made for Administrators and SYSTEM\nonly; "
           "an existing FOLDER owned by anyone else is refused"},
          {"--undo", "FOLDER",
           "put back what the run of that journal folder changed, newest step first;\na step "
           "whose paths or value changed since is refused, and then nothing is\nput back "
           "unless --force is given"},
          {"--force", "", "with --undo: put back the other steps when one is refused"},
          {"--plan", "PLAN.json",
           "a saved rtm check --json output: check again with its hosts and options,\nand "
           "refuse (exit 4) when anything the check reads differs from its\nfingerprint, or "
           "the check proves other steps than the plan's for the findings\nchosen"},
          {"--ff", "", "the FF calls only, as for rtm check"},
          {"--switch", "on|off", "as for rtm check"},
          kCwd,
          kJson,
          {"--test-fault", "WHERE",
           "for tests only: N:before, N:after or N:done stops the run at that point of\nstep N; "
           "N:error=CODE fails step N with that system error; check makes the\ncheck "
           "afterwards differ"}},
         {{0, "everything chosen was carried out and checked, and a check afterwards would\n"
              "exit 0 (--undo: everything was put back)"},
          {1, "something was skipped, refused, rolled back or left broken"},
          kUsage,
          {4, "a stale plan: what the check reads differs from the plan's fingerprint"}}},
        {"list",
         {{"--ff", "", "the FF variant's registry key and INI section"},
          {"--all", "", "every place in the order of the search, the empty ones too, and why"},
          {"--host", "EXE",
           "search as the library does inside the program EXE (its folder and its\nINI file), "
           "and say whether EXE is itself an engine; a relative EXE is made\nabsolute against "
           "the current folder"},
          kJson},
         {{0, "some version was found"}, {1, "none was"}, kUsage}},
        {"setting",
         {{"--host", "EXE",
           "read the INI file of the program EXE (a relative EXE is made absolute\nagainst the "
           "current folder); not with INIFILE"},
          kJson},
         {{0, "a value was found"}, {1, "none was (the verdict is then on)"}, kUsage}},
        {"version",
         {kJson},
         {{0, "it is an engine with a version"}, {1, "it is not, or cannot be read"}, kUsage}},
        {"hosts",
         {kJson},
         {{0, "some program was found"},
          {1, "none was"},
          {2, "wrong usage (also a FOLDER that is not a folder)"}}},
        {"ini",
         {},
         {{0, "the whole file was read"},
          {1, "it was not (the result code says why)"},
          {2, "wrong usage"}}},
        {"--version", {kJson}, {{0, "both have a version"}, {1, "either has none"}, kUsage}},
    };
}

constexpr std::size_t kHelpWidth = 92;

// `text` (its line breaks taken as spaces) wrapped into lines of at most kHelpWidth columns, the
// first beginning at column `start`, the rest indented to `indent`.
std::string Wrapped(std::string_view text, std::size_t start, std::size_t indent) {
    std::string out;
    std::size_t column = start;
    bool lineEmpty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) {
            continue;
        }
        if (!lineEmpty && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out;
}

} // namespace

const std::vector<CommandUsage>& CommandUsages() {
    static const std::vector<CommandUsage> usages = BuildUsages();
    return usages;
}

const CommandUsage& CommandUsageOf(std::string_view name) {
    static const CommandUsage none;
    const std::vector<CommandUsage>& usages = CommandUsages();
    const auto found = std::find_if(usages.begin(), usages.end(),
                                    [&](const CommandUsage& usage) { return usage.name == name; });
    return found != usages.end() ? *found : none;
}

std::vector<OptionSpec> ParserOptionsOf(std::string_view name) {
    std::vector<OptionSpec> options;
    for (const CommandOption& option : CommandUsageOf(name).options) {
        options.push_back({option.name, !option.value.empty()});
    }
    return options;
}

std::string OptionsHelp(const CommandUsage& usage) {
    if (usage.options.empty()) {
        return "";
    }
    constexpr std::size_t kColumn = 22;
    std::string text = "Options:\n";
    for (const CommandOption& option : usage.options) {
        std::string head = "  " + std::string(option.name);
        if (!option.value.empty()) {
            head += " " + std::string(option.value);
        }
        head += head.size() + 2 <= kColumn ? std::string(kColumn - head.size(), ' ')
                                           : "\n" + std::string(kColumn, ' ');
        text += head + Wrapped(option.help, kColumn, kColumn) + "\n";
    }
    return text;
}

std::string ExitStatusHelp(const CommandUsage& usage) {
    std::string text = "Exit status:\n";
    for (const ExitStatusMeaning& exit : usage.exits) {
        text += "  " + std::to_string(exit.status) + "  " + Wrapped(exit.meaning, 5, 5) + "\n";
    }
    return text;
}
