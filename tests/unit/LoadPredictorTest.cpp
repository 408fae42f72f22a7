// The load predictor on images built as data: what LoadLibraryExA with an altered search path
// would do with an engine and the DLLs it imports, from a few files in memory.
#include "predict/HostProcess.h"
#include "predict/LoadPredictor.h"

#include "SamplePe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kEngine[] = "C:\\engines\\21.0\\zbrt.dll";
constexpr char kSystem[] = "C:\\windows\\system32";
constexpr char kWorking[] = "C:\\work";

// Files in memory, by full path in any letter case, as the system finds them.
class MemoryFiles : public DependencyFiles {
  public:
    void add(const std::string& path, std::string bytes) { files_[Key(path)] = std::move(bytes); }
    // As a file another process holds open without sharing: present, not to be opened.
    void lock(const std::string& path) { locked_.push_back(Key(path)); }
    bool isFile(const std::string& path) const override { return files_.count(Key(path)) != 0; }
    std::unique_ptr<ByteSource> open(const std::string& path, uint32_t& error) const override {
        const auto found = files_.find(Key(path));
        if (std::find(locked_.begin(), locked_.end(), Key(path)) != locked_.end()) {
            error = 32;
            return nullptr;
        }
        if (found == files_.end()) {
            error = 2;
            return nullptr;
        }
        return std::make_unique<MemoryBytes>(found->second);
    }

  private:
    static std::string Key(std::string path) {
        for (char& c : path) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return path;
    }
    std::map<std::string, std::string> files_;
    std::vector<std::string> locked_;
};

PeShape EngineShape(std::vector<std::string> imports = {},
                    std::vector<std::vector<std::string>> functions = {}) {
    PeShape shape;
    shape.version = "21.0";
    shape.imports = std::move(imports);
    shape.importFunctions = std::move(functions);
    return shape;
}

// A plain DLL exporting Name00000 and Name00001.
std::string HelperDll(std::vector<std::string> imports = {}) {
    PeShape shape;
    shape.version.reset();
    shape.enable = false;
    shape.extraNames = 2;
    shape.imports = std::move(imports);
    return BuildPe(shape);
}

DependencySearch Search() {
    DependencySearch search;
    search.systemFolders = {kSystem, "C:\\windows\\System", "C:\\windows"};
    search.pathFolders = {"C:\\tools"};
    search.workingFolder = kWorking;
    search.knownDlls = {"kernel32.dll"};
    return search;
}

LoadPrediction Predict(MemoryFiles& files, const PeShape& engine,
                       const DependencySearch& search = Search()) {
    files.add(kEngine, BuildPe(engine));
    return PredictLoad(kEngine, files, search);
}

TEST(LoadPredictor, refusesWhatIsNoX64Image) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    PeShape x86;
    x86.plus = false;
    x86.machine = 0x14C;
    PeShape arm;
    arm.machine = 0xAA64;
    const Case cases[] = {{"text", "MZ only text"}, {"x86", BuildPe(x86)}, {"arm64", BuildPe(arm)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        files.add(kEngine, c.bytes);
        const LoadPrediction predicted = PredictLoad(kEngine, files, Search());
        EXPECT_EQ(predicted.error, kLoadBadImage);
        EXPECT_EQ(predicted.badImage, kEngine);
    }
}

