// The masked and amended view of the installation, and a fix's steps in words and in JSON.
#include "InstallationView.h"

#include "CheckFindings.h"

#include <cstring>

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

bool SamePath(const std::string& a, const std::string& b) {
    return SameText(NormalisedPath(a), NormalisedPath(b));
}

// `path` is `folder` or lies inside it.
bool IsWithin(const std::string& path, const std::string& folder) {
    const std::string inner = NormalisedPath(path);
    const std::string outer = NormalisedPath(folder);
    return SameText(inner, outer) || (inner.size() > outer.size() && inner[outer.size()] == '\\' &&
                                      SameText(inner.substr(0, outer.size()), outer));
}

const char* RegistryTypeName(DWORD type) {
    return type == REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ";
}

// Copies as GetPrivateProfileStringA does: cut to fit, terminated, the length copied returned.
DWORD CopyProfileText(const std::string& text, char* out, DWORD size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<DWORD>(length);
}

} // namespace

Cause Cause::File(std::string path) {
    Cause cause;
    cause.kind = Kind::File;
    cause.path = std::move(path);
    return cause;
}

Cause Cause::Folder(std::string path) {
    Cause cause;
    cause.kind = Kind::Folder;
    cause.path = std::move(path);
    return cause;
}

Cause Cause::RegistryValue(std::string key, std::string name) {
    Cause cause;
    cause.kind = Kind::RegistryValue;
    cause.key = std::move(key);
    cause.name = std::move(name);
    return cause;
}

Cause Cause::IniLine(std::string file, std::string section, std::string key) {
    Cause cause;
    cause.kind = Kind::IniLine;
    cause.path = std::move(file);
    cause.section = std::move(section);
    cause.key = std::move(key);
    return cause;
}

bool Cause::sameAs(const Cause& other) const {
    if (kind != other.kind) {
        return false;
    }
    switch (kind) {
    case Kind::None:
        return true;
    case Kind::File:
    case Kind::Folder:
        return SamePath(path, other.path);
    case Kind::RegistryValue:
        return SameText(key, other.key) && SameText(name, other.name);
    case Kind::IniLine:
        return SamePath(path, other.path) && SameText(section, other.section) &&
               SameText(key, other.key);
    }
    return false;
}

CheckAction CheckAction::DeleteFile(std::string path) {
    CheckAction action;
    action.op = Op::DeleteFile;
    action.path = std::move(path);
    return action;
}

CheckAction CheckAction::DeleteFolder(std::string path) {
    CheckAction action;
    action.op = Op::DeleteFolder;
    action.path = std::move(path);
    return action;
}

CheckAction CheckAction::MoveFile(std::string from, std::string to) {
    CheckAction action;
    action.op = Op::MoveFile;
    action.path = std::move(from);
    action.to = std::move(to);
    return action;
}

CheckAction CheckAction::RegistrySet(std::string key, std::string name, DWORD type,
                                     std::string data, bool view32) {
    CheckAction action;
    action.op = Op::RegistrySetValue;
    action.key = std::move(key);
    action.name = std::move(name);
    action.type = type;
    action.value = std::move(data);
    action.view32 = view32;
    return action;
}

CheckAction CheckAction::RegistryDelete(std::string key, std::string name, bool view32) {
    CheckAction action;
    action.op = Op::RegistryDeleteValue;
    action.key = std::move(key);
    action.name = std::move(name);
    action.view32 = view32;
    return action;
}

CheckAction CheckAction::IniSet(std::string file, std::string section, std::string key,
                                std::optional<std::string> value) {
    CheckAction action;
    action.op = Op::IniSet;
    action.path = std::move(file);
    action.section = std::move(section);
    action.key = std::move(key);
    action.value = std::move(value);
    return action;
}

std::string ActionText(const CheckAction& action) {
    const std::string view = action.view32 ? " /reg:32" : " /reg:64";
    switch (action.op) {
    case CheckAction::Op::DeleteFile:
        return "delete " + action.path;
    case CheckAction::Op::DeleteFolder:
        return "delete the folder " + action.path;
    case CheckAction::Op::MoveFile:
        return "move " + action.path + " to " + action.to;
    case CheckAction::Op::RegistrySetValue:
        return "reg add \"HKLM\\" + action.key + "\" /f /t " + RegistryTypeName(action.type) +
               " /v " + action.name + " /d \"" + action.value.value_or("") + "\"" + view;
    case CheckAction::Op::RegistryDeleteValue:
        return "reg delete \"HKLM\\" + action.key + "\" /f /v " + action.name + view;
    case CheckAction::Op::IniSet:
        return action.value
                   ? "write " + action.key + "=" + *action.value + " in [" + action.section +
                         "] of " + action.path
                   : "remove " + action.key + " from [" + action.section + "] of " + action.path;
    }
    return std::string();
}

