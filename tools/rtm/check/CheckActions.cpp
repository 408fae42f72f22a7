// Causes and steps: as amendments of a view, in words, and in JSON.
#include "check/CheckActions.h"

#include "check/CheckFindings.h"

#include "locator/PathRules.h"

#include <cctype>

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

bool SamePath(const std::string& a, const std::string& b) {
    return SameText(NormalisedPath(a), NormalisedPath(b));
}

const char* RegistryTypeName(DWORD type) {
    return type == REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ";
}

} // namespace

Cause Cause::File(std::string path) {
    Cause cause;
    cause.kind = Kind::File;
    cause.path = std::move(path);
    cause.leadsTo = cause.path;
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

namespace {

// A file or folder as the system names it: one separator each, no "." or "..", no trailing
// separator (a library's joined candidate such as C:\e21\\zbrt.dll names C:\e21\zbrt.dll).
std::string AsNamed(const std::string& path) {
    std::string named = NormalisedPath(path);
    while (named.size() > 3 && named.back() == '\\') {
        named.pop_back();
    }
    return named;
}

} // namespace

CheckAction CheckAction::DeleteFile(const std::string& path, std::string was) {
    CheckAction action;
    action.op = Op::DeleteFile;
    action.path = AsNamed(path);
    action.was = std::move(was);
    return action;
}

CheckAction CheckAction::DeleteFolder(const std::string& path) {
    CheckAction action;
    action.op = Op::DeleteFolder;
    action.path = AsNamed(path);
    return action;
}

CheckAction CheckAction::MoveFile(const std::string& from, const std::string& to) {
    CheckAction action;
    action.op = Op::MoveFile;
    action.path = AsNamed(from);
    action.to = AsNamed(to);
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

CheckAction CheckAction::IniSet(const std::string& file, std::string section, std::string key,
                                std::optional<std::string> value) {
    CheckAction action;
    action.op = Op::IniSet;
    action.path = AsNamed(file);
    action.section = std::move(section);
    action.key = std::move(key);
    action.value = std::move(value);
    return action;
}

CheckAction CheckAction::IniReencode(const std::string& file) {
    CheckAction action;
    action.op = Op::IniReencode;
    action.path = AsNamed(file);
    return action;
}

std::string SetAsidePath(const std::string& path) {
    return path + ".disabled";
}

CheckAction CheckAction::SetAside(const std::string& path) {
    return MoveFile(path, SetAsidePath(path));
}

std::string LoaderPath(const std::string& path) {
    std::string named = NormalisedPath(path);
    // A folder's trailing separator goes, a root's ("C:\\") stays.
    while (named.size() > 3 && named.back() == '\\' && IsFullyQualifiedPath(named)) {
        named.pop_back();
    }
    return named;
}

namespace {

std::string StepText(const CheckAction& action) {
    const std::string view = action.view32 ? " /reg:32" : " /reg:64";
    switch (action.op) {
    case CheckAction::Op::DeleteFile:
        return "delete " + action.path + (action.was.empty() ? "" : ", which is " + action.was);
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
    case CheckAction::Op::IniReencode:
        return "save " + action.path + " again as ANSI text, every line as it is";
    }
    return std::string();
}

} // namespace

std::string ActionText(const CheckAction& action) {
    const std::string step = StepText(action);
    return action.onlyIf == "uninstalled" ? "if it was uninstalled on purpose, " + step : step;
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
    case CheckAction::Op::IniReencode:
        json.key("op").string("ini-reencode");
        json.key("file").string(action.path);
        json.key("encoding").string("ANSI");
        break;
    }
    if (!action.onlyIf.empty()) {
        json.key("onlyIf").string(action.onlyIf);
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

void Mask(ViewAmendments& amendments, const Cause& cause) {
    switch (cause.kind) {
    case Cause::Kind::None:
        break;
    case Cause::Kind::File:
    case Cause::Kind::Folder:
        amendments.hidden.push_back(cause.path);
        break;
    case Cause::Kind::RegistryValue:
        amendments.registry.push_back(
            {RegistryBits::SixtyFour, cause.key, cause.name, std::nullopt});
        break;
    case Cause::Kind::IniLine:
        amendments.ini.push_back({cause.path, cause.section, cause.key, std::nullopt});
        break;
    }
}

void Apply(ViewAmendments& amendments, const CheckAction& action) {
    switch (action.op) {
    case CheckAction::Op::DeleteFile:
    case CheckAction::Op::DeleteFolder:
        amendments.hidden.push_back(action.path);
        break;
    case CheckAction::Op::MoveFile:
        amendments.moved.push_back({action.path, action.to});
        break;
    case CheckAction::Op::RegistrySetValue:
    case CheckAction::Op::RegistryDeleteValue: {
        const bool set = action.op == CheckAction::Op::RegistrySetValue;
        amendments.registry.push_back(
            {action.view32 ? RegistryBits::ThirtyTwo : RegistryBits::SixtyFour, action.key,
             action.name,
             set ? std::optional<RegistryData>(RegistryText(action.type, action.value.value_or("")))
                 : std::nullopt});
        break;
    }
    case CheckAction::Op::IniSet:
        amendments.ini.push_back({action.path, action.section, action.key, action.value});
        break;
    case CheckAction::Op::IniReencode:
        amendments.reencoded.push_back(action.path);
        break;
    }
}

void Apply(ViewAmendments& amendments, const std::vector<CheckAction>& actions) {
    for (const CheckAction& action : actions) {
        Apply(amendments, action);
    }
}

std::string AmendmentsKey(const ViewAmendments& amendments) {
    std::string key;
    const auto add = [&key](const std::string& text) {
        key += std::to_string(text.size()) + ":" + text;
    };
    for (const std::string& path : amendments.hidden) {
        add("h" + NormalisedPath(path));
    }
    for (const ViewAmendments::Move& move : amendments.moved) {
        add("m" + NormalisedPath(move.from));
        add(NormalisedPath(move.to));
    }
    for (const ViewAmendments::RegistryValue& value : amendments.registry) {
        add(std::string("r") + (value.bits == RegistryBits::ThirtyTwo ? "32" : "64") + value.key);
        add(value.name);
        add(value.data ? std::to_string(value.data->type) + ":" + value.data->bytes : "-");
    }
    for (const ViewAmendments::IniLine& line : amendments.ini) {
        add("i" + NormalisedPath(line.file));
        add(line.section);
        add(line.key);
        add(line.value ? "=" + *line.value : "-");
    }
    for (const std::string& file : amendments.reencoded) {
        add("e" + NormalisedPath(file));
    }
    for (const ViewAmendments::PlantedEngine& engine : amendments.planted) {
        add("p" + NormalisedPath(engine.path));
        add(engine.version);
    }
    for (const std::string& name : amendments.present) {
        add("d" + name);
    }
    // Paths and names compare without regard to letter case, as the views compare them.
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}
