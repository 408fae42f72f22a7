// Every subcommand's --help against what its parser takes: each option it accepts is in its
// help and each option in its help is accepted, and its exit statuses are listed one per line.
#include "RtmScenarioSupport.h"
#include "commands/CommandOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

HostRun HelpOf(const Scenario& scenario, const std::string& command) {
    return scenario.run({command, "--help"});
}

// The options the help's "Options:" block lists: its lines that begin with "  --NAME".
std::set<std::string> OptionsInHelp(const HostRun& help) {
    std::set<std::string> options;
    bool inBlock = false;
    const std::regex option("^  (--[a-z0-9-]+)( |$).*");
    for (const std::string& line : help.lines) {
        if (line == "Options:") {
            inBlock = true;
        } else if (!line.empty() && line[0] != ' ') {
            inBlock = false;
        }
        std::smatch match;
        if (inBlock && std::regex_match(line, match, option)) {
            options.insert(match[1]);
        }
    }
    return options;
}

// Whether `command` takes `option`, as its parser says: given it and then an option no command
// knows, a command that takes it complains of the other one (or of the value it took), never of
// this one.
bool Accepts(const Scenario& scenario, const std::string& command, const std::string& option) {
    const HostRun run = scenario.run({command, option, "--no-command-takes-this"});
    for (const std::string& line : run.lines) {
        if (line.find("unknown option " + option) != std::string::npos ||
            line.find("unknown argument " + option) != std::string::npos) {
            return false;
        }
    }
    return true;
}

TEST(RtmHelp, listsExactlyTheOptionsEachCommandTakes) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    // Every option any command takes, and a few no command takes, tried on every command.
    std::set<std::string> candidates = {"--verbose", "--cwd", "--force", "--all-hosts"};
    for (const CommandUsage& usage : CommandUsages()) {
        for (const CommandOption& option : usage.options) {
            candidates.insert(std::string(option.name));
        }
    }
    for (const CommandUsage& usage : CommandUsages()) {
        const std::string command(usage.name);
        SCOPED_TRACE(command);
        const HostRun help = HelpOf(scenario, command);
        EXPECT_EQ(help.exitCode, 0u);
        const std::set<std::string> listed = OptionsInHelp(help);
        std::set<std::string> table;
        for (const CommandOption& option : usage.options) {
            table.insert(std::string(option.name));
        }
        EXPECT_EQ(listed, table) << "the help lists the parser's options";
        for (const std::string& option : candidates) {
            EXPECT_EQ(Accepts(scenario, command, option), listed.count(option) == 1) << option;
        }
    }
}

TEST(RtmHelp, givesEachCommandsExitStatusesOnePerLine) {
    Scenario scenario = RtmScenario();
    for (const CommandUsage& usage : CommandUsages()) {
        const std::string command(usage.name);
        SCOPED_TRACE(command);
        const HostRun help = HelpOf(scenario, command);
        EXPECT_THAT(help.lines, Contains("Exit status:"));
        ASSERT_FALSE(usage.exits.empty());
        for (const ExitStatusMeaning& exit : usage.exits) {
            const std::string head = "  " + std::to_string(exit.status) + "  ";
            EXPECT_THAT(help.lines, Contains(::testing::StartsWith(head))) << exit.status;
        }
        // Never the old claim that a warning alone fails the check.
        EXPECT_THAT(help.lines, ::testing::Not(Contains(HasSubstr("problem or warning was"))));
    }
}

// The source tree's file at `relative` (with /), as this Windows program under Wine reaches it.
std::string SourceFile(const std::string& relative) {
    std::string path = std::string("Z:") + RTM_SOURCE_DIR + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text compared by its words: line breaks as spaces, code marks dropped.
std::string Words(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::regex_replace(text, std::regex(" +"), " ");
}

// The rtm reference gives each command's exit codes as its --help does: one table, one source.
TEST(RtmHelp, exitCodesOfTheReferenceAreThoseOfTheHelp) {
    const std::string reference = SourceFile("docs/rtm-reference.md");
    ASSERT_FALSE(reference.empty());
    for (const CommandUsage& usage : CommandUsages()) {
        const std::string heading = "\n### rtm " + std::string(usage.name) + "\n";
        SCOPED_TRACE(heading);
        const std::size_t at = reference.find(heading);
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = reference.find("\n#", at + heading.size());
        const std::string table = reference.substr(at, end - at);
        std::vector<std::string> rows;
        const std::regex row("\\| ([0-9]) \\| ([^\n]*) \\|");
        for (std::sregex_iterator it(table.begin(), table.end(), row), last; it != last; ++it) {
            rows.push_back((*it)[1].str() + " " + Words((*it)[2].str()));
        }
        std::vector<std::string> help;
        for (const ExitStatusMeaning& exit : usage.exits) {
            help.push_back(std::to_string(exit.status) + " " + Words(std::string(exit.meaning)));
        }
        EXPECT_EQ(rows, help);
    }
}

} // namespace