std::string ActionsText(const std::vector<CheckAction>& actions) {
    std::string text;
    for (const CheckAction& action : actions) {
        text += (text.empty() ? "" : ", then ") + ActionText(action);
    }
    return text;
}

void WriteAction(JsonWriter& json, const CheckAction& action) {
    json.beginObject();
    switch (action.op) {
    case CheckAction::Op::DeleteFile:
    case CheckAction::Op::DeleteFolder:
        json.key("op").string(action.op == CheckAction::Op::DeleteFile ? "delete-file"
                                                                       : "delete-folder");
        json.key("path").string(action.path);
        break;
    case CheckAction::Op::MoveFile:
        json.key("op").string("move-file");
        json.key("from").string(action.path);
        json.key("to").string(action.to);
        break;
    case CheckAction::Op::RegistrySetValue:
    case CheckAction::Op::RegistryDeleteValue: {
        const bool set = action.op == CheckAction::Op::RegistrySetValue;
        json.key("op").string(set ? "registry-set-value" : "registry-delete-value");
        json.key("root").string("HKLM");
        json.key("key").string(action.key);
        json.key("view").string(action.view32 ? "32" : "64");
        json.key("name").string(action.name);
        if (set) {
            json.key("type").string(RegistryTypeName(action.type));
            json.key("data").string(action.value.value_or(""));
        }
        break;
    }
    case CheckAction::Op::IniSet:
        json.key("op").string("ini-set");
        json.key("file").string(action.path);
        json.key("section").string(action.section);
        json.key("key").string(action.key);
        json.key("value").stringOrNull(action.value ? action.value->c_str() : nullptr);
        break;
    }
    json.endObject();
}

void WriteCause(JsonWriter& json, const Cause& cause) {
    if (cause.none()) {
        json.null();
        return;
    }
    json.beginObject();
    switch (cause.kind) {
    case Cause::Kind::None:
        break;
    case Cause::Kind::File:
    case Cause::Kind::Folder:
        json.key("kind").string(cause.kind == Cause::Kind::File ? "file" : "folder");
        json.key("path").string(cause.path);
        break;
    case Cause::Kind::RegistryValue:
        json.key("kind").string("registry-value");
        json.key("root").string("HKLM");
        json.key("key").string(cause.key);
        json.key("view").string("64");
        json.key("name").string(cause.name);
        break;
    case Cause::Kind::IniLine:
        json.key("kind").string("ini-line");
        json.key("file").string(cause.path);
        json.key("section").string(cause.section);
        json.key("key").string(cause.key);
        break;
    }
    json.endObject();
}

void InstallationView::mask(const Cause& cause) {
    switch (cause.kind) {
    case Cause::Kind::None:
        break;
    case Cause::Kind::File:
        hiddenFiles_.push_back(cause.path);
        break;
    case Cause::Kind::Folder:
        hiddenFolders_.push_back(cause.path);
        break;
    case Cause::Kind::RegistryValue:
        registry_.push_back({cause.key, cause.name, std::nullopt, REG_NONE});
        break;
    case Cause::Kind::IniLine:
        ini_.push_back({cause.path, cause.section, cause.key, std::nullopt});
        break;
    }
}

void InstallationView::apply(const CheckAction& action) {
    switch (action.op) {
    case CheckAction::Op::DeleteFile:
        hiddenFiles_.push_back(action.path);
        break;
    case CheckAction::Op::DeleteFolder:
        hiddenFolders_.push_back(action.path);
        break;
    case CheckAction::Op::MoveFile:
        moves_.push_back({action.path, action.to});
        break;
    case CheckAction::Op::RegistrySetValue:
    case CheckAction::Op::RegistryDeleteValue:
        if (!action.view32) { // the library never reads the other view
            registry_.push_back(
                {action.key, action.name,
                 action.op == CheckAction::Op::RegistrySetValue ? action.value : std::nullopt,
                 action.type});
        }
        break;
    case CheckAction::Op::IniSet:
        ini_.push_back({action.path, action.section, action.key, action.value});
        break;
    }
}

