// Argument parsing for the rtm subcommands; every mistake becomes one line, never a crash.
#include "commands/CommandLine.h"

#include "output/JsonAnswer.h"
#include "output/JsonWriter.h"
#include "output/TextEscape.h"

#include <cstdio>
#include <optional>
#include <utility>

CommandLine::CommandLine(int argc, char** argv, const std::vector<OptionSpec>& options,
                         std::initializer_list<std::string_view> positionalNames,
                         std::size_t minPositionals, bool lastRepeats) {
    for (int i = 1; i < argc && error_.empty(); ++i) {
        std::string_view argument = argv[i];
        if (argument.rfind("--", 0) != 0 || argument == "--") {
            positionals_.push_back(argv[i]);
            continue;
        }
        const OptionSpec* option = nullptr;
        for (const OptionSpec& candidate : options) {
            option = candidate.name == argument ? &candidate : option;
        }
        if (option == nullptr) {
            error_ = "unknown option " + std::string(argument);
        } else if (!option->takesValue) {
            options_.emplace_back(option->name, nullptr);
        } else if (i + 1 < argc) {
            options_.emplace_back(option->name, argv[++i]);
        } else {
            error_ = std::string(argument) + " needs a value";
        }
    }
    if (!error_.empty()) {
        return;
    }
    if (positionals_.size() < minPositionals) {
        error_ = "missing " + std::string(positionalNames.begin()[positionals_.size()]);
    } else if (positionals_.size() > positionalNames.size() && !lastRepeats) {
        error_ = "unexpected argument " + std::string(positionals_[positionalNames.size()]);
    }
}

bool CommandLine::has(std::string_view option) const {
    for (const auto& [name, value] : options_) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

std::vector<const char*> CommandLine::values(std::string_view option) const {
    std::vector<const char*> found;
    for (const auto& [name, value] : options_) {
        if (name == option && value != nullptr) {
            found.push_back(value);
        }
    }
    return found;
}

const char* CommandLine::positional(std::size_t index, const char* fallback) const {
    return index < positionals_.size() ? positionals_[index] : fallback;
}

namespace {

// Empty while usage errors go to standard error alone.
std::optional<std::string> gJsonRtmVersion;

int ReportUsageError(std::string_view subcommand, std::string_view message, bool pointToHelp) {
    const std::string name = subcommand.empty() ? "rtm" : "rtm " + std::string(subcommand);
    std::string line = name + ": " + Escaped(message);
    if (pointToHelp) {
        line += " (see " + name + " --help)";
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    if (gJsonRtmVersion) {
        PrintJsonDocument(UsageErrorDocument(subcommand, message, *gJsonRtmVersion));
    }
    return 2;
}

} // namespace

bool AsksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json") {
            return true;
        }
    }
    return false;
}

void AnswerUsageErrorsInJson(std::string rtmVersion) {
    gJsonRtmVersion = std::move(rtmVersion);
}

int UsageError(std::string_view subcommand, std::string_view message) {
    return ReportUsageError(subcommand, message, true);
}

int UsageRefusal(std::string_view subcommand, std::string_view message) {
    return ReportUsageError(subcommand, message, false);
}
