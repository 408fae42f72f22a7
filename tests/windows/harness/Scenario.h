// Test scenarios for the Windows build: each runs a fresh host process in a folder of its own,
// laid out with the engines, INI files and registry entries the test needs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Variants of the fixture engine. NotADll is a file named like an engine that does not load;
// WithDependency imports zbdep.dll, which is installed beside it and nowhere else;
// WithDependencyLackingItsFunction is the same engine with a zbdep.dll beside it that does not
// export the function the engine imports (ZbDependencyValue). Quiet reports
// nothing when told the switch; CallsBack then calls LoadExactRTE for 16.0 itself. MarksLoad
// leaves PATH.loaded beside itself when its code runs. VersionInDllMain holds a null version
// pointer in its file and sets it when it is loaded. ImportsLibrary imports RuntimeManager.dll.
// DependencyElsewhere is WithDependency without zbdep.dll beside it. LinkedPlain and LinkedFF
// are the engines host_links_zbrt.exe and host_links_zbffrt.exe import by name.
enum class EngineKind {
    Full,
    WithoutEnable,
    WithoutVersion,
    NullVersion,
    NotADll,
    WithDependency,
    WithDependencyLackingItsFunction,
    Quiet,
    CallsBack,
    MarksLoad,
    VersionInDllMain,
    ImportsLibrary,
    DependencyElsewhere,
    LinkedPlain,
    LinkedFF
};

// The folder of the running test program, where the build puts every fixture.
std::string BinFolder();

// Copies the fixture of `kind` to `destination` (creating its folders) with `version` patched in.
void InstallEngine(const std::string& destination, const std::string& version,
                   EngineKind kind = EngineKind::Full);

// Creates a folder and its parents; removes a folder tree. Both ignore what is already so.
void CreateFolders(const std::string& path);
void RemoveTree(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& contents);

struct HostRun {
    DWORD exitCode = 0;
    std::vector<std::string> lines;      // standard output, and standard error unless separated
    std::vector<std::string> errorLines; // standard error, when the scenario separates it
};

// The lines of a run that begin with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const HostRun& run, const std::string& prefix);

// The line a fixture engine (or an engine host) prints when it is told the switch.
std::string Forward(const std::string& version, const std::string& path, int value);

class Scenario {
  public:
    // A fresh, empty folder of the running test: C:\t\<eight hex digits from its name>, short
    // and the same wherever the build tree is. Removed when the test passes, kept when it fails.
    Scenario();

    // The program copied as the host, from BinFolder() (default host_plain.exe).
    Scenario& hostProgram(const std::string& program);
    // A host executable that is itself an engine of `version`.
    Scenario& engineHost(const std::string& version = "20.0");
    // The host's file name in the scenario folder (default host.exe).
    Scenario& hostName(const std::string& name);
    // Paths are relative to the scenario folder unless absolute.
    Scenario& engine(const std::string& path, const std::string& version,
                     EngineKind kind = EngineKind::Full);
    Scenario& file(const std::string& path, const std::string& contents);
    // A copy of a file the build made (from BinFolder()), such as RuntimeManager.dll.
    Scenario& builtFile(const std::string& name, const std::string& path);
    Scenario& folder(const std::string& path);
    // The INI file beside the host, named as the host with ".ini" for its extension.
    Scenario& hostIni(const std::string& contents);
    // An environment variable for the host: a value, or std::nullopt to remove it.
    Scenario& env(const std::string& name, std::optional<std::string> value);
    // The host's working folder (default the scenario folder).
    Scenario& workingFolder(const std::string& path);
    // Collects the host's standard error apart from its standard output.
    Scenario& separateErrors();

    const std::string& folderPath() const { return folder_; }
    std::string path(const std::string& relative) const;
    std::string hostPath() const;

    // Runs the host with `arguments`; the lines it printed, in order. When the test program's
    // environment holds RTM_SCENARIO_TRACE=1, the host runs with the library's trace written
    // to a file, and each engine a loader returned must be named there.
    HostRun run(const std::vector<std::string>& arguments) const;
    // Runs the host as an earlier run() laid it out, without laying it out again, so that
    // several runs of a planted scenario may go at once, each on a thread of its own.
    HostRun runLaidOut(const std::vector<std::string>& arguments) const;
    // Lays out the host as run() does, then runs `program` from BinFolder() (or at its full path,
    // X:\...) instead, in the scenario's working folder and environment (such as rtm.exe
    // answering for the host).
    HostRun runFromBin(const std::string& program, const std::vector<std::string>& arguments) const;

    // Lays out the host as run() does: its executable, and the library beside it.
    void installHost() const;

  private:
    HostRun
    launch(const std::string& program, const std::vector<std::string>& arguments,
           const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const;

    std::string folder_;
    std::string program_ = "host_plain.exe";
    std::string hostVersion_;
    std::string hostName_ = "host.exe";
    std::string workingFolder_;
    bool separateErrors_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
};

// Machine-wide state of the private prefix that the locator reads: the engines' registry keys,
// the shared run-time folders under Program Files and the "ProgramFilesDir" value. Clears its
// part of the machine when made and again when destroyed, and sets "ProgramFilesDir" to the
// prefix's own "C:\Program Files" both times. Tests that use it run one at a time (CTest resource
// lock, and a lock on the prefix that build trees sharing it take too).
class MachineState {
  public:
    MachineState();
    ~MachineState();
    MachineState(const MachineState&) = delete;
    MachineState& operator=(const MachineState&) = delete;

    // "SOFTWARE\Ostrevia\Zorbel [FF ]Run-Time\<version>", value "Path".
    MachineState& registryPath(const std::string& version, const std::string& folder,
                               bool ff = false, DWORD type = REG_SZ);
    // Any value under HKLM, with its bytes exactly as given (no terminator added).
    MachineState& registryRaw(const std::string& key, const std::string& name, DWORD type,
                              const std::string& bytes);
    MachineState& programFilesDir(const std::string& value);
    MachineState& removeProgramFilesDir();
    // A zbdep.dll in the system folder that lacks the function the fixture engine imports: what
    // an engine that finds its own zbdep.dll first never meets.
    MachineState& wrongDependencyInSystemFolder();

    // C:\Program Files\Ostrevia\Shared\Zorbel Run-Time\<version>
    static std::string SharedRuntimeFolder(const std::string& version);

  private:
    void clear();
};
