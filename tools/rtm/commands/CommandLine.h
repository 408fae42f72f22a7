// Argument parsing shared by the rtm subcommands: named options, positional arguments, and the
// one-line message that a wrong command line gets.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// An option the subcommand accepts, such as "--ff" or "--preload" (which takes a value).
struct OptionSpec {
    std::string_view name;
    bool takesValue = false;
};

class CommandLine {
  public:
    // Parses argv[1..argc) of a subcommand whose name is argv[0]. Anything that begins with
    // "--" is an option and must be one of `options`; the rest are positional: at least
    // `minPositionals` and at most as many as `positionalNames`, which name them in messages,
    // or any number when `lastRepeats` (FOLDER...).
    CommandLine(int argc, char** argv, const std::vector<OptionSpec>& options,
                std::initializer_list<std::string_view> positionalNames, std::size_t minPositionals,
                bool lastRepeats = false);
    CommandLine(int argc, char** argv, std::initializer_list<OptionSpec> options,
                std::initializer_list<std::string_view> positionalNames, std::size_t minPositionals,
                bool lastRepeats = false)
        : CommandLine(argc, argv, std::vector<OptionSpec>(options), positionalNames, minPositionals,
                      lastRepeats) {}

    // Empty when the command line is valid; else one line saying what is wrong.
    const std::string& error() const { return error_; }
    bool has(std::string_view option) const;
    // Every value given to an option that takes one, in order.
    std::vector<const char*> values(std::string_view option) const;
    const std::vector<const char*>& positionals() const { return positionals_; }
    // The positional at `index`, or `fallback` when it was not given.
    const char* positional(std::size_t index, const char* fallback = nullptr) const;

  private:
    std::vector<std::pair<std::string_view, const char*>> options_;
    std::vector<const char*> positionals_;
    std::string error_;
};

// True when an argument of rtm's command line (argv[0] is rtm itself) is --json: the command line
// asks for JSON, so its usage errors are given in JSON too.
bool AsksForJson(int argc, char** argv);
// From now on, every usage error is also one JSON document on standard output
// (UsageErrorDocument in JsonWriter.h) naming `rtmVersion`. Set once, before the subcommand runs.
void AnswerUsageErrorsInJson(std::string rtmVersion);

// Prints "rtm SUBCOMMAND: MESSAGE (see rtm SUBCOMMAND --help)" on standard error ("rtm: MESSAGE
// (see rtm --help)" for an empty `subcommand`), and the JSON document when asked for; returns 2.
int UsageError(std::string_view subcommand, std::string_view message);
// The same without the pointer to --help, for a value whose form is right but that names nothing
// usable, such as a --host that does not exist.
int UsageRefusal(std::string_view subcommand, std::string_view message);
