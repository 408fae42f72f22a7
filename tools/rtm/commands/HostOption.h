// The --host option of rtm list, explain and setting: another program answered for as the
// library would answer inside it, described from its file without running its code.
#pragma once

#include "RuntimeManagerInternal.h"
#include "UniqueHandle.h"
#include "check/CheckFindings.h"
#include "commands/CommandLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HostTarget {
    // Full path of the executable as the library inside it has it: GetModuleFileNameA's
    // conversion of the system's path, whole (the library's own rules then take what is too long).
    std::string path;
    // A name of the same file that rtm's own reads open (its short form when `path` is no
    // such name); empty when it has none.
    std::string file;
    unique_hmodule image;  // mapped without running its code or loading its imports; may be empty
    std::string imageNote; // why the image is not mapped, when it is not
    std::string engineVersion; // its gZBRTVersion text, empty when it is no engine

    // The description the library's loaders take.
    HostExecutable view() const {
        return HostExecutable{image.get(), path.c_str(), true,
                              image ? engineVersion.c_str() : nullptr};
    }
};

// Checks the value of --host: a relative path is made absolute against the current folder
// first; a path that names nothing, a folder, or a file that is not a 64-bit Windows
// executable is refused. On refusal prints one line on standard error, sets `status` to 2
// and returns nothing.
std::optional<HostTarget> ResolveHost(std::string_view subcommand, const char* argument,
                                      int& status);
// The same for a path had as the system has it, such as one of a folder listing.
std::optional<HostTarget> ResolveHost(std::string_view subcommand, const std::wstring& argument,
                                      int& status);

// The --host option of a parsed command line: `host` is left empty when it is not given, and
// holds the resolved target when it is. Given twice is a usage error; a value ResolveHost
// refuses is refused as there. Returns 0, or the exit status (2) after its message.
int ReadHostOption(const CommandLine& line, std::string_view subcommand,
                   std::optional<HostTarget>& host);

// Every --host of a command that takes several, in order, each resolved as ResolveHost does.
// Returns 0, or the exit status (2) after the message for the first value refused.
int ReadHostOptions(const CommandLine& line, std::string_view subcommand,
                    std::vector<HostTarget>& hosts);

// --cwd FOLDER: the folder the host is started in, whose DLLs its loads find after the system
// folders and before PATH. Given once; a folder that does not exist is refused. `folder` is
// left empty without it (a working folder holding no DLL), else holds the full path without a
// trailing separator. Returns 0, or the exit status (2) after its message.
int ReadWorkingFolderOption(const CommandLine& line, std::string_view subcommand,
                            std::string& folder);

// The host that check and fix look at for a target named with --host or found under a folder;
// valid while `described` lives.
CheckedHost CheckedHostOf(const HostTarget& target, const HostExecutable& described);
