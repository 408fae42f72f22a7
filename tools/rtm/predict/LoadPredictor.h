// What LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH would do with a file, worked out from
// its bytes and those of the DLLs it imports: nothing is loaded and no code runs. Portable, so
// that its rules are tested natively on images built as data.
#pragma once

#include "pe/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr int32_t kLoadBadImage = 193;         // ERROR_BAD_EXE_FORMAT
constexpr int32_t kLoadModuleMissing = 126;    // ERROR_MOD_NOT_FOUND
constexpr int32_t kLoadProcedureMissing = 127; // ERROR_PROC_NOT_FOUND
constexpr int32_t kLoadSharingViolation = 32;  // ERROR_SHARING_VIOLATION: held without sharing

// What GetProcAddress("gZBRTVersion") and the pointer behind it would give once loaded.
enum class VersionState {
    Text,      // a version text, read from the file
    NoVersion, // no such export the loader finds: GetZBVersion says ""
    NotKnown,  // the pointer is null in the file (or leads outside its data): the engine may set
               // it when it is loaded, in its DllMain
};

struct LoadPrediction {
    int32_t error = 0; // 0: the load succeeds; else 193, 126, 127, or why the file cannot be opened
    // 193: the file that is not an x86-64 image (the engine itself or a DLL it imports).
    std::string badImage;
    // 126: the DLL that is not found; 127: the DLL that lacks missingFunction; 32: the DLL that
    // another process holds open without sharing.
    std::string missingDll;
    std::string missingFunction; // 127: the name, or "#ordinal"
    std::string importedBy;      // 126, 127 and 32: the file whose import fails
    // DLLs found through the host's working folder (as --cwd names it) and through a PATH
    // folder: what the load found depends on the folder the host starts in and on its PATH.
    std::vector<std::string> throughWorkingFolder;
    std::vector<std::string> throughPath;
    // DLLs found through a relative PATH folder with no working folder of the host's given: it
    // was taken against rtm's own, which the host need not share.
    std::vector<std::string> throughRtmsWorkingFolder;
    // The host's working folder was searched (--cwd); false: taken to hold no DLL, so that a
    // DLL missing (126) would still be found were the host started in a folder holding it.
    bool workingFolderSearched = false;
    VersionState versionState = VersionState::NoVersion; // when error is 0
    std::string version;                                 // VersionState::Text
};

// The files the loader would look at, as rtm sees them (a masked view may hide some).
class DependencyFiles {
  public:
    virtual ~DependencyFiles() = default;
    virtual bool isFile(const std::string& path) const = 0;
    // The file's bytes, or null when it cannot be read, with `error` the system's code for why
    // (32 for a file another process holds open without sharing).
    virtual std::unique_ptr<ByteSource> open(const std::string& path, uint32_t& error) const = 0;
};

// Where the loader looks for an imported DLL, and the names it takes as present without looking.
struct DependencySearch {
    // After the engine's own folder: the system folder, the 16-bit system folder and the Windows
    // folder, then the working folder, then the PATH folders.
    std::vector<std::string> systemFolders;
    std::vector<std::string> pathFolders;
    std::string workingFolder;           // the host's, when known; empty: one holding no DLL
    std::vector<std::string> knownDlls;  // KnownDLLs: mapped from the system folder
    std::vector<std::string> hostLoaded; // modules the host process already has
    std::size_t maxDepth = 6;            // DLLs followed below the engine
    std::size_t maxFiles = 64;           // DLLs read in all for one prediction
};

// The prediction for the file at `path` (a full path).
LoadPrediction PredictLoad(const std::string& path, const DependencyFiles& files,
                           const DependencySearch& search);

// What GetProcAddress("gZBRTVersion") gives for a module the process already holds (error 0,
// versionState and version only).
LoadPrediction PredictLoadedVersion(const std::string& path, const DependencyFiles& files);

// Where the loader finds `dll` (as the import table writes it), searching `first` (a folder,
// may be empty), then the system folders, the working folder and PATH; KnownDLLs from the
// system folder. Empty when it is nowhere. `viaPath`/`viaWorkingFolder` tell which place held it.
struct FoundDll {
    std::string path;   // folder, '\\', the name as imported
    bool known = false; // a KnownDLL, or an API set: present whatever the folders hold
    bool inSystemFolder = false;
    bool viaWorkingFolder = false;
    bool viaPath = false;
    bool viaRtmsWorkingFolder = false; // a relative PATH folder, taken against rtm's own
};
FoundDll LocateDll(const std::string& dll, const std::string& first, const DependencyFiles& files,
                   const DependencySearch& search);