void InstallationView::apply(const std::vector<CheckAction>& actions) {
    for (const CheckAction& action : actions) {
        apply(action);
    }
}

// Deleted, inside a deleted folder, or moved away (and not moved back since).
bool InstallationView::hidden(const std::string& path) const {
    bool gone = false;
    for (const std::string& file : hiddenFiles_) {
        gone = gone || SamePath(file, path);
    }
    for (const std::string& folder : hiddenFolders_) {
        gone = gone || IsWithin(path, folder);
    }
    for (const Move& move : moves_) {
        gone = gone || SamePath(move.from, path);
    }
    return gone;
}

const InstallationView::Move* InstallationView::movedTo(const std::string& path) const {
    for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
        if (SamePath(move->to, path)) {
            return &*move;
        }
    }
    return nullptr;
}

void InstallationView::meet(Cause cause) {
    met_.push_back(std::move(cause));
}

DWORD InstallationView::fileAttributes(const char* path) noexcept {
    const std::string text = path != nullptr ? path : "";
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (movedTo(text) != nullptr) {
        attributes = FILE_ATTRIBUTE_ARCHIVE;
    } else if (!hidden(text)) {
        attributes = inner_.fileAttributes(path);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        meet((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Cause::Folder(text)
                                                          : Cause::File(text));
    }
    return attributes;
}

RegistryRead InstallationView::machineValue(const char* key, const char* value, BYTE* data,
                                            DWORD size) noexcept {
    const std::string keyText = key != nullptr ? key : "";
    const std::string name = value != nullptr ? value : "";
    const RegistryEdit* edit = nullptr;
    for (const RegistryEdit& known : registry_) {
        if (SameText(known.key, keyText) && SameText(known.name, name)) {
            edit = &known; // the last edit of a value stands
        }
    }
    RegistryRead read;
    if (edit == nullptr) {
        read = inner_.machineValue(key, value, data, size);
    } else if (!edit->data) {
        read = inner_.machineValue(key, value, nullptr, 0);
        read.status = ERROR_FILE_NOT_FOUND;
        read.size = 0;
    } else {
        read.keyOpened = true;
        read.type = edit->type;
        read.size = static_cast<DWORD>(edit->data->size() + 1);
        read.status = ERROR_SUCCESS;
        if (data != nullptr && size >= read.size) {
            std::memcpy(data, edit->data->c_str(), read.size);
        } else if (data != nullptr) {
            read.status = ERROR_MORE_DATA;
        }
    }
    if (read.keyOpened && read.status == ERROR_SUCCESS) {
        meet(Cause::RegistryValue(keyText, name));
    }
    return read;
}

DWORD InstallationView::profileString(const char* section, const char* key, char* out, DWORD size,
                                      const char* file) noexcept {
    const std::string fileText = file != nullptr ? file : "";
    const std::string sectionText = section != nullptr ? section : "";
    const std::string keyText = key != nullptr ? key : "";
    const IniEdit* edit = nullptr;
    for (const IniEdit& known : ini_) {
        if (SamePath(known.file, fileText) && SameText(known.section, sectionText) &&
            SameText(known.key, keyText)) {
            edit = &known;
        }
    }
    DWORD length = 0;
    if (edit != nullptr) {
        length = CopyProfileText(edit->value.value_or(""), out, size);
    } else if (hidden(fileText)) {
        length = CopyProfileText("", out, size);
    } else {
        length = inner_.profileString(section, key, out, size, file);
    }
    if (length > 0) {
        meet(Cause::IniLine(fileText, sectionText, keyText));
    }
    return length;
}

DWORD InstallationView::expandEnvironment(const char* text, char* out, DWORD size) noexcept {
    return inner_.expandEnvironment(text, out, size);
}

EngineLoad InstallationView::loadEngine(const char* path) noexcept {
    const std::string text = path != nullptr ? path : "";
    if (const Move* move = movedTo(text)) {
        return inner_.loadEngine(move->from.c_str());
    }
    if (hidden(text)) {
        return EngineLoad{nullptr, ERROR_MOD_NOT_FOUND};
    }
    return inner_.loadEngine(path);
}

const char* InstallationView::engineVersion(HMODULE module) noexcept {
    return inner_.engineVersion(module);
}

void InstallationView::forwardSwitch(HMODULE module, int value) noexcept {
    inner_.forwardSwitch(module, value);
}

std::size_t InstallationView::processModules(HMODULE (&handles)[kMaxProcessModules]) noexcept {
    return inner_.processModules(handles);
}
