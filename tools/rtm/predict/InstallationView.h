// The installation as rtm's predictions see it: the machine itself, with some of it masked
// (a file or folder hidden, a registry value removed, an INI line dropped) or amended (a file
// moved, a value set, a line written), and every load predicted from the file's bytes. The
// library's own walk runs over it through the WalkSystem seam; nothing on the machine changes.
#pragma once

#include "BCRTESwitch.h"
#include "WalkSystem.h"
#include "pe/EngineFile.h"
#include "predict/HostProcess.h"
#include "predict/LoadPredictor.h"

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class RegistryBits { SixtyFour, ThirtyTwo };

// A registry value's type and its bytes as stored (REG_SZ and REG_EXPAND_SZ with their NUL).
struct RegistryData {
    DWORD type = REG_SZ;
    std::string bytes;
};

// A text value as RegistryData: the text and its terminating NUL.
RegistryData RegistryText(DWORD type, const std::string& text);

// What a view changes. Paths are full paths, compared as the system compares them (letter case
// aside, after normalising); registry keys are under HKEY_LOCAL_MACHINE, compared without regard
// to letter case.
struct ViewAmendments {
    struct Move {
        std::string from; // absent in the view
        std::string to;   // a file holding from's bytes
    };
    struct RegistryValue {
        RegistryBits bits = RegistryBits::SixtyFour;
        std::string key;                  // such as SOFTWARE\Ostrevia\Zorbel Run-Time\18.0
        std::string name;                 // such as Path
        std::optional<RegistryData> data; // nullopt: the value is removed
    };
    struct IniLine {
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> value; // nullopt: the line is dropped
    };

    // An engine supposed where there is none, to see what it would serve: a file of this path
    // that loads and reports `version`.
    struct PlantedEngine {
        std::string path;
        std::string version;
    };

    std::vector<std::string> hidden; // files and folders (with everything in them) masked
    std::vector<Move> moved;
    std::vector<RegistryValue> registry; // the last one for a value wins
    std::vector<IniLine> ini;            // the last one for a key wins
    std::vector<std::string> reencoded;  // INI files saved again as ANSI, every line kept
    std::vector<PlantedEngine> planted;
    // DLL names supposed present for every load, as a missing dependency put in place would be.
    std::vector<std::string> present;
};

// What one rtm command has read of the machine (file attributes, registry values, INI lines),
// which does not change while it runs, and its predictions of loads by file and by the modules
// a host already has: shared by the views of the command, so that what every host reads alike
// is read once. The machine's answers hold for every view, since amendments are applied over
// them; a view with amendments keeps its own predictions, since what it hides changes what a
// load finds.
class PredictionCache {
  public:
    std::optional<LoadPrediction> find(const std::string& key) const;
    void remember(const std::string& key, const LoadPrediction& prediction);

    struct RegistryAnswer {
        RegistryRead read;
        std::string bytes; // what the value holds, when it was read whole
    };
    std::map<std::string, DWORD> attributes;
    std::map<std::string, RegistryAnswer> registry;
    std::map<std::string, std::string> profile;
    std::map<std::string, bool> keys;                          // by view and key
    std::map<std::string, std::optional<RegistryData>> values; // by view, key and name
    std::map<std::string, EngineFileFacts> engines;            // by path as given

  private:
    std::map<std::string, LoadPrediction> entries_;
};

class InstallationView final : public WalkSystem {
  public:
    // `cache` null: the view keeps a cache of its own.
    explicit InstallationView(ViewAmendments amendments = {},
                              std::shared_ptr<PredictionCache> cache = nullptr);
    // Starts from the machine's answers `machine` holds, but keeps its own predictions of loads.
    InstallationView(ViewAmendments amendments, const PredictionCache& machine);
    InstallationView(const InstallationView&) = delete;
    InstallationView& operator=(const InstallationView&) = delete;
    ~InstallationView() = default;

    const ViewAmendments& amendments() const { return amendments_; }

