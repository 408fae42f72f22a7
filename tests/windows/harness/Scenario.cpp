// Scenario folders, fixture installation, child host processes and the prefix's machine state.
#include "Scenario.h"

#include "JsonDocuments.h"

#include "../fixtures/VersionSlot.h"

#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

constexpr char kRuntimeRegistryRoot[] = "SOFTWARE\\Ostrevia";
constexpr char kVendorKey[] = "Ostrevia"; // under SOFTWARE, in the 32-bit view
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kProgramFilesDirValue[] = "ProgramFilesDir";
constexpr char kSharedOstreviaFolder[] = "C:\\Program Files\\Ostrevia";
// The prefix's own value, which every test that changes the machine starts from and ends with.
constexpr char kDefaultProgramFilesDir[] = "C:\\Program Files";
// Scenario folders lie on the prefix's own drive, at one short fixed place, so that what a test
// expects of a path's length does not depend on where the repository was cloned.
constexpr char kScenarioRoot[] = "C:\\t";
constexpr DWORD kHostTimeoutMs = 60000;
constexpr UINT kTimedOutExitCode = 0xDEAD;
constexpr int kStartAttempts = 3;

// Text of the tests is in the ANSI code page, except names written in UTF-8 for characters the
// code page lacks (such as a folder for a host outside it): valid UTF-8 with a byte above 0x7F.
std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const bool high = std::any_of(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    int length = high ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                            static_cast<int>(text.size()), wide.data(),
                                            static_cast<int>(wide.size()))
                      : 0;
    if (length <= 0) {
        length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                     wide.data(), static_cast<int>(wide.size()));
    }
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow(text.size() * 2, '\0');
    int length =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return narrow;
}

// Tests lay out paths longer than 260 characters too: the wide functions take those in the
// extended form, which the narrow ones do not.
std::wstring ExtendedPath(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
        return L"\\\\?\\" + Wide(path);
    }
    return Wide(path);
}

bool IsAbsolute(const std::string& path) {
    return path.find(':') != std::string::npos || path.rfind("\\\\", 0) == 0;
}

std::string ParentFolder(const std::string& path) {
    std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ReadBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBinaryFile(const std::string& path, const std::string& bytes) {
    CreateFolders(ParentFolder(path));
    unique_hfile file(CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        throw std::runtime_error("cannot write " + path);
    }
}

void CopyBinaryFile(const std::string& from, const std::string& to) {
    CreateFolders(ParentFolder(to));
    if (!CopyFileW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + from + " to " + to);
    }
}

// Copies a built program or DLL from the bin folder with its version slot set to `version`.
void CopyPatched(const std::string& program, const std::string& destination,
                 const std::string& version) {
    std::string bytes = ReadBinaryFile(BinFolder() + "\\" + program);
    std::size_t slot = bytes.find(kVersionSlotMarker);
    if (slot == std::string::npos || version.size() >= kVersionSlotSize) {
        throw std::runtime_error("no version slot in " + program);
    }
    std::memset(&bytes[slot], 0, kVersionSlotSize);
    std::memcpy(&bytes[slot], version.data(), version.size());
    WriteBinaryFile(destination, bytes);
}

