// The walk behind rtm hosts and rtm check --hosts-under: folder by folder, depth first, with
// an explicit stack so that a deep tree cannot exhaust rtm's own stack.
#include "hosts/HostSearch.h"

#include "UniqueHandle.h"
#include "commands/CommandLine.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "pe/EngineFile.h"
#include "pe/PeImports.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

struct Listing {
    std::vector<std::string> programs; // names ending in .exe
    std::vector<std::string> folders;
    bool hasLibrary = false; // RuntimeManager.dll is a file here
};

bool EndsWithExe(std::string_view name) {
    return name.size() > 4 && SameFileName(name.substr(name.size() - 4), ".exe");
}

bool IsDots(std::string_view name) {
    return name == "." || name == "..";
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

class Walk {
  public:
    explicit Walk(HostSearch& search) : search_(search) {}

    void run(const std::string& root) {
        std::vector<std::pair<std::string, std::size_t>> pending{{root, 0}};
        while (!pending.empty() && !search_.cutShort) {
            auto [folder, depth] = std::move(pending.back());
            pending.pop_back();
            const Listing listing = list(folder);
            inspect(folder, listing);
            // Pushed in reverse, so that subfolders are searched in name order.
            for (auto name = listing.folders.rbegin(); name != listing.folders.rend(); ++name) {
                const std::string path = Joined(folder, *name);
                if (depth + 1 > kMaxHostSearchDepth) {
                    search_.tooDeep.push_back(path);
                } else {
                    pending.emplace_back(path, depth + 1);
                }
            }
        }
    }

  private:
    Listing list(const std::string& folder) {
        Listing listing;
        const std::string pattern = Joined(folder, "*");
        if (pattern.size() >= MAX_PATH) {
            search_.tooLong.push_back(folder);
            return listing;
        }
        WIN32_FIND_DATAA entry{};
        const unique_hfind find(FindFirstFileA(pattern.c_str(), &entry));
        if (!find && GetLastError() != ERROR_FILE_NOT_FOUND) {
            search_.unlisted.push_back(folder); // say so rather than report it empty
        }
        for (bool more = static_cast<bool>(find); more; more = FindNextFileA(find.get(), &entry)) {
            if (++entries_ > kMaxHostSearchEntries) {
                search_.cutShort = true;
                break;
            }
            add(folder, entry, listing);
        }
        std::sort(listing.programs.begin(), listing.programs.end());
        std::sort(listing.folders.begin(), listing.folders.end());
        return listing;
    }

    void add(const std::string& folder, const WIN32_FIND_DATAA& entry, Listing& listing) {
        const std::string name = entry.cFileName;
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (IsDots(name)) {
            return;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isFolder) {
            search_.notFollowed.push_back(Joined(folder, name));
        } else if (isFolder) {
            listing.folders.push_back(name);
        } else if (SameFileName(name, kLibraryDllName)) {
            listing.hasLibrary = true;
        } else if (EndsWithExe(name)) {
            listing.programs.push_back(name);
        }
    }

    void inspect(const std::string& folder, const Listing& listing) {
        for (const std::string& name : listing.programs) {
            const std::string path = Joined(folder, name);
            if (path.size() >= MAX_PATH) {
                search_.tooLong.push_back(path);
                continue;
            }
            const ExecutableFacts facts = InspectExecutable(path);
            if (!facts.portableExecutable || facts.isDll || !facts.isExecutableImage ||
                (!facts.importsLibrary && !listing.hasLibrary)) {
                continue;
            }
            search_.hosts.push_back(FoundHost{path, facts.importsLibrary, listing.hasLibrary,
                                              facts.is64Bit, facts.machine});
        }
    }

    HostSearch& search_;
    std::size_t entries_ = 0;
};

std::string Environment(const char* name) {
    char value[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value) : std::string();
}

} // namespace

bool FoundHost::canLoadLibrary() const {
    return is64Bit && machine == kMachineAmd64;
}

const char* FoundHost::whyItCannotLoad() const {
    if (!is64Bit) {
        return "a 32-bit program: it cannot load the 64-bit RuntimeManager.dll";
    }
    return canLoadLibrary()
               ? nullptr
               : "built for another processor: it cannot load the x86-64 RuntimeManager.dll";
}

HostSearch FindHosts(const std::vector<std::string>& folders) {
    HostSearch search;
    Walk walk(search);
    for (const std::string& folder : folders) {
        search.folders.push_back(FullPath(folder.c_str()));
        walk.run(search.folders.back());
    }
    return search;
}

std::vector<std::string> DefaultHostFolders() {
    // ProgramW6432 names the 64-bit folder in a 32-bit process too; rtm is 64-bit, where
    // ProgramFiles names the same one.
    std::vector<std::string> folders;
    for (const char* name : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
        const std::string folder = Environment(name);
        const bool known = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return SameFileName(f, folder);
        });
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        const bool isFolder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder.empty() && !known && isFolder) {
            folders.push_back(folder);
        }
    }
    return folders;
}

int RefuseNonFolders(std::string_view subcommand, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const DWORD attributes = GetFileAttributesA(FullPath(folder.c_str()).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return UsageError(subcommand, folder + " is not a folder");
        }
    }
    return 0;
}

namespace {

void PrintPaths(std::FILE* out, const char* label, const std::vector<std::string>& paths,
                const std::string& why) {
    for (const std::string& path : paths) {
        std::fprintf(out, "%s: %s %s\n", label, Escaped(path).c_str(), why.c_str());
    }
}

} // namespace

void PrintNotSearched(const HostSearch& search, std::FILE* out) {
    PrintPaths(out, "not followed", search.notFollowed, "(a junction or symbolic link)");
    PrintPaths(out, "not searched", search.tooDeep,
               "(more than " + std::to_string(kMaxHostSearchDepth) + " folders deep)");
    PrintPaths(out, "not searched", search.tooLong, "(its path is longer than 259 characters)");
    PrintPaths(out, "not searched", search.unlisted, "(it cannot be listed)");
    if (search.cutShort) {
        std::fprintf(out, "stopped after %zu entries: the search is not complete\n",
                     kMaxHostSearchEntries);
    }
}

std::vector<FoundHost> HostsToCheck(const std::vector<std::string>& folders, std::FILE* notes,
                                    HostSearch* gaps) {
    HostSearch search = FindHosts(folders);
    PrintNotSearched(search, notes);
    std::vector<FoundHost> hosts;
    for (FoundHost& host : search.hosts) {
        if (host.canLoadLibrary() || host.imports) {
            hosts.push_back(std::move(host));
        } else {
            std::fprintf(notes, "passed over: %s (RuntimeManager.dll beside it) is %s\n",
                         Escaped(host.path).c_str(), host.whyItCannotLoad());
        }
    }
    if (gaps != nullptr) {
        search.hosts.clear();
        *gaps = std::move(search);
    }
    return hosts;
}
