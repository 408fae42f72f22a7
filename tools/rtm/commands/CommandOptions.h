// Each subcommand's options and exit statuses, in one table: its parser takes the options from
// here and its --help prints both from here, so the two cannot disagree.
#pragma once

#include "commands/CommandLine.h"

#include <string>
#include <string_view>
#include <vector>

struct CommandOption {
    std::string_view name;  // "--host"
    std::string_view value; // the value's name in the help ("EXE"); empty for an option without
    std::string_view help;  // what it does; a '\n' starts an indented line
};

struct ExitStatusMeaning {
    int status;
    std::string_view meaning;
};

struct CommandUsage {
    std::string_view name; // "check", or "--version"
    std::vector<CommandOption> options;
    std::vector<ExitStatusMeaning> exits;
};

// Every subcommand that takes options, --version too.
const std::vector<CommandUsage>& CommandUsages();
// The usage of `name`; one without options or exit statuses for a name it does not know.
const CommandUsage& CommandUsageOf(std::string_view name);

// The options `name`'s parser takes.
std::vector<OptionSpec> ParserOptionsOf(std::string_view name);

// "Options:" and one line or more per option; "Exit status:" and one line per status.
std::string OptionsHelp(const CommandUsage& usage);
std::string ExitStatusHelp(const CommandUsage& usage);
