// The loader's steps for one file, read as data: the image's kind, then each static import
// resolved by name in the order LOAD_WITH_ALTERED_SEARCH_PATH looks, each imported function
// looked up in the export table of the DLL found, and the DLLs found followed in turn.
#include "predict/LoadPredictor.h"

#include "pe/PeImports.h"
#include "pe/PeReader.h"

#include "locator/PathRules.h"

#include <set>
#include <string_view>

namespace {

constexpr char kVersionExport[] = "gZBRTVersion";
constexpr uint16_t kMachineX64 = 0x8664;
constexpr std::size_t kMaxVersionText = 0x10000;

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The API sets are resolved by the loader's own schema, never from a file.
bool IsApiSet(const std::string& lowered) {
    return StartsWith(lowered, "api-ms-") || StartsWith(lowered, "ext-ms-");
}

bool Listed(const std::vector<std::string>& names, const std::string& lowered) {
    for (const std::string& name : names) {
        if (SameFileName(name, lowered)) {
            return true;
        }
    }
    return false;
}

// The name of an imported function as the prediction reports it.
std::string FunctionName(const ImportedFunction& function) {
    return function.name.empty() ? "#" + std::to_string(function.ordinal) : function.name;
}

bool IsLoadableImage(const PeImage& image) {
    return image.valid() && image.is64Bit() && image.machine() == kMachineX64;
}

// One prediction under way: the DLLs met so far, by lowered name, and the first failure.
class Resolver {
  public:
    Resolver(const std::string& engine, const DependencyFiles& files,
             const DependencySearch& search, LoadPrediction& result)
        : engineFolder_(FolderOf(engine)), files_(files), search_(search), result_(result) {}

    // Resolves the imports of `image` (the file at `path`); false once the load fails.
    bool resolveImports(const PeImage& image, const std::string& path, std::size_t depth) {
        for (const StaticImport& import : StaticImports(image)) {
            if (!resolveOne(import, path, depth)) {
                return false;
            }
        }
        return true;
    }

  private:
    bool fail(int32_t error, const std::string& dll, const std::string& by) {
        result_.error = error;
        result_.missingDll = dll;
        result_.importedBy = by;
        return false;
    }

    // The functions taken from the DLL at `found`; false (with 127) for the first it lacks.
    bool checkFunctions(const StaticImport& import, const PeImage& image, const std::string& by) {
        std::vector<std::string_view> names;
        for (const ImportedFunction& function : import.functions) {
            if (function.name.empty() && !ExportsOrdinal(image, function.ordinal)) {
                result_.missingFunction = FunctionName(function);
                return fail(kLoadProcedureMissing, import.dll, by);
            }
            if (!function.name.empty()) {
                names.push_back(function.name);
            }
        }
        const std::vector<ExportLookup> found = FindExports(image, names);
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!found[i].found) {
                result_.missingFunction = std::string(names[i]);
                return fail(kLoadProcedureMissing, import.dll, by);
            }
        }
        return true;
    }

    bool resolveOne(const StaticImport& import, const std::string& by, std::size_t depth) {
        if (Listed(search_.hostLoaded, Lowered(import.dll))) {
            return true; // matched by name against a module the process holds
        }
        const FoundDll found = LocateDll(import.dll, engineFolder_, files_, search_);
        if (found.path.empty()) {
            return found.known || fail(kLoadModuleMissing, import.dll, by);
        }
        if (found.viaWorkingFolder) {
            result_.throughWorkingFolder.push_back(found.path);
        }
        if (found.viaRtmsWorkingFolder) {
            result_.throughRtmsWorkingFolder.push_back(found.path);
        } else if (found.viaPath) {
            result_.throughPath.push_back(found.path);
        }
        if (filesRead_ >= search_.maxFiles) {
            return true; // beyond the bound nothing more is read: taken as loading
        }
        ++filesRead_;
        uint32_t openError = 0;
        const std::unique_ptr<ByteSource> bytes = files_.open(found.path, openError);
        if (!bytes) {
            // Held open without sharing, the loader cannot open it either; otherwise unreadable
            // to rtm only: the loader may still read it.
            return openError != static_cast<uint32_t>(kLoadSharingViolation) ||
                   fail(kLoadSharingViolation, import.dll, by);
        }
        const PeImage image(*bytes);
        if (!IsLoadableImage(image)) {
            result_.badImage = found.path;
            return fail(kLoadBadImage, import.dll, by);
        }
        if (!checkFunctions(import, image, by)) {
            return false;
        }
        if (!met_.insert(Lowered(found.path)).second || depth + 1 >= search_.maxDepth) {
            return true;
        }
        return resolveImports(image, found.path, depth + 1);
    }

    std::string engineFolder_;
    const DependencyFiles& files_;
    const DependencySearch& search_;
    LoadPrediction& result_;
    std::set<std::string> met_;
    std::size_t filesRead_ = 0;
};