    // The process of the host `executable` at start-up, started in `workingFolder` (empty: a
    // folder that holds no DLL): its modules satisfy a predicted load's imports of the same
    // name, and processModules lists them, so that the walk's places for loaded engines see
    // an engine the host links. Set it before the first prediction.
    void setHostProcess(const std::string& executable, const std::string& workingFolder);
    // The same process as `other`'s, without reading the host's files again (the amendments of
    // a view change engines, registry values and INI lines, not what the host holds).
    void shareHostProcess(const InstallationView& other);
    const std::vector<StartupModule>& startupModules() const { return startup_; }
    // The PATH folders searched for an engine's dependencies: all of rtm's own (the default),
    // the fully qualified ones only, or none: the ends of a call whose files are found through
    // PATH, or through a relative PATH folder in rtm's own working folder.
    enum class PathFolders { All, FullyQualified, None };
    void setPathFolders(PathFolders folders);

    // The seam. Loads are predicted, never made: loadEngine hands out a token that only this
    // view knows (see prediction()); processModules lists nothing, as in a fresh host process.
    DWORD fileAttributes(const char* path) noexcept override;
    RegistryRead machineValue(const char* key, const char* value, BYTE* data,
                              DWORD size) noexcept override;
    DWORD profileString(const char* section, const char* key, char* out, DWORD size,
                        const char* file) noexcept override;
    DWORD expandEnvironment(const char* text, char* out, DWORD size) noexcept override;
    EngineLoad loadEngine(const char* path) noexcept override;
    const char* engineVersion(HMODULE module) noexcept override;
    void forwardSwitch(HMODULE module, int value) noexcept override;
    std::size_t processModules(HMODULE (&handles)[kMaxProcessModules]) noexcept override;
    DWORD moduleFileName(HMODULE module, char* path, DWORD size) noexcept override;
    HMODULE referenceModule(HMODULE module) noexcept override;
    void releaseModule(HMODULE module) noexcept override;

    // The file a token from loadEngine or processModules stands for, and its prediction; null
    // for any other module.
    struct PredictedModule {
        std::string path;
        LoadPrediction prediction;
    };
    const PredictedModule* prediction(HMODULE module) const;
    // Forgets the tokens handed out: call it between predicted calls.
    void forgetTokens();

    // The same reads for rtm's own checks, through the view.
    bool isFile(const std::string& path) const;
    bool isFolder(const std::string& path) const;
    bool keyExists(RegistryBits bits, const std::string& key) const;
    std::optional<RegistryData> registryValue(RegistryBits bits, const std::string& key,
                                              const std::string& name) const;
    std::string iniString(const std::string& file, const std::string& section,
                          const std::string& key) const;
    // The setting as the library's reader reads the file, or as an amended line says.
    IniReading setting(const std::string& file) const;
    // The file whose bytes the view shows at `path`: where a moved file came from, else itself.
    std::string sourceOf(const std::string& path) const;
    // What loading the file would do (cached).
    LoadPrediction predictLoad(const std::string& path);
    // What the file says about itself as an engine, read once per command; a hidden file cannot
    // be read, and a moved one is read where it came from.
    EngineFileFacts engineFacts(const std::string& path);

  private:
    bool hides(const std::string& path) const;
    const ViewAmendments::PlantedEngine* plantedAt(const std::string& path) const;
    const ViewAmendments::Move* movedTo(const std::string& path) const;
    const ViewAmendments::RegistryValue*
    registryAmendment(RegistryBits bits, const std::string& key, const std::string& name) const;
    const ViewAmendments::IniLine* iniAmendment(const std::string& file, const std::string& section,
                                                const std::string& key) const;

    DWORD machineAttributes(const std::string& path);
    RegistryRead machineRegistry(const char* key, const char* value, BYTE* data, DWORD size);

    bool machineKeyExists(RegistryBits bits, const std::string& key) const;
    std::optional<RegistryData> machineValueIn(RegistryBits bits, const std::string& key,
                                               const std::string& name) const;

    ViewAmendments amendments_;
    std::shared_ptr<PredictionCache> cache_;
    DependencySearch search() const;
    void readStartupVersion(HMODULE module);
    void adoptHostProcess(const std::string& workingFolder, std::vector<StartupModule> modules);

    std::vector<std::string> hostLoaded_;
    std::string hostLoadedKey_;
    std::string workingFolder_;
    PathFolders pathFolders_ = PathFolders::All;
    std::vector<StartupModule> startup_;
    // The start-up modules' tokens come first and stay; a call's own follow and are forgotten.
    std::vector<std::unique_ptr<PredictedModule>> startupTokens_;
    std::vector<bool> startupRead_;
    std::vector<std::unique_ptr<PredictedModule>> tokens_;
};