const char* FixtureOf(EngineKind kind) {
    switch (kind) {
    case EngineKind::Full:
        return "engine_full.dll";
    case EngineKind::WithoutEnable:
        return "engine_without_enable.dll";
    case EngineKind::WithoutVersion:
        return "engine_without_version.dll";
    case EngineKind::NullVersion:
        return "engine_null_version.dll";
    case EngineKind::WithDependency:
    case EngineKind::WithDependencyLackingItsFunction:
        return "engine_with_dependency.dll";
    case EngineKind::Quiet:
        return "engine_quiet.dll";
    case EngineKind::CallsBack:
        return "engine_calls_back.dll";
    case EngineKind::MarksLoad:
        return "engine_marks_load.dll";
    case EngineKind::VersionInDllMain:
        return "engine_version_in_dllmain.dll";
    case EngineKind::ImportsLibrary:
        return "engine_imports_library.dll";
    case EngineKind::DependencyElsewhere:
        return "engine_with_dependency.dll";
    case EngineKind::LinkedPlain:
        return "linked\\zbrt.dll";
    case EngineKind::LinkedFF:
        return "linked\\zbffrt.dll";
    case EngineKind::NotADll:
        break;
    }
    return nullptr;
}

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The parent's environment with the scenario's changes, as a narrow block for CreateProcessW.
std::string
EnvironmentBlock(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::map<std::string, std::string> variables;
    char* block = GetEnvironmentStringsA();
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        std::string text(entry);
        std::size_t equals = text.find('=', 1);
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    FreeEnvironmentStringsA(block);
    auto apply = [&variables](const std::string& name, const std::optional<std::string>& value) {
        for (auto it = variables.begin(); it != variables.end();) {
            it = _stricmp(it->first.c_str(), name.c_str()) == 0 ? variables.erase(it) : ++it;
        }
        if (value) {
            variables[name] = *value;
        }
    };
    for (const auto& [name, value] : changes) {
        apply(name, value);
        // Wine gives a 64-bit process its ProgramW6432 as ProgramFiles, so change both.
        if (_stricmp(name.c_str(), "ProgramFiles") == 0) {
            apply("ProgramW6432", value);
        }
    }
    std::string result;
    for (const auto& [name, value] : variables) {
        result += name + "=" + value + '\0';
    }
    return result + '\0';
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Set in the test program's environment to run every scenario with the library's trace on.
bool TracedRuns() {
    char value[4] = "";
    return GetEnvironmentVariableA("RTM_SCENARIO_TRACE", value, sizeof(value)) == 1 &&
           value[0] == '1';
}

// Each "result PATH ..." line of a host with an engine must be matched by the trace's own
// account of that engine.
void CheckTraceNamesEngines(const HostRun& run, const std::string& traceFile) {
    std::string trace;
    std::ifstream in(traceFile, std::ios::binary);
    trace.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (const std::string& line : run.lines) {
        if (line.rfind("result ", 0) != 0 || line.rfind("result null ", 0) == 0) {
            continue;
        }
        const std::string engine = line.substr(7, line.find(" err=") - 7);
        // A path too long for the 1024 bytes both read it into is shown cut, and marked so.
        EXPECT_TRUE(trace.find("] engine:  " + engine + "\r\n") != std::string::npos ||
                    trace.find("] engine:  " + engine + " ...[cut]\r\n") != std::string::npos)
            << "the trace does not name " << engine << "\n"
            << trace;
    }
}

// Wine now and then fails a process creation with ERROR_INTERNAL_ERROR (1359) under a steady
// stream of starts, a fault of its own that says nothing about the host: that start is made again.
bool StartProcess(const wchar_t* application, std::vector<wchar_t>& commandLine,
                  std::string& environment, const std::wstring& workingFolder,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& started) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, 0,
                           environment.data(), workingFolder.c_str(), &startup, &started)) {
            return true;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
            return false;
        }
    }
}

// Eight hex digits for a test's full name: the same folder for the same test on every run.
std::string ShortId(const std::string& name) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char id[9];
    std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(hash));
    return id;
}

// The scenario folders a test made. They are removed once it has passed, so that a full run
// does not leave a copy of every host and engine behind; a failed test's folders are kept for a
// look, and named in its output.
class ScenarioFolders : public ::testing::EmptyTestEventListener {
  public:
    static ScenarioFolders& Instance() {
        // GoogleTest owns (and deletes) the listeners it is given.
        static ScenarioFolders* folders = [] {
            auto* created = new ScenarioFolders;
            ::testing::UnitTest::GetInstance()->listeners().Append(created);
            return created;
        }();
        return *folders;
    }

    void add(const std::string& folder) {
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
            folders_.push_back(folder);
        }
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        for (const std::string& folder : folders_) {
            if (test.result()->Failed()) {
                std::printf("scenario folder of %s.%s kept: %s (drive_c\\%s in the Wine prefix)\n",
                            test.test_suite_name(), test.name(), folder.c_str(),
                            folder.substr(3).c_str());
            } else {
                RemoveTree(folder);
            }
        }
        folders_.clear();
    }

  private:
    std::vector<std::string> folders_;
};

} // namespace

std::vector<std::string> LinesStartingWith(const HostRun& run, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string Forward(const std::string& version, const std::string& path, int value) {
    return "forward " + version + " " + path + " " + std::to_string(value);
}

std::string BinFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return ParentFolder(path);
}

void CreateFolders(const std::string& path) {
    if (path.empty() || GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return;
    }
    CreateFolders(ParentFolder(path));
    CreateDirectoryW(ExtendedPath(path).c_str(), nullptr);
}

void RemoveTree(const std::string& path) {
    const std::wstring extended = ExtendedPath(path);
    DWORD attributes = GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesW(extended.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(extended.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    unique_hfind find(FindFirstFileW((extended + L"\\*").c_str(), &found));
    if (find) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                RemoveTree(path + "\\" + Narrow(name));
            }
        } while (FindNextFileW(find.get(), &found));
    }
    find.reset();
    RemoveDirectoryW(extended.c_str());
}

void WriteTextFile(const std::string& path, const std::string& contents) {
    WriteBinaryFile(path, contents);
}