// What GetProcAddress finds for the version and what its pointer holds in the file.
void ReadVersion(const PeImage& image, LoadPrediction& result) {
    const ExportLookup lookup = FindExports(image, {kVersionExport}).front();
    if (!lookup.found) {
        result.versionState = VersionState::NoVersion;
        return;
    }
    result.versionState = VersionState::NotKnown;
    if (!lookup.rva) {
        return; // forwarded: another DLL's variable, set who knows when
    }
    const auto pointer = image.numberAt(*lookup.rva, image.pointerSize());
    if (!pointer || *pointer == 0 || *pointer < image.imageBase()) {
        return;
    }
    if (std::optional<std::string> text =
            image.textAt(*pointer - image.imageBase(), kMaxVersionText)) {
        result.versionState = VersionState::Text;
        result.version = std::move(*text);
    }
}

} // namespace

FoundDll LocateDll(const std::string& dll, const std::string& first, const DependencyFiles& files,
                   const DependencySearch& search) {
    FoundDll found;
    const std::string lowered = Lowered(dll);
    if (IsApiSet(lowered)) {
        found.known = true;
        return found;
    }
    const auto there = [&](const std::string& folder) {
        return folder.empty() ? std::string() : folder + "\\" + dll;
    };
    found.known = Listed(search.knownDlls, lowered);
    if (found.known && !search.systemFolders.empty() &&
        files.isFile(there(search.systemFolders.front()))) {
        found.path = there(search.systemFolders.front());
        found.inSystemFolder = true;
        return found;
    }
    if (!first.empty() && files.isFile(there(first))) {
        found.path = there(first);
        return found;
    }
    for (const std::string& folder : search.systemFolders) {
        if (!folder.empty() && files.isFile(there(folder))) {
            found.path = there(folder);
            found.inSystemFolder = true;
            return found;
        }
    }
    if (!search.workingFolder.empty() && files.isFile(there(search.workingFolder))) {
        found.path = there(search.workingFolder);
        found.viaWorkingFolder = true;
        return found;
    }
    for (const std::string& folder : search.pathFolders) {
        // A relative PATH folder lies in the working folder: the host's when given, else it is
        // looked for in rtm's own.
        const bool relative = !folder.empty() && !IsFullyQualifiedPath(folder);
        const std::string place = relative && !search.workingFolder.empty()
                                      ? search.workingFolder + "\\" + folder
                                      : folder;
        if (!folder.empty() && files.isFile(there(place))) {
            found.path = there(place);
            found.viaPath = true;
            found.viaRtmsWorkingFolder = relative && search.workingFolder.empty();
            return found;
        }
    }
    return found; // a KnownDLL missing from the folder is still mapped from its section
}

LoadPrediction PredictLoadedVersion(const std::string& path, const DependencyFiles& files) {
    LoadPrediction result;
    uint32_t openError = 0;
    if (const std::unique_ptr<ByteSource> bytes = files.open(path, openError)) {
        ReadVersion(PeImage(*bytes), result);
    }
    return result;
}

LoadPrediction PredictLoad(const std::string& path, const DependencyFiles& files,
                           const DependencySearch& search) {
    LoadPrediction result;
    result.workingFolderSearched = !search.workingFolder.empty();
    uint32_t openError = 0;
    const std::unique_ptr<ByteSource> bytes = files.open(path, openError);
    if (!bytes) {
        // The file passed the existence test: the load fails as opening it does.
        result.error = openError != 0 ? static_cast<int32_t>(openError) : 5;
        return result;
    }
    const PeImage image(*bytes);
    if (!IsLoadableImage(image)) {
        result.error = kLoadBadImage;
        result.badImage = path;
        return result;
    }
    // A program is mapped without its imports being resolved.
    if (image.isDll()) {
        Resolver resolver(path, files, search, result);
        if (!resolver.resolveImports(image, path, 0)) {
            return result;
        }
    }
    ReadVersion(image, result);
    return result;
}
