// Resolving --host: the path made absolute, the file checked to be a 64-bit Windows
// executable by its headers, its exported version read from the file, and, for an engine,
// its image mapped without running anything of it.
#include "commands/HostOption.h"

#include "output/SystemText.h"
#include "output/WidePath.h"
#include "pe/EngineFile.h"

#include "BCRTESwitch.h"

#include <cstring>
#include <vector>

namespace {

void Refuse(std::string_view subcommand, const std::string& path, const char* why, int& status) {
    status = UsageRefusal(subcommand, "--host " + path + " " + why);
}

// The image is mapped without running its entry point or loading its imports, so that the
// loaders can hand it back as the host's own module when it is an engine. Its version comes
// from the file, since a mapped executable need not be relocated. The library tells its switch
// to every module whose path names an engine; such an image, whose imports are not bound, must
// not be in the process then.
void MapImage(HostTarget& host) {
    if (host.engineVersion.empty()) {
        return; // no engine: the loaders never take it, so nothing needs mapping
    }
    if (PathNamesEngine(host.path.c_str())) {
        host.imageNote = "its path names an engine DLL, so its image is not mapped into rtm and "
                         "it is not taken as an engine itself";
        return;
    }
    host.image.reset(LoadLibraryExA(host.file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!host.image) {
        host.imageNote = "its image could not be mapped (error " + ErrorText(GetLastError()) +
                         "), so it is not taken as an engine itself";
    }
}

} // namespace

std::optional<HostTarget> ResolveHost(std::string_view subcommand, const char* argument,
                                      int& status) {
    return ResolveHost(subcommand, WideArgument(argument), status);
}

std::optional<HostTarget> ResolveHost(std::string_view subcommand, const std::wstring& argument,
                                      int& status) {
    HostTarget host;
    const std::wstring full = FullWidePath(argument);
    host.path = SystemAnsiPath(full);
    host.file = ReadablePath(full);
    const DWORD attributes = GetFileAttributesW(FullWidePath(argument, true).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Refuse(subcommand, host.path, "does not exist", status);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Refuse(subcommand, host.path, "is a folder, not an executable", status);
    } else if (host.file.empty()) {
        Refuse(subcommand, host.path,
               "has no name that rtm can open (no short name): it cannot be read", status);
    } else if (const EngineFileFacts facts = InspectEngineFile(host.file);
               !facts.portableExecutable || !facts.is64Bit || facts.machine != kMachineAmd64 ||
               !facts.isExecutableImage || facts.isDll) {
        Refuse(subcommand, host.path, "is not a 64-bit Windows executable", status);
    } else {
        host.engineVersion = facts.version.value_or("");
        MapImage(host);
        return host;
    }
    return std::nullopt;
}

int ReadHostOption(const CommandLine& line, std::string_view subcommand,
                   std::optional<HostTarget>& host) {
    const std::vector<const char*> arguments = line.values("--host");
    if (arguments.size() > 1) {
        return UsageError(subcommand, "--host may be given once");
    }
    int status = 0;
    if (!arguments.empty()) {
        host = ResolveHost(subcommand, arguments.front(), status);
    }
    return status;
}

int ReadHostOptions(const CommandLine& line, std::string_view subcommand,
                    std::vector<HostTarget>& hosts) {
    int status = 0;
    for (const char* argument : line.values("--host")) {
        std::optional<HostTarget> host = ResolveHost(subcommand, argument, status);
        if (!host) {
            return status;
        }
        hosts.push_back(std::move(*host));
    }
    return status;
}

int ReadWorkingFolderOption(const CommandLine& line, std::string_view subcommand,
                            std::string& folder) {
    const std::vector<const char*> arguments = line.values("--cwd");
    if (arguments.size() > 1) {
        return UsageError(subcommand, "--cwd may be given once");
    }
    if (arguments.empty()) {
        return 0;
    }
    std::string full = FullPath(arguments.front());
    const DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return UsageRefusal(subcommand, "--cwd " + full + " is not a folder");
    }
    // The loader joins the folder and a DLL's name with one separator.
    while (!full.empty() && (full.back() == '\\' || full.back() == '/')) {
        full.pop_back();
    }
    folder = std::move(full);
    return 0;
}

CheckedHost CheckedHostOf(const HostTarget& target, const HostExecutable& described) {
    CheckedHost host = HostOf(target.path, true);
    host.file = target.file;
    host.engineVersion = target.engineVersion;
    host.described = &described;
    return host;
}