TEST(LoadPredictor, readsTheVersionAsGetProcAddressFindsIt) {
    struct Case {
        const char* name;
        PeShape shape;
        VersionState state;
        std::string version;
    };
    PeShape plain = EngineShape();
    PeShape nullPointer = EngineShape();
    nullPointer.nullPointer = true;
    PeShape none = EngineShape();
    none.version.reset();
    PeShape unsorted = EngineShape();
    unsorted.extraNames = 6;
    unsorted.order = NameOrder::VersionFirst; // the loader's binary search misses it
    PeShape program = EngineShape();
    program.dll = false;
    program.imports = {"nowhere.dll"}; // a program's imports are not resolved
    const Case cases[] = {
        {"engine", plain, VersionState::Text, "21.0"},
        {"nullPointer", nullPointer, VersionState::NotKnown, ""},
        {"noExport", none, VersionState::NoVersion, ""},
        {"unsortedNames", unsorted, VersionState::NoVersion, ""},
        {"program", program, VersionState::Text, "21.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        const LoadPrediction predicted = Predict(files, c.shape);
        EXPECT_EQ(predicted.error, 0);
        EXPECT_EQ(predicted.versionState, c.state);
        EXPECT_EQ(predicted.version, c.version);
    }
}

// Where an imported DLL may be, and the names taken as present without a file.
TEST(LoadPredictor, resolvesImportsWhereTheLoaderLooks) {
    enum class Via { Elsewhere, WorkingFolder, Path };
    struct Case {
        const char* name;
        std::string placed; // where helper.dll is put, or empty
        std::string import; // the name the engine imports
        int32_t error;
        Via via;
        bool workingFolderGiven;
        // A 32-bit helper.dll in a folder the loader looks in later, or empty: never reached.
        std::string later = {};
    };
    const Case cases[] = {
        {"engineFolder", "C:\\engines\\21.0\\helper.dll", "helper.dll", 0, Via::Elsewhere, true},
        {"engineFolderBeforeTheSystemFolder", "C:\\engines\\21.0\\helper.dll", "helper.dll", 0,
         Via::Elsewhere, true, std::string(kSystem) + "\\helper.dll"},
        {"systemFolder", std::string(kSystem) + "\\helper.dll", "HELPER.DLL", 0, Via::Elsewhere,
         true},
        {"sixteenBitSystemFolder", "C:\\windows\\System\\helper.dll", "helper.dll", 0,
         Via::Elsewhere, true},
        {"systemFolderBeforePath", std::string(kSystem) + "\\helper.dll", "helper.dll", 0,
         Via::Elsewhere, true, "C:\\tools\\helper.dll"},
        {"path", "C:\\tools\\helper.dll", "helper.dll", 0, Via::Path, true},
        {"nowhere", "", "helper.dll", kLoadModuleMissing, Via::Elsewhere, true},
        {"theHostsWorkingFolder", std::string(kWorking) + "\\helper.dll", "helper.dll", 0,
         Via::WorkingFolder, true},
        {"aWorkingFolderNotGiven", std::string(kWorking) + "\\helper.dll", "helper.dll",
         kLoadModuleMissing, Via::Elsewhere, false},
        {"apiSet", "", "api-ms-win-core-synch-l1-2-0.dll", 0, Via::Elsewhere, true},
        {"extensionSet", "", "ext-ms-win-ntuser-window-l1-1-0.dll", 0, Via::Elsewhere, true},
        {"knownDll", "", "KERNEL32.dll", 0, Via::Elsewhere, true},
        {"hostLoaded", "", "hostonly.dll", 0, Via::Elsewhere, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        if (!c.placed.empty()) {
            files.add(c.placed, HelperDll());
        }
        if (!c.later.empty()) {
            PeShape x86;
            x86.plus = false;
            x86.machine = 0x14C;
            files.add(c.later, BuildPe(x86));
        }
        DependencySearch search = Search();
        search.hostLoaded = {"HostOnly.dll"};
        if (!c.workingFolderGiven) {
            search.workingFolder.clear();
        }
        const LoadPrediction predicted = Predict(files, EngineShape({c.import}), search);
        EXPECT_EQ(predicted.error, c.error);
        if (c.error == kLoadModuleMissing) {
            EXPECT_EQ(predicted.missingDll, c.import);
            EXPECT_EQ(predicted.importedBy, kEngine);
        }
        EXPECT_EQ(predicted.workingFolderSearched, c.workingFolderGiven);
        EXPECT_EQ(predicted.throughWorkingFolder.size(), c.via == Via::WorkingFolder ? 1u : 0u);
        EXPECT_EQ(predicted.throughPath.size(), c.via == Via::Path ? 1u : 0u);
    }
}

// A relative PATH folder lies in the working folder: the host's when given, else rtm's own, which
// the prediction names apart.
TEST(LoadPredictor, aRelativePathFolderIsTakenInTheWorkingFolder) {
    MemoryFiles files;
    files.add(std::string(kWorking) + "\\deps\\helper.dll", HelperDll());
    files.add("deps\\helper.dll", HelperDll()); // as rtm's own working folder shows it
    DependencySearch search = Search();
    search.pathFolders = {"deps"};
    const LoadPrediction given = Predict(files, EngineShape({"helper.dll"}), search);
    EXPECT_EQ(given.error, 0);
    EXPECT_EQ(given.throughPath,
              std::vector<std::string>{std::string(kWorking) + "\\deps\\helper.dll"});
    EXPECT_TRUE(given.throughRtmsWorkingFolder.empty());
    search.workingFolder.clear();
    const LoadPrediction own = Predict(files, EngineShape({"helper.dll"}), search);
    EXPECT_EQ(own.error, 0);
    EXPECT_TRUE(own.throughPath.empty());
    EXPECT_EQ(own.throughRtmsWorkingFolder, std::vector<std::string>{"deps\\helper.dll"});
}

// A file held open without sharing fails the load with 32, the engine or a DLL it imports alike.
TEST(LoadPredictor, aFileHeldWithoutSharingFailsWith32) {
    MemoryFiles files;
    files.add("C:\\engines\\21.0\\helper.dll", HelperDll());
    files.lock("C:\\engines\\21.0\\helper.dll");
    const LoadPrediction dependency = Predict(files, EngineShape({"helper.dll"}));
    EXPECT_EQ(dependency.error, kLoadSharingViolation);
    EXPECT_EQ(dependency.missingDll, "helper.dll");
    files.lock(kEngine);
    EXPECT_EQ(Predict(files, EngineShape()).error, kLoadSharingViolation);
}

// The working folder comes after the system folders and before PATH.
TEST(LoadPredictor, findsTheWorkingFoldersCopyBeforePaths) {
    MemoryFiles files;
    files.add(std::string(kWorking) + "\\helper.dll", HelperDll());
    files.add("C:\\tools\\helper.dll", "not an image");
    EXPECT_EQ(Predict(files, EngineShape({"helper.dll"})).error, 0);
    files.add(std::string(kSystem) + "\\helper.dll", "not an image");
    EXPECT_EQ(Predict(files, EngineShape({"helper.dll"})).error, kLoadBadImage);
}

// A process's modules at start-up: the program's imports, found from the program's folder,
// and theirs in turn; the library itself always; no delay-loaded one.
TEST(HostProcess, followsTheProgramsImportsThroughTheirOwn) {
    MemoryFiles files;
    PeShape host;
    host.version.reset();
    host.enable = false;
    host.imports = {"a.dll", "KERNEL32.dll", "zbrt.dll"};
    host.delayImports = {"late.dll"}; // loaded on first use, not at start-up
    files.add("C:\\app\\host.exe", BuildPe(host));
    files.add("C:\\app\\late.dll", HelperDll());
    files.add("C:\\app\\a.dll", HelperDll({"b.dll"}));
    files.add("C:\\tools\\b.dll", HelperDll({"c.dll"}));
    files.add("C:\\app\\c.dll", HelperDll());
    files.add("C:\\tools\\zbrt.dll", HelperDll({"a.dll"}));
    const std::vector<StartupModule> modules = StartupModules("C:\\app\\host.exe", files, Search());
    std::vector<std::string> found;
    for (const StartupModule& module : modules) {
        found.push_back(module.name + "=" + module.path + (module.viaPath ? " (PATH)" : ""));
    }
    const std::vector<std::string> expected = {"a.dll=C:\\app\\a.dll",
                                               "KERNEL32.dll=",
                                               "zbrt.dll=C:\\tools\\zbrt.dll (PATH)",
                                               "b.dll=C:\\tools\\b.dll (PATH)",
                                               "c.dll=C:\\app\\c.dll",
                                               "RuntimeManager.dll="};
    EXPECT_EQ(found, expected);

    // An engine importing what the host holds loads, whether it is found or not.
    DependencySearch search = Search();
    for (const StartupModule& module : modules) {
        search.hostLoaded.push_back(module.name);
    }
    EXPECT_EQ(Predict(files, EngineShape({"RuntimeManager.dll", "C.DLL"}), search).error, 0);
    EXPECT_EQ(Predict(files, EngineShape({"RuntimeManager.dll", "C.DLL"})).error,
              kLoadModuleMissing);
}

TEST(LoadPredictor, delayLoadedImportsDoNotFailTheLoad) {
    MemoryFiles files;
    PeShape shape = EngineShape();
    shape.delayImports = {"nowhere.dll"};
    EXPECT_EQ(Predict(files, shape).error, 0);
}

TEST(LoadPredictor, anImportedFunctionTheDllLacksIs127) {
    struct Case {
        const char* name;
        std::vector<std::string> functions;
        int32_t error;
        std::string missing;
    };
    const Case cases[] = {
        {"exported", {"Name00001", "Name00000"}, 0, ""},
        {"missing", {"Name00000", "NotThere"}, kLoadProcedureMissing, "NotThere"},
        {"ordinalInRange", {"#1"}, 0, ""},
        {"ordinalOutOfRange", {"#40"}, kLoadProcedureMissing, "#40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        files.add("C:\\engines\\21.0\\helper.dll", HelperDll());
        const LoadPrediction predicted = Predict(files, EngineShape({"helper.dll"}, {c.functions}));
        EXPECT_EQ(predicted.error, c.error);
        EXPECT_EQ(predicted.missingFunction, c.missing);
        if (c.error != 0) {
            EXPECT_EQ(predicted.missingDll, "helper.dll");
        }
    }
}

// The DLLs found are followed: a DLL two levels down that is nowhere fails the load, and names
// the DLL that imports it; one that is no x64 image fails it with 193.
TEST(LoadPredictor, followsTheDllsFound) {
    MemoryFiles files;
    files.add("C:\\engines\\21.0\\helper.dll", HelperDll({"deeper.dll"}));
    LoadPrediction predicted = Predict(files, EngineShape({"helper.dll"}));
    EXPECT_EQ(predicted.error, kLoadModuleMissing);
    EXPECT_EQ(predicted.missingDll, "deeper.dll");
    EXPECT_EQ(predicted.importedBy, "C:\\engines\\21.0\\helper.dll");

    PeShape x86;
    x86.plus = false;
    x86.machine = 0x14C;
    files.add(std::string(kSystem) + "\\deeper.dll", BuildPe(x86));
    predicted = Predict(files, EngineShape({"helper.dll"}));
    EXPECT_EQ(predicted.error, kLoadBadImage);
    EXPECT_EQ(predicted.badImage, std::string(kSystem) + "\\deeper.dll");
}

// A chain longer than the bound, and DLLs that import each other, end: what lies beyond is
// taken as loading.
TEST(LoadPredictor, stopsAtItsBounds) {
    MemoryFiles files;
    const std::string folder = "C:\\engines\\21.0\\";
    for (int i = 0; i < 20; ++i) {
        files.add(folder + "d" + std::to_string(i) + ".dll",
                  HelperDll({"d" + std::to_string(i + 1) + ".dll"}));
    }
    EXPECT_EQ(Predict(files, EngineShape({"d0.dll"})).error, 0) << "d20.dll lies beyond";
    DependencySearch deep = Search();
    deep.maxDepth = 30;
    EXPECT_EQ(Predict(files, EngineShape({"d0.dll"}), deep).error, kLoadModuleMissing);

    MemoryFiles loop;
    loop.add(folder + "a.dll", HelperDll({"b.dll"}));
    loop.add(folder + "b.dll", HelperDll({"a.dll"}));
    EXPECT_EQ(Predict(loop, EngineShape({"a.dll"})).error, 0);
}

} // namespace
