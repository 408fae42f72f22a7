// The machine as a prediction sees it: each read passes the amendments first, then goes to the
// system; loads are predicted from the files' bytes and handed out as tokens.
#include "predict/InstallationView.h"

#include "check/CheckFindings.h"
#include "pe/RegularFile.h"
#include "predict/IniReencode.h"

#include "locator/PathRules.h"

#include "ModuleReference.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kKnownDllsKey[] = "System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs";

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Paths as the system compares them.
std::string PathKey(const std::string& path) {
    return Lowered(NormalisedPath(path));
}

bool SameKey(const std::string& a, const std::string& b) {
    return Lowered(a) == Lowered(b);
}

std::optional<std::string> FileBytes(const std::string& path) {
    const unique_file file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0;) {
        bytes.append(chunk, got);
    }
    return std::ferror(file.get()) ? std::nullopt : std::optional<std::string>(std::move(bytes));
}

// A file of rtm's own in the temporary folder, removed when it goes.
class TemporaryFile {
  public:
    TemporaryFile() {
        char folder[MAX_PATH] = "";
        char name[MAX_PATH] = "";
        const DWORD length = GetTempPathA(sizeof(folder), folder);
        if (length > 0 && length < sizeof(folder) && GetTempFileNameA(folder, "rtm", 0, name)) {
            path_ = name;
        }
    }
    ~TemporaryFile() {
        if (!path_.empty()) {
            DeleteFileA(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool write(const std::string& bytes) const {
        const unique_file file(path_.empty() ? nullptr : std::fopen(path_.c_str(), "wb"));
        return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
               std::fflush(file.get()) == 0;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What the library's reader reads from `file` once it is saved again as ANSI: the same
// conversion rtm fix carries out, read by the library's own reader. A file that cannot be
// converted stays as it is, and so does its reading.
IniReading ReencodedSetting(const std::string& file) {
    const std::optional<std::string> bytes = FileBytes(file);
    const std::optional<std::string> ansi = bytes ? AnsiFromUtf16(*bytes) : std::nullopt;
    const TemporaryFile converted;
    if (!ansi || !converted.write(*ansi)) {
        return ReadIniValue(file.c_str(), kSettingSection, kSettingKey);
    }
    return ReadIniValue(converted.path().c_str(), kSettingSection, kSettingKey);
}

REGSAM ViewFlag(RegistryBits bits) {
    return bits == RegistryBits::SixtyFour ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

RegistryRead ReadValueIn(RegistryBits bits, const char* key, const char* value, BYTE* data,
                         DWORD size) {
    RegistryRead read;
    unique_hkey opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | ViewFlag(bits), opened.put()) !=
        ERROR_SUCCESS) {
        return read;
    }
    read.keyOpened = true;
    read.size = size;
    read.status = RegQueryValueExA(opened.get(), value, nullptr, &read.type, data, &read.size);
    return read;
}

std::string FolderText(UINT (*get)(LPSTR, UINT)) {
    char folder[MAX_PATH] = "";
    const UINT length = get(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? std::string(folder) : std::string();
}

std::vector<std::string> KnownDlls() {
    std::vector<std::string> names;
    unique_hkey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKnownDllsKey, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name);
        char data[MAX_PATH];
        DWORD dataSize = sizeof(data) - 1;
        DWORD type = REG_NONE;
        const LSTATUS status = RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS && type == REG_SZ) {
            data[dataSize] = '\0';
            names.emplace_back(data);
        }
    }
    return names;
}

std::vector<std::string> PathFolders() {
    std::vector<std::string> folders;
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (size == 0) {
        return folders;
    }
    std::string text(size, '\0');
    text.resize(GetEnvironmentVariableA("PATH", text.data(), size));
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find(';', begin), text.size());
        if (end > begin) {
            folders.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return folders;
}

UINT WindowsFolder(LPSTR out, UINT size) {
    return GetWindowsDirectoryA(out, size);
}

UINT SystemFolder(LPSTR out, UINT size) {
    return GetSystemDirectoryA(out, size);
}

// The loader's places outside the engine's folder, read once per rtm command.
const DependencySearch& MachineSearch() {
    static const DependencySearch search = [] {
        DependencySearch found;
        const std::string windows = FolderText(WindowsFolder);
        found.systemFolders = {FolderText(SystemFolder), windows + "\\System", windows};
        found.pathFolders = PathFolders();
        found.knownDlls = KnownDlls();
        return found;
    }();
    return search;
}

// A token is an address in the first page, where no module is ever mapped.
constexpr uintptr_t kTokenStep = 16;
constexpr std::size_t kMaxTokens = 0x1000 / kTokenStep - 1;

HMODULE TokenOf(std::size_t index) {
    return reinterpret_cast<HMODULE>((index + 1) * kTokenStep); // NOLINT(performance-no-int-to-ptr)
}

// The files as the view shows them, for the predictor.
class ViewFiles : public DependencyFiles {
  public:
    ViewFiles(const InstallationView& view,
              std::string (*source)(const InstallationView&, const std::string&))
        : view_(view), source_(source) {}
    bool isFile(const std::string& path) const override { return view_.isFile(path); }
    std::unique_ptr<ByteSource> open(const std::string& path, uint32_t& error) const override {
        if (!view_.isFile(path)) {
            error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        auto file = std::make_unique<RegularFile>(source_(view_, path));
        if (!file->openForReading()) {
            error = file->openError();
            return nullptr;
        }
        return file;
    }

  private:
    const InstallationView& view_;
    std::string (*source_)(const InstallationView&, const std::string&);
};

} // namespace

RegistryData RegistryText(DWORD type, const std::string& text) {
    return RegistryData{type, text + std::string(1, '\0')};
}

std::optional<LoadPrediction> PredictionCache::find(const std::string& key) const {
    const auto found = entries_.find(key);
    return found != entries_.end() ? std::optional<LoadPrediction>(found->second) : std::nullopt;
}

void PredictionCache::remember(const std::string& key, const LoadPrediction& prediction) {
    entries_[key] = prediction;
}

InstallationView::InstallationView(ViewAmendments amendments,
                                   std::shared_ptr<PredictionCache> cache)
    : amendments_(std::move(amendments)),
      cache_(cache ? std::move(cache) : std::make_shared<PredictionCache>()) {
    for (std::string& hidden : amendments_.hidden) {
        hidden = PathKey(hidden);
    }
    for (ViewAmendments::Move& move : amendments_.moved) {
        move.from = PathKey(move.from);
        move.to = PathKey(move.to);
    }
    adoptHostProcess("", {});
}

InstallationView::InstallationView(ViewAmendments amendments, const PredictionCache& machine)
    : InstallationView(std::move(amendments)) {
    cache_->attributes = machine.attributes;
    cache_->registry = machine.registry;
    cache_->profile = machine.profile;
    cache_->keys = machine.keys;
    cache_->values = machine.values;
    cache_->engines = machine.engines;
}

DWORD InstallationView::machineAttributes(const std::string& path) {
    const auto known = cache_->attributes.find(path);
    if (known != cache_->attributes.end()) {
        return known->second;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    cache_->attributes.emplace(path, attributes);
    return attributes;
}

// The value is read whole once; each caller then gets it as its own buffer would.
RegistryRead InstallationView::machineRegistry(const char* key, const char* value, BYTE* data,
                                               DWORD size) {
    const std::string name = Lowered(std::string(key) + "\n" + value);
    auto known = cache_->registry.find(name);
    if (known == cache_->registry.end()) {
        PredictionCache::RegistryAnswer answer;
        BYTE bytes[2 * MAX_PATH];
        answer.read = ReadMachineValue(key, value, bytes, sizeof(bytes));
        if (answer.read.status == ERROR_SUCCESS) {
            answer.bytes.assign(reinterpret_cast<const char*>(bytes), answer.read.size);
        }
        known = cache_->registry.emplace(name, answer).first;
    }
    RegistryRead read = known->second.read;
    const std::string& bytes = known->second.bytes;
    if (read.status == ERROR_SUCCESS) {
        read.status = bytes.size() <= size ? ERROR_SUCCESS : ERROR_MORE_DATA;
        if (read.status == ERROR_SUCCESS && data != nullptr) {
            std::copy(bytes.begin(), bytes.end(), data);
        }
    }
    return read;
}

namespace {

std::string MovedSource(const InstallationView& view, const std::string& file) {
    return view.sourceOf(file);
}

} // namespace

void InstallationView::setHostProcess(const std::string& executable,
                                      const std::string& workingFolder) {
    DependencySearch found = MachineSearch();
    found.workingFolder = workingFolder;
    adoptHostProcess(workingFolder,
                     StartupModules(executable, ViewFiles(*this, MovedSource), found));
}

void InstallationView::shareHostProcess(const InstallationView& other) {
    adoptHostProcess(other.workingFolder_, other.startup_);
}

void InstallationView::adoptHostProcess(const std::string& workingFolder,
                                        std::vector<StartupModule> modules) {
    workingFolder_ = workingFolder;
    startup_ = std::move(modules);
    hostLoaded_.clear();
    hostLoadedKey_ = Lowered(workingFolder_) + "|";
    startupTokens_.clear();
    for (const StartupModule& module : startup_) {
        hostLoaded_.push_back(module.name);
        hostLoadedKey_ += Lowered(module.name) + "|";
        if (!module.path.empty() && startupTokens_.size() < kMaxTokens / 2) {
            startupTokens_.push_back(
                std::make_unique<PredictedModule>(PredictedModule{module.path, LoadPrediction{}}));
        }
    }
    // Names a view supposes present (a missing DLL put in place) count as held too.
    for (const std::string& name : amendments_.present) {
        hostLoaded_.push_back(name);
        hostLoadedKey_ += Lowered(name) + "|";
    }
    startupRead_.assign(startupTokens_.size(), false);
    tokens_.clear();
}

void InstallationView::setPathFolders(PathFolders folders) {
    pathFolders_ = folders;
}

DependencySearch InstallationView::search() const {
    DependencySearch found = MachineSearch();
    found.hostLoaded = hostLoaded_;
    found.workingFolder = workingFolder_;
    if (pathFolders_ == PathFolders::None) {
        found.pathFolders.clear();
    } else if (pathFolders_ == PathFolders::FullyQualified) {
        found.pathFolders.erase(
            std::remove_if(found.pathFolders.begin(), found.pathFolders.end(),
                           [](const std::string& folder) { return !IsFullyQualifiedPath(folder); }),
            found.pathFolders.end());
    }
    return found;
}

std::string InstallationView::sourceOf(const std::string& path) const {
    const ViewAmendments::Move* move = movedTo(path);
    return move != nullptr ? move->from : path;
}

bool InstallationView::hides(const std::string& path) const {
    if (amendments_.hidden.empty() && amendments_.moved.empty()) {
        return false;
    }
    const std::string key = PathKey(path);
    for (const std::string& hidden : amendments_.hidden) {
        if (key == hidden ||
            (key.size() > hidden.size() && key.compare(0, hidden.size(), hidden) == 0 &&
             key[hidden.size()] == '\\')) {
            return true;
        }
    }
    for (const ViewAmendments::Move& move : amendments_.moved) {
        if (key == move.from) {
            return true;
        }
    }
    return false;
}

const ViewAmendments::PlantedEngine* InstallationView::plantedAt(const std::string& path) const {
    if (amendments_.planted.empty()) {
        return nullptr;
    }
    const std::string key = PathKey(path);
    for (const ViewAmendments::PlantedEngine& engine : amendments_.planted) {
        if (PathKey(engine.path) == key) {
            return &engine;
        }
    }
    return nullptr;
}

const ViewAmendments::Move* InstallationView::movedTo(const std::string& path) const {
    if (amendments_.moved.empty()) {
        return nullptr;
    }
    const std::string key = PathKey(path);
    const ViewAmendments::Move* found = nullptr;
    for (const ViewAmendments::Move& move : amendments_.moved) {
        if (key == move.to) {
            found = &move;
        }
    }
    // A file moved on from where an earlier step moved it holds the bytes of where it began.
    for (std::size_t hops = 0; found != nullptr && hops < amendments_.moved.size(); ++hops) {
        const ViewAmendments::Move* earlier = nullptr;
        for (const ViewAmendments::Move& move : amendments_.moved) {
            if (&move != found && move.to == found->from) {
                earlier = &move;
            }
        }
        if (earlier == nullptr) {
            break;
        }
        found = earlier;
    }
    return found;
}

const ViewAmendments::RegistryValue*
InstallationView::registryAmendment(RegistryBits bits, const std::string& key,
                                    const std::string& name) const {
    const ViewAmendments::RegistryValue* found = nullptr;
    for (const ViewAmendments::RegistryValue& value : amendments_.registry) {
        if (value.bits == bits && SameKey(value.key, key) &&
            (value.name.empty() || SameKey(value.name, name))) {
            found = &value;
        }
    }
    return found;
}

const ViewAmendments::IniLine* InstallationView::iniAmendment(const std::string& file,
                                                              const std::string& section,
                                                              const std::string& key) const {
    const ViewAmendments::IniLine* found = nullptr;
    if (amendments_.ini.empty()) {
        return nullptr;
    }
    for (const ViewAmendments::IniLine& line : amendments_.ini) {
        if (PathKey(line.file) == PathKey(file) && SameKey(line.section, section) &&
            SameKey(line.key, key)) {
            found = &line;
        }
    }
    return found;
}

DWORD InstallationView::fileAttributes(const char* path) noexcept {
    try {
        if (plantedAt(path) != nullptr) {
            return FILE_ATTRIBUTE_NORMAL;
        }
        if (const ViewAmendments::Move* move = movedTo(path)) {
            return machineAttributes(move->from);
        }
        if (hides(path)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        }
        return machineAttributes(path);
    } catch (...) {
        return GetFileAttributesA(path);
    }
}

RegistryRead InstallationView::machineValue(const char* key, const char* value, BYTE* data,
                                            DWORD size) noexcept {
    try {
        if (const auto* amended = registryAmendment(RegistryBits::SixtyFour, key, value)) {
            RegistryRead read;
            // A whole key removed is not opened; a value removed leaves its key.
            read.keyOpened = !amended->name.empty();
            if (!amended->data || amended->name.empty()) {
                return read; // ERROR_FILE_NOT_FOUND
            }
            const std::string& bytes = amended->data->bytes;
            read.type = amended->data->type;
            read.size = static_cast<DWORD>(bytes.size());
            read.status = bytes.size() <= size ? ERROR_SUCCESS : ERROR_MORE_DATA;
            if (read.status == ERROR_SUCCESS && data != nullptr) {
                std::copy(bytes.begin(), bytes.end(), data);
            }
            return read;
        }
        return machineRegistry(key, value, data, size);
    } catch (...) {
        return ReadMachineValue(key, value, data, size);
    }
}

DWORD InstallationView::profileString(const char* section, const char* key, char* out, DWORD size,
                                      const char* file) noexcept {
    try {
        const ViewAmendments::IniLine* line = iniAmendment(file, section, key);
        if (line != nullptr || hides(file)) {
            const std::string value = line != nullptr && line->value ? *line->value : "";
            if (size == 0) {
                return 0;
            }
            const std::size_t length = std::min<std::size_t>(value.size(), size - 1);
            std::memcpy(out, value.data(), length);
            out[length] = '\0';
            return static_cast<DWORD>(length);
        }
        const std::string name = std::string(file) + "\n" + section + "\n" + key;
        auto known = cache_->profile.find(name);
        if (known == cache_->profile.end()) {
            char value[4 * MAX_PATH] = "";
            GetPrivateProfileStringA(section, key, "", value, sizeof(value), file);
            known = cache_->profile.emplace(name, value).first;
        }
        if (size == 0) {
            return 0;
        }
        const std::size_t length = std::min<std::size_t>(known->second.size(), size - 1);
        std::memcpy(out, known->second.data(), length);
        out[length] = '\0';
        return static_cast<DWORD>(length);
    } catch (...) {
        return GetPrivateProfileStringA(section, key, "", out, size, file);
    }
}

DWORD InstallationView::expandEnvironment(const char* text, char* out, DWORD size) noexcept {
    return ExpandEnvironmentStringsA(text, out, size);
}

EngineLoad InstallationView::loadEngine(const char* path) noexcept {
    try {
        if (startupTokens_.size() + tokens_.size() >= kMaxTokens) {
            return EngineLoad{nullptr, ERROR_NOT_ENOUGH_MEMORY};
        }
        LoadPrediction predicted = predictLoad(path);
        if (predicted.error != 0) {
            return EngineLoad{nullptr, static_cast<DWORD>(predicted.error)};
        }
        tokens_.push_back(std::make_unique<PredictedModule>(PredictedModule{path, predicted}));
        return EngineLoad{TokenOf(startupTokens_.size() + tokens_.size() - 1), 0};
    } catch (...) {
        return EngineLoad{nullptr, ERROR_NOT_ENOUGH_MEMORY};
    }
}

const InstallationView::PredictedModule* InstallationView::prediction(HMODULE module) const {
    const auto address = reinterpret_cast<uintptr_t>(module);
    const std::size_t startup = startupTokens_.size();
    if (address == 0 || address % kTokenStep != 0 ||
        address / kTokenStep > startup + tokens_.size()) {
        return nullptr;
    }
    const std::size_t index = address / kTokenStep - 1;
    return index >= startup ? tokens_[index - startup].get() : startupTokens_[index].get();
}

// A module the host holds already: its version is read only when the walk asks for it, once
// per command.
void InstallationView::readStartupVersion(HMODULE module) {
    const auto address = reinterpret_cast<uintptr_t>(module);
    const std::size_t index = address / kTokenStep - 1;
    if (prediction(module) == nullptr || index >= startupTokens_.size() || startupRead_[index]) {
        return;
    }
    startupRead_[index] = true;
    const std::string key = "loaded|" + PathKey(startupTokens_[index]->path);
    std::optional<LoadPrediction> known = cache_->find(key);
    if (!known) {
        known = PredictLoadedVersion(startupTokens_[index]->path, ViewFiles(*this, MovedSource));
        cache_->remember(key, *known);
    }
    startupTokens_[index]->prediction = *known;
}

const char* InstallationView::engineVersion(HMODULE module) noexcept {
    try {
        readStartupVersion(module);
    } catch (...) {
        return nullptr; // not read: taken as no engine
    }
    if (const PredictedModule* predicted = prediction(module)) {
        return predicted->prediction.versionState == VersionState::Text
                   ? predicted->prediction.version.c_str()
                   : nullptr;
    }
    return EngineVersionOf(module);
}

void InstallationView::forwardSwitch(HMODULE /*module*/, int /*value*/) noexcept {
    // A prediction runs no engine code.
}

std::size_t InstallationView::processModules(HMODULE (&handles)[kMaxProcessModules]) noexcept {
    // The host's modules at start-up (its executable aside, which the walk checks apart).
    std::size_t count = 0;
    for (; count < startupTokens_.size() && count < kMaxProcessModules; ++count) {
        handles[count] = TokenOf(count);
    }
    return count;
}

DWORD InstallationView::moduleFileName(HMODULE module, char* path, DWORD size) noexcept {
    const PredictedModule* predicted = prediction(module);
    if (predicted == nullptr) {
        return GetModuleFileNameA(module, path, size);
    }
    // As GetModuleFileNameA: a path cut to the buffer returns the buffer's size.
    const std::string& name = predicted->path;
    if (size == 0) {
        return 0;
    }
    const std::size_t length = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(path, name.data(), length);
    path[length] = '\0';
    return name.size() < size ? static_cast<DWORD>(name.size()) : size;
}

HMODULE InstallationView::referenceModule(HMODULE module) noexcept {
    if (prediction(module) != nullptr) {
        return module; // predicted modules carry no references
    }
    return ReferenceModuleAt(module).release();
}

void InstallationView::releaseModule(HMODULE module) noexcept {
    if (prediction(module) == nullptr) {
        FreeLibrary(module);
    }
}

void InstallationView::forgetTokens() {
    tokens_.clear();
}

bool InstallationView::isFile(const std::string& path) const {
    const DWORD attributes = const_cast<InstallationView*>(this)->fileAttributes(path.c_str());
    return attributes != 0 && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool InstallationView::isFolder(const std::string& path) const {
    const DWORD attributes = const_cast<InstallationView*>(this)->fileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool InstallationView::keyExists(RegistryBits bits, const std::string& key) const {
    for (const ViewAmendments::RegistryValue& value : amendments_.registry) {
        if (value.bits == bits && SameKey(value.key, key)) {
            return value.data.has_value() || !value.name.empty();
        }
    }
    return machineKeyExists(bits, key);
}

bool InstallationView::machineKeyExists(RegistryBits bits, const std::string& key) const {
    const std::string name = (bits == RegistryBits::SixtyFour ? "64\n" : "32\n") + Lowered(key);
    const auto known = cache_->keys.find(name);
    if (known != cache_->keys.end()) {
        return known->second;
    }
    unique_hkey opened;
    const bool exists =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(bits),
                      opened.put()) == ERROR_SUCCESS;
    cache_->keys.emplace(name, exists);
    return exists;
}

std::optional<RegistryData> InstallationView::registryValue(RegistryBits bits,
                                                            const std::string& key,
                                                            const std::string& name) const {
    if (const auto* amended = registryAmendment(bits, key, name)) {
        return amended->name.empty() ? std::nullopt : amended->data;
    }
    const std::string cached =
        (bits == RegistryBits::SixtyFour ? "64\n" : "32\n") + Lowered(key) + "\n" + Lowered(name);
    const auto known = cache_->values.find(cached);
    if (known != cache_->values.end()) {
        return known->second;
    }
    std::optional<RegistryData> read = machineValueIn(bits, key, name);
    cache_->values.emplace(cached, read);
    return read;
}

std::optional<RegistryData> InstallationView::machineValueIn(RegistryBits bits,
                                                             const std::string& key,
                                                             const std::string& name) const {
    RegistryRead read = ReadValueIn(bits, key.c_str(), name.c_str(), nullptr, 0);
    if (!read.keyOpened || (read.status != ERROR_SUCCESS && read.status != ERROR_MORE_DATA)) {
        return std::nullopt;
    }
    std::string bytes(read.size, '\0');
    read = ReadValueIn(bits, key.c_str(), name.c_str(), reinterpret_cast<BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    if (read.status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    bytes.resize(read.size);
    return RegistryData{read.type, std::move(bytes)};
}

std::string InstallationView::iniString(const std::string& file, const std::string& section,
                                        const std::string& key) const {
    char value[MAX_PATH] = "";
    const_cast<InstallationView*>(this)->profileString(section.c_str(), key.c_str(), value,
                                                       sizeof(value), file.c_str());
    return value;
}

IniReading InstallationView::setting(const std::string& file) const {
    if (const ViewAmendments::IniLine* line = iniAmendment(file, kSettingSection, kSettingKey)) {
        return IniReading{0, line->value.value_or("")};
    }
    if (hides(file)) {
        return IniReading{};
    }
    if (std::any_of(
            amendments_.reencoded.begin(), amendments_.reencoded.end(),
            [&file](const std::string& saved) { return PathKey(saved) == PathKey(file); })) {
        return ReencodedSetting(file);
    }
    return ReadIniValue(file.c_str(), kSettingSection, kSettingKey);
}

LoadPrediction InstallationView::predictLoad(const std::string& path) {
    if (const ViewAmendments::PlantedEngine* engine = plantedAt(path)) {
        LoadPrediction planted;
        planted.versionState = VersionState::Text;
        planted.version = engine->version;
        return planted;
    }
    const std::string key =
        PathKey(path) + "|" + hostLoadedKey_ + "|" + std::to_string(static_cast<int>(pathFolders_));
    if (std::optional<LoadPrediction> known = cache_->find(key)) {
        return *known;
    }
    LoadPrediction predicted = PredictLoad(path, ViewFiles(*this, MovedSource), search());
    cache_->remember(key, predicted);
    return predicted;
}

EngineFileFacts InstallationView::engineFacts(const std::string& path) {
    if (const ViewAmendments::PlantedEngine* engine = plantedAt(path)) {
        EngineFileFacts facts;
        facts.readable = true;
        facts.refusal = FileRefusal::None;
        facts.portableExecutable = true;
        facts.machine = kMachineAmd64;
        facts.is64Bit = true;
        facts.isDll = true;
        facts.isExecutableImage = true;
        facts.exportsVersion = true;
        facts.exportsEnable = true;
        facts.version = engine->version;
        return facts;
    }
    const ViewAmendments::Move* move = movedTo(path);
    if (move == nullptr && hides(path)) {
        return EngineFileFacts{};
    }
    const std::string source = move != nullptr ? move->from : path;
    const auto known = cache_->engines.find(source);
    if (known != cache_->engines.end()) {
        return known->second;
    }
    EngineFileFacts facts = InspectEngineFile(source);
    cache_->engines.emplace(source, facts);
    return facts;
}
