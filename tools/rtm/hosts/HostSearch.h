// The programs under some folders that use RuntimeManager.dll: an executable that imports it
// (its import tables read as data) or that has it beside itself. The walk never follows a
// reparse point (a junction or a symbolic link, which can lead back up the tree), goes at most
// kMaxHostSearchDepth folders deep and looks at most at kMaxHostSearchEntries entries; it says
// where it stopped short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxHostSearchDepth = 32;
constexpr std::size_t kMaxHostSearchEntries = 1000000;

struct FoundHost {
    std::string path;      // as the library inside it has it (GetModuleFileNameA's text)
    std::wstring widePath; // as the system has it
    bool imports = false;  // its import tables name RuntimeManager.dll
    bool beside = false;   // RuntimeManager.dll is a file in its folder
    bool is64Bit = false;
    uint16_t machine = 0;

    // A 64-bit x86-64 program: one that can load the library, and that rtm check takes.
    bool canLoadLibrary() const;
    // Why it cannot, such as "a 32-bit program: it cannot load the 64-bit RuntimeManager.dll";
    // null when it can.
    const char* whyItCannotLoad() const;
};

struct HostSearch {
    std::vector<std::string> folders;     // the folders searched, as full paths
    std::vector<FoundHost> hosts;         // folder by folder, names in order
    std::vector<std::string> notFollowed; // reparse points met and not entered
    std::vector<std::string> tooDeep;     // folders below the depth bound, not entered
    std::vector<std::string> tooLong;     // programs rtm has no name to open by (no short name)
    std::vector<std::string> unlisted;    // folders that could not be listed (no access)
    bool cutShort = false;                // stopped at the bound on entries
};

// Searches every folder of `folders` (each made absolute) and the folders below it.
HostSearch FindHosts(const std::vector<std::wstring>& folders);

// The folders of command-line arguments, as the system has them.
std::vector<std::wstring> WideFolders(const std::vector<const char*>& arguments);

// Both Program Files folders, the 64-bit one and the one for 32-bit programs, as the
// environment names them; each once, and only when it exists.
std::vector<std::wstring> DefaultHostFolders();

// A usage error (exit status 2, after its message) for the first of `folders` that is not a
// folder; 0 when all are.
int RefuseNonFolders(std::string_view subcommand, const std::vector<std::wstring>& folders);

// The programs rtm check --hosts-under checks, in the order found: those under `folders` that
// can load the library, and those that import it but cannot (32-bit, or for another processor),
// which it reports as problems. A program that cannot load it and only has it beside itself is
// passed over, and each place not searched is told, on `notes`, one line each. `gaps`, when
// given, receives the search without its hosts: what was searched and what was not.
std::vector<FoundHost> HostsToCheck(const std::vector<std::wstring>& folders, std::FILE* notes,
                                    HostSearch* gaps = nullptr);

// One line on `out` for each place the search did not look into, and for a search cut short.
void PrintNotSearched(const HostSearch& search, std::FILE* out);
