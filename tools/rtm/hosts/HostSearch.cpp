// The walk behind rtm hosts and rtm check --hosts-under: folder by folder, depth first, with
// an explicit stack so that a deep tree cannot exhaust rtm's own stack.
#include "hosts/HostSearch.h"

#include "UniqueHandle.h"
#include "commands/CommandLine.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/WidePath.h"
#include "pe/EngineFile.h"
#include "pe/PeImports.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

struct Listing {
    std::vector<std::wstring> programs; // names ending in .exe
    std::vector<std::wstring> folders;
    bool hasLibrary = false; // RuntimeManager.dll is a file here
};

bool SameWideName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool EndsWithExe(std::wstring_view name) {
    return name.size() > 4 && SameWideName(name.substr(name.size() - 4), L".exe");
}

bool IsDots(std::wstring_view name) {
    return name == L"." || name == L"..";
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// Listings are read as wide text, so that a name outside the ANSI code page, or a path longer
// than 259 characters, still names its file; paths are reported as a host's library has them.
class Walk {
  public:
    explicit Walk(HostSearch& search) : search_(search) {}

    void run(const std::wstring& root) {
        std::vector<std::pair<std::wstring, std::size_t>> pending{{root, 0}};
        while (!pending.empty() && !search_.cutShort) {
            auto [folder, depth] = std::move(pending.back());
            pending.pop_back();
            const Listing listing = list(folder);
            inspect(folder, listing);
            // Pushed in reverse, so that subfolders are searched in name order.
            for (auto name = listing.folders.rbegin(); name != listing.folders.rend(); ++name) {
                const std::wstring path = Joined(folder, *name);
                if (depth + 1 > kMaxHostSearchDepth) {
                    search_.tooDeep.push_back(SystemAnsiPath(path));
                } else {
                    pending.emplace_back(path, depth + 1);
                }
            }
        }
    }

  private:
    Listing list(const std::wstring& folder) {
        Listing listing;
        const std::wstring pattern = FullWidePath(Joined(folder, L"*"), true);
        WIN32_FIND_DATAW entry{};
        const unique_hfind find(FindFirstFileW(pattern.c_str(), &entry));
        if (!find && GetLastError() != ERROR_FILE_NOT_FOUND) {
            search_.unlisted.push_back(SystemAnsiPath(folder)); // not reported as empty
        }
        for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.get(), &entry)) {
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

    void add(const std::wstring& folder, const WIN32_FIND_DATAW& entry, Listing& listing) {
        const std::wstring name = entry.cFileName;
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (IsDots(name)) {
            return;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isFolder) {
            search_.notFollowed.push_back(SystemAnsiPath(Joined(folder, name)));
        } else if (isFolder) {
            listing.folders.push_back(name);
        } else if (SameWideName(name, L"RuntimeManager.dll")) {
            listing.hasLibrary = true;
        } else if (EndsWithExe(name)) {
            listing.programs.push_back(name);
        }
    }

    void inspect(const std::wstring& folder, const Listing& listing) {
        for (const std::wstring& name : listing.programs) {
            const std::wstring path = Joined(folder, name);
            const std::string file = ReadablePath(path);
            if (file.empty()) {
                search_.tooLong.push_back(SystemAnsiPath(path));
                continue;
            }
            const ExecutableFacts facts = InspectExecutable(file);
            if (!facts.portableExecutable || facts.isDll || !facts.isExecutableImage ||
                (!facts.importsLibrary && !listing.hasLibrary)) {
                continue;
            }
            search_.hosts.push_back(FoundHost{SystemAnsiPath(path), path, facts.importsLibrary,
                                              listing.hasLibrary, facts.is64Bit, facts.machine});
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

HostSearch FindHosts(const std::vector<std::wstring>& folders) {
    HostSearch search;
    Walk walk(search);
    for (const std::wstring& folder : folders) {
        const std::wstring full = FullWidePath(folder);
        search.folders.push_back(SystemAnsiPath(full));
        walk.run(full);
    }
    return search;
}

std::vector<std::wstring> WideFolders(const std::vector<const char*>& arguments) {
    std::vector<std::wstring> folders;
    folders.reserve(arguments.size());
    for (const char* argument : arguments) {
        folders.push_back(WideArgument(argument));
    }
    return folders;
}

std::vector<std::wstring> DefaultHostFolders() {
    // ProgramW6432 names the 64-bit folder in a 32-bit process too; rtm is 64-bit, where
    // ProgramFiles names the same one.
    std::vector<std::wstring> wide;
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
            wide.push_back(WideArgument(folder.c_str()));
        }
    }
    return wide;
}

int RefuseNonFolders(std::string_view subcommand, const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
        const DWORD attributes = GetFileAttributesW(FullWidePath(folder, true).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return UsageError(subcommand, SystemAnsiPath(folder) + " is not a folder");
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
    PrintPaths(out, "not read", search.tooLong, "(rtm has no name to open it by: no short name)");
    PrintPaths(out, "not searched", search.unlisted, "(it cannot be listed)");
    if (search.cutShort) {
        std::fprintf(out, "stopped after %zu entries: the search is not complete\n",
                     kMaxHostSearchEntries);
    }
}

std::vector<FoundHost> HostsToCheck(const std::vector<std::wstring>& folders, std::FILE* notes,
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
