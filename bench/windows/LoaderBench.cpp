// The loaders under Wine: a warm call against a bare LoadLibraryExA of the same loaded engine,
// a load from each place of the disk search against a bare load of the same file, and what one
// call asks of the system (existence tests, registry opens, searches, heap allocations).
#include "BenchClock.h"
#include "BenchTable.h"
#include "ImportPatch.h"
#include "RuntimeManager.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr char kEngineName[] = "zbrt.dll";
constexpr char kRegistryKey[] = "SOFTWARE\\Ostrevia\\Zorbel Run-Time";
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kSharedSubfolder[] = "Ostrevia\\Shared\\Zorbel Run-Time";
constexpr DWORD kLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH;

// ---- what the library asks of the system, counted through its import table ----
struct Counts {
    long existenceTests = 0; // GetFileAttributesA
    long findFirst = 0;      // FindFirstFileA
    long registryOpens = 0;  // RegOpenKeyExA
    long iniReads = 0;       // GetPrivateProfileStringA: one per search, for "DLLPath"
    long loads = 0;          // LoadLibraryExA
    long allocations = 0;    // malloc, calloc, realloc
};
Counts gCounts;

using GetFileAttributesFn = DWORD(WINAPI*)(LPCSTR);
using FindFirstFileFn = HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA);
using RegOpenKeyExFn = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using GetPrivateProfileStringFn = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
using LoadLibraryExFn = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);

DWORD WINAPI CountedGetFileAttributes(LPCSTR path) {
    ++gCounts.existenceTests;
    return GetFileAttributesA(path);
}
HANDLE WINAPI CountedFindFirstFile(LPCSTR path, LPWIN32_FIND_DATAA data) {
    ++gCounts.findFirst;
    return FindFirstFileA(path, data);
}
LSTATUS WINAPI CountedRegOpenKeyEx(HKEY key, LPCSTR name, DWORD options, REGSAM sam, PHKEY out) {
    ++gCounts.registryOpens;
    return RegOpenKeyExA(key, name, options, sam, out);
}
DWORD WINAPI CountedGetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out,
                                            DWORD size, LPCSTR file) {
    ++gCounts.iniReads;
    return GetPrivateProfileStringA(section, key, fallback, out, size, file);
}
HMODULE WINAPI CountedLoadLibraryEx(LPCSTR path, HANDLE file, DWORD flags) {
    ++gCounts.loads;
    return LoadLibraryExA(path, file, flags);
}
void* __cdecl CountedMalloc(size_t size) {
    ++gCounts.allocations;
    return std::malloc(size);
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
    ++gCounts.allocations;
    return std::calloc(count, size);
}
void* __cdecl CountedRealloc(void* block, size_t size) {
    ++gCounts.allocations;
    return std::realloc(block, size);
}

// Every hook at once, for the duration of one counted call.
class CountingHooks {
  public:
    explicit CountingHooks(HMODULE library)
        : patches_{{library, "KERNEL32.dll", "GetFileAttributesA",
                    reinterpret_cast<void*>(&CountedGetFileAttributes)},
                   {library, "KERNEL32.dll", "FindFirstFileA",
                    reinterpret_cast<void*>(&CountedFindFirstFile)},
                   {library, "ADVAPI32.dll", "RegOpenKeyExA",
                    reinterpret_cast<void*>(&CountedRegOpenKeyEx)},
                   {library, "KERNEL32.dll", "GetPrivateProfileStringA",
                    reinterpret_cast<void*>(&CountedGetPrivateProfileString)},
                   {library, "KERNEL32.dll", "LoadLibraryExA",
                    reinterpret_cast<void*>(&CountedLoadLibraryEx)},
                   {library, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountedMalloc)},
                   {library, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&CountedCalloc)},
                   {library, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&CountedRealloc)}} {
        gCounts = Counts{};
    }
    // Names of imports that could not be hooked (the counts for them would read 0 falsely).
    std::string missing() const {
        static constexpr const char* kNames[] = {
            "GetFileAttributesA", "FindFirstFileA", "RegOpenKeyExA", "GetPrivateProfileStringA",
            "LoadLibraryExA",     "malloc",         "calloc",        "realloc"};
        std::string names;
        for (std::size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
            if (!patches_[i].patched()) {
                names += std::string(names.empty() ? "" : ", ") + kNames[i];
            }
        }
        return names;
    }

  private:
    ImportPatch patches_[8];
};

// ---- files, folders and registry values of the machine ----
std::string ModuleFolder(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\'));
}

void CreateFolders(const std::string& path) {
    if (path.empty() || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return;
    }
    CreateFolders(path.substr(0, path.find_last_of('\\')));
    CreateDirectoryA(path.c_str(), nullptr);
}