void InstallEngine(const std::string& destination, const std::string& version, EngineKind kind) {
    if (kind == EngineKind::NotADll) {
        WriteBinaryFile(destination, "MZ this file only looks like an engine\r\n");
        return;
    }
    CopyPatched(FixtureOf(kind), destination, version);
    if (kind == EngineKind::WithDependency ||
        kind == EngineKind::WithDependencyLackingItsFunction) {
        std::string dependency = ParentFolder(destination) + "\\zbdep.dll";
        CopyBinaryFile(BinFolder() + (kind == EngineKind::WithDependency
                                          ? "\\zbdep.dll"
                                          : "\\zbdep_without_value.dll"),
                       dependency);
    }
}

Scenario::Scenario() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                       : std::string("scenario");
    folder_ = std::string(kScenarioRoot) + "\\" + ShortId(name);
    RemoveTree(folder_);
    CreateFolders(folder_);
    workingFolder_ = folder_;
    ScenarioFolders::Instance().add(folder_);
}

Scenario& Scenario::hostProgram(const std::string& program) {
    program_ = program;
    return *this;
}

Scenario& Scenario::engineHost(const std::string& version) {
    program_ = "host_engine.exe";
    hostVersion_ = version;
    return *this;
}

Scenario& Scenario::hostName(const std::string& name) {
    hostName_ = name;
    return *this;
}

Scenario& Scenario::engine(const std::string& path, const std::string& version, EngineKind kind) {
    InstallEngine(this->path(path), version, kind);
    return *this;
}

Scenario& Scenario::file(const std::string& path, const std::string& contents) {
    WriteBinaryFile(this->path(path), contents);
    return *this;
}

Scenario& Scenario::builtFile(const std::string& name, const std::string& path) {
    CopyBinaryFile(BinFolder() + "\\" + name, this->path(path));
    return *this;
}

Scenario& Scenario::folder(const std::string& path) {
    CreateFolders(this->path(path));
    return *this;
}

Scenario& Scenario::hostIni(const std::string& contents) {
    std::string host = hostPath();
    std::size_t dot = host.find_last_of('.');
    std::size_t slash = host.find_last_of('\\');
    std::string stem = dot != std::string::npos && dot > slash ? host.substr(0, dot) : host;
    WriteBinaryFile(stem + ".ini", contents);
    return *this;
}

Scenario& Scenario::env(const std::string& name, std::optional<std::string> value) {
    environment_.emplace_back(name, std::move(value));
    return *this;
}

Scenario& Scenario::workingFolder(const std::string& path) {
    workingFolder_ = this->path(path);
    return *this;
}

Scenario& Scenario::separateErrors() {
    separateErrors_ = true;
    return *this;
}

std::string Scenario::path(const std::string& relative) const {
    return IsAbsolute(relative) ? relative : folder_ + "\\" + relative;
}

std::string Scenario::hostPath() const {
    return folder_ + "\\" + hostName_;
}

void Scenario::installHost() const {
    if (hostVersion_.empty()) {
        WriteBinaryFile(hostPath(), ReadBinaryFile(BinFolder() + "\\" + program_));
    } else {
        CopyPatched(program_, hostPath(), hostVersion_);
    }
    // Beside the host, where a host that links the DLL finds it first.
    std::string library = ParentFolder(hostPath()) + "\\RuntimeManager.dll";
    if (GetFileAttributesW(ExtendedPath(library).c_str()) == INVALID_FILE_ATTRIBUTES) {
        CopyBinaryFile(BinFolder() + "\\RuntimeManager.dll", library);
    }
}

HostRun Scenario::run(const std::vector<std::string>& arguments) const {
    installHost();
    if (!TracedRuns()) {
        return launch(hostPath(), arguments, environment_);
    }
    // The whole run again with the trace file set: every result must stay as it was, and the
    // file must name each engine that a loader returned. The file lies beside the scenario
    // folders, not in one (some tests list what their folder holds, and some folders are longer
    // than the narrow functions take); the scenario tests run one at a time.
    const std::string traceFile = std::string(kScenarioRoot) + "\\scenario-trace.log";
    DeleteFileA(traceFile.c_str());
    auto environment = environment_;
    environment.emplace_back("RUNTIMEMANAGER_TRACE_FILE", traceFile);
    HostRun result = launch(hostPath(), arguments, environment);
    CheckTraceNamesEngines(result, traceFile);
    return result;
}

HostRun Scenario::runLaidOut(const std::vector<std::string>& arguments) const {
    return launch(hostPath(), arguments, environment_);
}

HostRun Scenario::runFromBin(const std::string& program,
                             const std::vector<std::string>& arguments) const {
    installHost();
    const bool full = program.size() > 2 && program[1] == ':';
    return launch(full ? program : BinFolder() + "\\" + program, arguments, environment_);
}

