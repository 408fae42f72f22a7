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

    // Where the loader finds `dll`: the engine's folder, then the system folders, then PATH.
    std::string locate(const std::string& dll) const {
        std::vector<std::string> folders;
        if (!engineFolder_.empty()) {
            folders.push_back(engineFolder_);
        }
        folders.insert(folders.end(), search_.systemFolders.begin(), search_.systemFolders.end());
        folders.insert(folders.end(), search_.pathFolders.begin(), search_.pathFolders.end());
        for (const std::string& folder : folders) {
            std::string candidate = folder;
            candidate += '\\';
            candidate += dll;
            if (!folder.empty() && files_.isFile(candidate)) {
                return candidate;
            }
        }
        return std::string();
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
        const std::string lowered = Lowered(import.dll);
        if (IsApiSet(lowered) || Listed(search_.hostLoaded, lowered)) {
            return true;
        }
        const bool known = Listed(search_.knownDlls, lowered);
        const std::string found =
            known && !search_.systemFolders.empty() &&
                    files_.isFile(search_.systemFolders.front() + "\\" + import.dll)
                ? search_.systemFolders.front() + "\\" + import.dll
                : locate(import.dll);
        if (found.empty()) {
            if (known) {
                return true; // mapped from the system's own section, whatever the folder holds
            }
            const std::string there = search_.workingFolder + "\\" + import.dll;
            if (!search_.workingFolder.empty() && files_.isFile(there)) {
                result_.workingFolderOnly.push_back(there);
            }
            return fail(kLoadModuleMissing, import.dll, by);
        }
        if (filesRead_ >= search_.maxFiles) {
            return true; // beyond the bound nothing more is read: taken as loading
        }
        ++filesRead_;
        const std::unique_ptr<ByteSource> bytes = files_.open(found);
        if (!bytes) {
            return true; // present but unreadable to rtm: the loader may still read it
        }
        const PeImage image(*bytes);
        if (!IsLoadableImage(image)) {
            result_.badImage = found;
            return fail(kLoadBadImage, import.dll, by);
        }
        if (!checkFunctions(import, image, by)) {
            return false;
        }
        if (!met_.insert(Lowered(found)).second || depth + 1 >= search_.maxDepth) {
            return true;
        }
        return resolveImports(image, found, depth + 1);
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

LoadPrediction PredictLoad(const std::string& path, const DependencyFiles& files,
                           const DependencySearch& search) {
    LoadPrediction result;
    const std::unique_ptr<ByteSource> bytes = files.open(path);
    if (!bytes) {
        result.error = 5; // ERROR_ACCESS_DENIED: the file passed the existence test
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