void Copy(const std::string& from, const std::string& to) {
    CreateFolders(to.substr(0, to.find_last_of('\\')));
    if (CopyFileA(from.c_str(), to.c_str(), FALSE) == 0) {
        std::fprintf(stderr, "cannot copy %s to %s\n", from.c_str(), to.c_str());
        std::exit(1);
    }
}

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void SetRegistryText(const char* key, const char* name, const std::string& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(opened);
    }
}

std::string GetRegistryText(const char* key, const char* name) {
    char value[MAX_PATH] = "";
    DWORD size = sizeof(value);
    RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size);
    return value;
}

// One place of the disk search holding the only engine: how to set it up and take it away.
struct Place {
    const char* name;
    std::function<std::string()> install; // returns the engine's path
    std::function<void()> remove;
};

double Ratio(double library, double bare) {
    return library / bare;
}

// Relaunches this program from a folder of its own, so that its folder and its INI file are
// places that the benchmark controls. Returns the child's exit code, or -1 when already there.
int RunFromPrivateFolder(const std::string& privateFolder) {
    const std::string self = ModuleFolder(nullptr);
    if (lstrcmpiA(self.c_str(), privateFolder.c_str()) == 0) {
        return -1;
    }
    CreateFolders(privateFolder);
    Copy(self + "\\loader_bench.exe", privateFolder + "\\loader_bench.exe");
    Copy(self + "\\RuntimeManager.dll", privateFolder + "\\RuntimeManager.dll");
    for (const char* engine : {"bench_engine_21.dll", "bench_engine_18.dll"}) {
        Copy(self + "\\" + engine, privateFolder + "\\engines\\" + engine);
    }
    std::string command = "\"" + privateFolder + "\\loader_bench.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        privateFolder.c_str(), &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", command.c_str());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
} // namespace