HostRun Scenario::launch(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    std::string environment = EnvironmentBlock(changes);

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    // Hosts started at once from several threads would each inherit the others' pipe ends and
    // keep them open: the pipe is made and handed on under one lock.
    static std::mutex starting;
    std::unique_lock<std::mutex> startingLock(starting);
    unique_handle readEnd;
    unique_handle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // Standard error apart goes to a file, read once the host has ended: two pipes read one
    // after the other could fill and stall the host.
    const std::string errorFile = folder_ + "\\stderr.txt";
    unique_hfile errorEnd;
    if (separateErrors_) {
        errorEnd.reset(CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!errorEnd) {
            throw std::runtime_error("cannot create " + errorFile);
        }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = separateErrors_ ? errorEnd.get() : writeEnd.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION started{};
    std::wstring wideLine = Wide(commandLine);
    std::vector<wchar_t> mutableLine(wideLine.begin(), wideLine.end());
    mutableLine.push_back(L'\0');
    // A host path too long for the narrow functions is found from the command line alone.
    std::wstring application = Wide(program);
    if (!StartProcess(program.size() < MAX_PATH ? application.c_str() : nullptr, mutableLine,
                      environment, Wide(workingFolder_), startup, started)) {
        throw std::runtime_error("cannot start " + program + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    unique_handle process(started.hProcess);
    unique_handle thread(started.hThread);
    // Only the child may hold the write end, or reading would never see the end of its output.
    writeEnd.reset();
    errorEnd.reset();
    startingLock.unlock();
    std::string output;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        output.append(chunk, got);
    }
    HostRun result;
    if (WaitForSingleObject(process.get(), kHostTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), kTimedOutExitCode);
        WaitForSingleObject(process.get(), INFINITE);
    }
    GetExitCodeProcess(process.get(), &result.exitCode);
    result.lines = SplitLines(output);
    if (separateErrors_) {
        result.errorLines = SplitLines(ReadBinaryFile(errorFile));
    }
    KeepJsonDocument(program, arguments, result);
    return result;
}

MachineState::MachineState() {
    clear();
}

MachineState::~MachineState() {
    clear();
}

namespace {

// Where wrongDependencyInSystemFolder puts its file, and clear() removes it.
std::string SystemFolderDependency() {
    char folder[MAX_PATH] = "";
    const UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? std::string(folder) + "\\zbdep.dll"
                                                 : std::string();
}

} // namespace

// The prefix's own "ProgramFilesDir" is set, not the value found, both registry views are
// cleared and the system folder's zbdep.dll removed: a test that ended before its destructor
// ran (a crash, a timeout) must hand nothing on to the next one, in this build tree or in the
// other that shares the prefix.
void MachineState::clear() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRuntimeRegistryRoot);
    unique_hkey software32;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      software32.put()) == ERROR_SUCCESS) {
        RegDeleteTreeA(software32.get(), kVendorKey);
    }
    RemoveTree(kSharedOstreviaFolder);
    programFilesDir(kDefaultProgramFilesDir);
    DeleteFileA(SystemFolderDependency().c_str());
}

MachineState& MachineState::registryPath(const std::string& version, const std::string& folder,
                                         bool ff, DWORD type) {
    std::string key = std::string(kRuntimeRegistryRoot) +
                      (ff ? "\\Zorbel FF Run-Time\\" : "\\Zorbel Run-Time\\") + version;
    return registryRaw(key, "Path", type, std::string(folder.c_str(), folder.size() + 1));
}

MachineState& MachineState::registryRaw(const std::string& key, const std::string& name, DWORD type,
                                        const std::string& bytes) {
    unique_hkey created;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        created.put(), nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create HKLM\\" + key);
    }
    LSTATUS status = RegSetValueExA(created.get(), name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<DWORD>(bytes.size()));
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error("cannot set HKLM\\" + key + "\\" + name);
    }
    return *this;
}

MachineState& MachineState::programFilesDir(const std::string& value) {
    return registryRaw(kCurrentVersionKey, kProgramFilesDirValue, REG_SZ,
                       std::string(value.c_str(), value.size() + 1));
}

MachineState& MachineState::wrongDependencyInSystemFolder() {
    CopyBinaryFile(BinFolder() + "\\zbdep_without_value.dll", SystemFolderDependency());
    return *this;
}

MachineState& MachineState::removeProgramFilesDir() {
    unique_hkey opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_SET_VALUE, opened.put()) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(opened.get(), kProgramFilesDirValue);
    }
    return *this;
}

std::string MachineState::SharedRuntimeFolder(const std::string& version) {
    return std::string(kSharedOstreviaFolder) + "\\Shared\\Zorbel Run-Time\\" + version;
}