int main() {
    char temp[MAX_PATH];
    const std::string privateFolder =
        std::string(temp, GetTempPathA(MAX_PATH, temp)) + "rtm-loader-bench";
    if (const int code = RunFromPrivateFolder(privateFolder); code >= 0) {
        return code;
    }
    const std::string engines = privateFolder + "\\engines";
    const std::string engine21 = engines + "\\bench_engine_21.dll";
    const std::string engine18 = engines + "\\bench_engine_18.dll";
    // A loaded engine is one whose path names the engine DLL; these folders are no search place.
    const std::string warm21 = privateFolder + "\\warm21\\zbrt.dll";
    const std::string warm18 = privateFolder + "\\warm18\\zbrt.dll";
    Copy(engine21, warm21);
    Copy(engine18, warm18);
    const std::string hostIni = privateFolder + "\\loader_bench.ini";
    HMODULE library = GetModuleHandleA("RuntimeManager.dll");
    char path[MAX_PATH];
    int32_t error = 0;

    // Measured untraced, whatever the caller's environment holds.
    SetEnvironmentVariableA("RUNTIMEMANAGER_TRACE", nullptr);
    SetEnvironmentVariableA("RUNTIMEMANAGER_TRACE_FILE", nullptr);
    // The first loader call reads the host's INI file for the switch; keep that out of the rest.
    DeleteFileA(hostIni.c_str());
    FreeLibrary(LoadLatestCompatibleRTE(&error, kEngineName, "21.0", path, 0));

    // ---- warm: the engine is already loaded ----
    const auto warm = [&](const char* what, const std::string& enginePath, const char* version,
                          bool latest) {
        HMODULE held = LoadLibraryExA(enginePath.c_str(), nullptr, kLoadFlags);
        HMODULE check = latest ? LoadLatestCompatibleRTE(&error, kEngineName, version, path, 0)
                               : LoadExactRTE(&error, kEngineName, version, path, 0);
        const bool reused = check == held;
        FreeLibrary(check);
        const double bare = SecondsPerCall(
            [&] { FreeLibrary(LoadLibraryExA(enginePath.c_str(), nullptr, kLoadFlags)); }, 2000);
        const double call = SecondsPerCall(
            [&] {
                FreeLibrary(latest ? LoadLatestCompatibleRTE(&error, kEngineName, version, path, 0)
                                   : LoadExactRTE(&error, kEngineName, version, path, 0));
            },
            2000);
        Counts counts;
        std::string missing;
        {
            CountingHooks hooks(library);
            missing = hooks.missing();
            HMODULE got = latest ? LoadLatestCompatibleRTE(&error, kEngineName, version, path, 0)
                                 : LoadExactRTE(&error, kEngineName, version, path, 0);
            counts = gCounts;
            FreeLibrary(got);
        }
        PrintRow(std::string("warm ") + what,
                 reused ? FormatTime(call) : std::string("DID NOT RETURN THE LOADED ENGINE"),
                 "bare LoadLibraryExA of the loaded engine (+FreeLibrary in both)",
                 FormatTime(bare), FormatRatio(Ratio(call, bare)) + " the time");
        PrintRow(std::string("warm ") + what + ": per call",
                 std::to_string(counts.allocations) + " heap allocations, " +
                     std::to_string(counts.existenceTests) + " existence tests, " +
                     std::to_string(counts.registryOpens) + " registry opens",
                 missing.empty() ? "counted through the DLL's imports" : "NOT hooked: " + missing,
                 "-", "-");
        FreeLibrary(held);
    };
    warm("LoadLatestCompatibleRTE(\"21.0\"), 21.0 loaded", warm21, "21.0", true);
    warm("LoadExactRTE(\"21.0\"), 21.0 loaded", warm21, "21.0", false);
    warm("LoadLatestCompatibleRTE(\"18.0\"), 18.0 loaded, nothing newer installed", warm18, "18.0",
         true);

    // ---- the trace off: a call costs what it did before the trace existed. The environment is
    // read once per process because a lookup is not cheap; so the trace cannot be turned on
    // here once a call has been made, and its cost is not measured. ----
    {
        HMODULE held = LoadLibraryExA(warm21.c_str(), nullptr, kLoadFlags);
        const auto one = [&] { FreeLibrary(LoadExactRTE(&error, kEngineName, "21.0", path, 0)); };
        const double off = SecondsPerCall(one, 2000);
        char value[MAX_PATH];
        const double lookups = SecondsPerCall(
            [&] {
                GetEnvironmentVariableA("RUNTIMEMANAGER_TRACE_FILE", value, sizeof(value));
                GetEnvironmentVariableA("RUNTIMEMANAGER_TRACE", value, sizeof(value));
            },
            2000);
        Counts counts;
        {
            CountingHooks hooks(library);
            one();
            counts = gCounts;
        }
        PrintRow("warm LoadExactRTE(\"21.0\"), 21.0 loaded, trace off", FormatTime(off),
                 "the two environment lookups a per-call check would add", FormatTime(lookups),
                 FormatRatio(Ratio(lookups, off)) + " of the call");
        PrintRow("warm, trace off: per call",
                 std::to_string(counts.allocations) + " heap allocations, " +
                     std::to_string(counts.existenceTests) + " existence tests",
                 "-", "-", "-");
        FreeLibrary(held);
    }

    // ---- cold: the engine comes from one place of the disk search, nothing else installed ----
    const std::string savedProgramFilesDir = GetRegistryText(kCurrentVersionKey, "ProgramFilesDir");
    char savedEnv[MAX_PATH] = "";
    GetEnvironmentVariableA("ProgramFiles", savedEnv, MAX_PATH);
    const std::string nowhere = privateFolder + "\\nowhere";
    const std::string version = "21.0";
    const std::string registryVersionKey = std::string(kRegistryKey) + "\\" + version;
    const auto sharedFolder = [&](const std::string& base) {
        return base + "\\" + kSharedSubfolder + "\\" + version;
    };
    const auto pointProgramFilesNowhere = [&](bool alsoRegistry) {
        SetEnvironmentVariableA("ProgramFiles", nowhere.c_str());
        if (alsoRegistry) {
            SetRegistryText(kCurrentVersionKey, "ProgramFilesDir", nowhere);
        }
    };
    const auto restoreProgramFiles = [&] {
        SetEnvironmentVariableA("ProgramFiles", savedEnv);
        SetRegistryText(kCurrentVersionKey, "ProgramFilesDir", savedProgramFilesDir);
    };
    const std::string alternative = privateFolder + "\\alt";
    const std::vector<Place> places = {
        {"host INI DLLPath",
         [&] {
             Copy(engine21, privateFolder + "\\ini-folder\\zbrt.dll");
             WriteText(hostIni, "[ZBRT]\r\nDLLPath=" + privateFolder + "\\ini-folder\r\n");
             return privateFolder + "\\ini-folder\\zbrt.dll";
         },
         [&] {
             DeleteFileA(hostIni.c_str());
             DeleteFileA((privateFolder + "\\ini-folder\\zbrt.dll").c_str());
         }},
        {"host executable's folder",
         [&] {
             Copy(engine21, privateFolder + "\\zbrt.dll");
             return privateFolder + "\\zbrt.dll";
         },
         [&] { DeleteFileA((privateFolder + "\\zbrt.dll").c_str()); }},
        {"registry Path",
         [&] {
             Copy(engine21, privateFolder + "\\registry-folder\\zbrt.dll");
             SetRegistryText(registryVersionKey.c_str(), "Path",
                             privateFolder + "\\registry-folder");
             return privateFolder + "\\registry-folder\\zbrt.dll";
         },
         [&] {
             RegDeleteKeyA(HKEY_LOCAL_MACHINE, registryVersionKey.c_str());
             DeleteFileA((privateFolder + "\\registry-folder\\zbrt.dll").c_str());
         }},
        {"%ProgramFiles% expanded",
         [&] {
             SetEnvironmentVariableA("ProgramFiles", alternative.c_str());
             Copy(engine21, sharedFolder(alternative) + "\\zbrt.dll");
             return sharedFolder(alternative) + "\\zbrt.dll";
         },
         [&] {
             restoreProgramFiles();
             DeleteFileA((sharedFolder(alternative) + "\\zbrt.dll").c_str());
         }},
        {"registry ProgramFilesDir",
         [&] {
             pointProgramFilesNowhere(false);
             SetRegistryText(kCurrentVersionKey, "ProgramFilesDir", alternative);
             Copy(engine21, sharedFolder(alternative) + "\\zbrt.dll");
             return sharedFolder(alternative) + "\\zbrt.dll";
         },
         [&] {
             restoreProgramFiles();
             DeleteFileA((sharedFolder(alternative) + "\\zbrt.dll").c_str());
         }},
        {"fixed c:\\Program Files folder",
         [&] {
             pointProgramFilesNowhere(true);
             std::string fixed = sharedFolder("c:\\Program Files") + "\\zbrt.dll";
             Copy(engine21, fixed);
             return fixed;
         },
         [&] {
             restoreProgramFiles();
             DeleteFileA((sharedFolder("c:\\Program Files") + "\\zbrt.dll").c_str());
         }},
    };
    for (const Place& place : places) {
        const std::string enginePath = place.install();
        const double bare = SecondsPerCall(
            [&] { FreeLibrary(LoadLibraryExA(enginePath.c_str(), nullptr, kLoadFlags)); }, 200);
        HMODULE probe = LoadLatestCompatibleRTE(&error, kEngineName, version.c_str(), path, 0);
        const bool fromThere = probe != nullptr && lstrcmpiA(path, enginePath.c_str()) == 0;
        FreeLibrary(probe);
        const double call = SecondsPerCall(
            [&] {
                FreeLibrary(LoadLatestCompatibleRTE(&error, kEngineName, version.c_str(), path, 0));
            },
            200);
        Counts counts;
        {
            CountingHooks hooks(library);
            FreeLibrary(LoadLatestCompatibleRTE(&error, kEngineName, version.c_str(), path, 0));
            counts = gCounts;
        }
        place.remove();
        PrintRow(std::string("cold LoadLatestCompatibleRTE(\"21.0\") from ") + place.name,
                 fromThere ? FormatTime(call) : std::string("NOT FOUND THERE: ") + path,
                 "bare LoadLibraryExA of the same file (+FreeLibrary in both)", FormatTime(bare),
                 FormatRatio(Ratio(call, bare)) + " the time");
        PrintRow(std::string("cold from ") + place.name + ": per call",
                 std::to_string(counts.allocations) + " heap allocations, " +
                     std::to_string(counts.existenceTests) + " existence tests, " +
                     std::to_string(counts.registryOpens) + " registry opens",
                 "-", "-", "-");
    }

    // ---- nothing installed: every search runs to its end ----
    for (const bool latest : {false, true}) {
        Counts counts;
        {
            CountingHooks hooks(library);
            HMODULE got = latest ? LoadLatestCompatibleRTE(&error, kEngineName, "17.0", path, 0)
                                 : LoadExactRTE(&error, kEngineName, "17.0", path, 0);
            counts = gCounts;
            FreeLibrary(got);
        }
        const long searches = counts.iniReads;
        const double call = SecondsPerCall(
            [&] {
                FreeLibrary(latest ? LoadLatestCompatibleRTE(&error, kEngineName, "17.0", path, 0)
                                   : LoadExactRTE(&error, kEngineName, "17.0", path, 0));
            },
            50);
        PrintRow(
            std::string(latest ? "LoadLatestCompatibleRTE" : "LoadExactRTE") +
                "(\"17.0\"), nothing installed",
            FormatTime(call) + "; " + std::to_string(searches) + " searches, " +
                std::to_string(counts.existenceTests) + " existence tests (" +
                FormatNumber(searches > 0 ? static_cast<double>(counts.existenceTests) /
                                                static_cast<double>(searches)
                                          : 0.0,
                             1) +
                " per search), " + std::to_string(counts.registryOpens) + " registry opens, " +
                std::to_string(counts.allocations) + " heap allocations",
            "bounds", std::string(latest ? "6 searches" : "1 search") + ", at most 6 tests each",
            (searches == (latest ? 6 : 1) && counts.existenceTests <= 6 * searches) ? "within"
                                                                                    : "OUTSIDE");
    }
    return 0;
}
