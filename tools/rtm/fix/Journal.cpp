// journal.json written with rtm's JSON writer and read back with its reader; the run folder made
// with a descriptor of its own.
#include "fix/Journal.h"
#include "fix/Sha256.h"

#include "fix/JsonReader.h"
#include "output/JsonWriter.h"
#include "output/ToolVersion.h"

#include "UniqueHandle.h"

#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t kJournalFormat = 1;
// Owner Administrators; only Administrators and SYSTEM get in, nothing inherited from above.
constexpr char kJournalDescriptor[] = "O:BAG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

struct LocalTraits {
    using pointer = HLOCAL;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer memory) noexcept { LocalFree(memory); }
};
using unique_hlocal = UniqueHandle<LocalTraits>;

struct StateWord {
    JournalStep::State state;
    const char* name;
};
constexpr StateWord kStateWords[] = {{JournalStep::State::Pending, "pending"},
                                     {JournalStep::State::Done, "done"},
                                     {JournalStep::State::Failed, "failed"},
                                     {JournalStep::State::Undone, "undone"}};

std::optional<std::string> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

void WritePathState(JsonWriter& json, const char* name, const PathState& state) {
    json.key(name).beginObject();
    json.key("kind").string(KindName(state.kind));
    if (state.kind == PathState::Kind::File) {
        json.key("size").number(static_cast<int64_t>(state.size));
        json.key("sha256").string(state.sha256);
    }
    if (state.kind == PathState::Kind::Folder) {
        json.key("entries").beginArray();
        for (const std::string& entry : state.entries) {
            json.string(entry);
        }
        json.endArray();
    }
    json.endObject();
}

void WriteValueState(JsonWriter& json, const char* name, const ValueState& state) {
    json.key(name).beginObject();
    json.key("present").boolean(state.present);
    if (state.present) {
        json.key("type").number(state.type);
        json.key("data").string(HexOf(state.data));
    }
    json.endObject();
}

void WriteStrings(JsonWriter& json, const char* name, const std::vector<std::string>& strings) {
    json.key(name).beginArray();
    for (const std::string& text : strings) {
        json.string(text);
    }
    json.endArray();
}

bool IsRegistry(CheckAction::Op op) {
    return op == CheckAction::Op::RegistrySetValue || op == CheckAction::Op::RegistryDeleteValue;
}

void WriteStep(JsonWriter& json, const JournalStep& step) {
    json.beginObject();
    json.key("finding").string(step.finding);
    json.key("action");
    WriteAction(json, step.action);
    json.key("state").string(StateName(step.state));
    json.key("error").stringOrNull(step.error.empty() ? nullptr : step.error.c_str());
    if (IsRegistry(step.action.op)) {
        WriteValueState(json, "before", step.valueBefore);
        WriteValueState(json, "after", step.valueAfter);
    } else {
        WritePathState(json, "before", step.before);
        WritePathState(json, "after", step.after);
    }
    if (step.action.op == CheckAction::Op::MoveFile) {
        WritePathState(json, "toBefore", step.toBefore);
        WritePathState(json, "toAfter", step.toAfter);
    }
    json.key("kept").stringOrNull(step.kept.empty() ? nullptr : step.kept.c_str());
    WriteStrings(json, "createdKeys", step.createdKeys);
    WriteStrings(json, "createdFolders", step.createdFolders);
    json.endObject();
}

std::optional<PathState> ReadPathState(const JsonNode& node) {
    const std::optional<PathState::Kind> kind = KindNamed(node["kind"].string());
    if (!kind) {
        return std::nullopt;
    }
    PathState state;
    state.kind = *kind;
    state.size = static_cast<uint64_t>(node["size"].number());
    state.sha256 = node["sha256"].string();
    for (const JsonNode& entry : node["entries"].items()) {
        state.entries.push_back(entry.string());
    }
    return state;
}

std::optional<ValueState> ReadValueState(const JsonNode& node) {
    ValueState state;
    state.present = node["present"].boolean();
    if (state.present) {
        state.type = static_cast<DWORD>(node["type"].number());
        const std::optional<std::string> data = FromHex(node["data"].string());
        if (!data) {
            return std::nullopt;
        }
        state.data = *data;
    }
    return state;
}

std::optional<CheckAction> OpFromJson(const JsonNode& node) {
    const std::string& op = node["op"].string();
    const bool view32 = node["view"].string() == "32";
    if (op == "delete-file") {
        return CheckAction::DeleteFile(node["path"].string());
    }
    if (op == "delete-folder") {
        return CheckAction::DeleteFolder(node["path"].string());
    }
    if (op == "move-file") {
        return CheckAction::MoveFile(node["from"].string(), node["to"].string());
    }
    if (op == "registry-set-value") {
        const std::string& type = node["type"].string();
        if (type != "REG_SZ" && type != "REG_EXPAND_SZ") {
            return std::nullopt;
        }
        return CheckAction::RegistrySet(node["key"].string(), node["name"].string(),
                                        type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ,
                                        node["data"].string(), view32);
    }
    if (op == "registry-delete-value") {
        return CheckAction::RegistryDelete(node["key"].string(), node["name"].string(), view32);
    }
    if (op == "ini-set") {
        const JsonNode& value = node["value"];
        return CheckAction::IniSet(
            node["file"].string(), node["section"].string(), node["key"].string(),
            value.isNull() ? std::nullopt : std::optional<std::string>(value.string()));
    }
    if (op == "ini-reencode") {
        if (node["encoding"].string() != "ANSI") {
            return std::nullopt;
        }
        return CheckAction::IniReencode(node["file"].string());
    }
    return std::nullopt;
}

} // namespace

std::optional<CheckAction> ActionFromJson(const JsonNode& node) {
    std::optional<CheckAction> action = OpFromJson(node);
    if (!action || !node.has("onlyIf")) {
        return action;
    }
    // A condition rtm does not know cannot be honoured: such a step is no step of rtm's.
    if (node["onlyIf"].string() != "uninstalled") {
        return std::nullopt;
    }
    action->onlyIf = node["onlyIf"].string();
    return action;
}

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

bool Within(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && SameText(path.substr(0, folder.size()), folder) &&
           path[folder.size()] == '\\';
}

// What undo may touch: the paths and keys the action names, what was created on the way to them,
// and copies inside the journal.
bool Confined(const JournalStep& step) {
    if (!step.kept.empty() && (step.kept.find("..") != std::string::npos ||
                               step.kept.find(':') != std::string::npos || step.kept[0] == '\\')) {
        return false;
    }
    for (const std::string& key : step.createdKeys) {
        if (!SameText(key, step.action.key) && !Within(step.action.key, key)) {
            return false;
        }
    }
    const std::string& written =
        step.action.op == CheckAction::Op::MoveFile ? step.action.to : step.action.path;
    for (const std::string& folder : step.createdFolders) {
        if (!Within(written, folder)) {
            return false;
        }
    }
    return true;
}

std::optional<JournalStep> ReadStep(const JsonNode& node) {
    JournalStep step;
    step.finding = node["finding"].string();
    const std::optional<CheckAction> action = ActionFromJson(node["action"]);
    if (!action) {
        return std::nullopt;
    }
    step.action = *action;
    const auto state =
        std::find_if(std::begin(kStateWords), std::end(kStateWords),
                     [&](const StateWord& word) { return node["state"].string() == word.name; });
    if (state == std::end(kStateWords)) {
        return std::nullopt;
    }
    step.state = state->state;
    step.error = node["error"].isNull() ? std::string() : node["error"].string();
    if (IsRegistry(step.action.op)) {
        const std::optional<ValueState> before = ReadValueState(node["before"]);
        const std::optional<ValueState> after = ReadValueState(node["after"]);
        if (!before || !after) {
            return std::nullopt;
        }
        step.valueBefore = *before;
        step.valueAfter = *after;
    } else {
        const std::optional<PathState> before = ReadPathState(node["before"]);
        const std::optional<PathState> after = ReadPathState(node["after"]);
        if (!before || !after) {
            return std::nullopt;
        }
        step.before = *before;
        step.after = *after;
    }
    if (step.action.op == CheckAction::Op::MoveFile) {
        const std::optional<PathState> before = ReadPathState(node["toBefore"]);
        const std::optional<PathState> after = ReadPathState(node["toAfter"]);
        if (!before || !after) {
            return std::nullopt;
        }
        step.toBefore = *before;
        step.toAfter = *after;
    }
    step.kept = node["kept"].isNull() ? std::string() : node["kept"].string();
    for (const JsonNode& key : node["createdKeys"].items()) {
        step.createdKeys.push_back(key.string());
    }
    for (const JsonNode& folder : node["createdFolders"].items()) {
        step.createdFolders.push_back(folder.string());
    }
    if (!Confined(step)) {
        return std::nullopt;
    }
    return step;
}

std::string RandomHex() {
    unsigned char bytes[8] = {};
    BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return HexOf(std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

std::string RunName() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04u%02u%02uT%02u%02u%02uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return std::string(stamp) + "-" + std::to_string(GetCurrentProcessId()) + "-" + RandomHex();
}

DWORD CreateSecureFolder(const std::string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kJournalDescriptor, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return GetLastError();
    }
    const unique_hlocal owned(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    if (!CreateDirectoryA(folder.c_str(), &attributes)) {
        return GetLastError();
    }
    // Set once more on the folder made: a system that takes no descriptor at creation (Wine)
    // still keeps the one set after.
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        return GetLastError();
    }
    const DWORD status =
        SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    if (status != ERROR_SUCCESS) {
        RemoveDirectoryA(folder.c_str());
    }
    return status;
}

std::string SidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "an owner rtm cannot name";
    }
    const unique_hlocal owned(text);
    return text;
}

// The running account, when it is an administrator: a folder it owns is an administrator's.
bool IsOwnAdministratorAccount(PSID owner) {
    unique_handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return false;
    }
    char buffer[256];
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size) ||
        !EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner)) {
        return false;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(administrators);
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize) &&
           CheckTokenMembership(nullptr, administrators, &member) && member;
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

const char* StateName(JournalStep::State state) {
    for (const StateWord& word : kStateWords) {
        if (word.state == state) {
            return word.name;
        }
    }
    return "pending";
}

DWORD SaveJournal(const Journal& journal) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "fix", RtmVersion());
    json.key("journalFormat").number(kJournalFormat);
    json.key("fingerprint")
        .stringOrNull(journal.fingerprint.empty() ? nullptr : journal.fingerprint.c_str());
    WriteStrings(json, "hosts", journal.hosts);
    json.key("outcome").string(journal.outcome);
    json.key("steps").beginArray();
    for (const JournalStep& step : journal.steps) {
        WriteStep(json, step);
    }
    json.endArray();
    const std::string text = json.endObject().text() + "\n";
    const std::string temporary = journal.file() + ".new";
    DeleteFileA(temporary.c_str());
    if (const DWORD error = WriteNewFile(temporary, text)) {
        DeleteFileA(temporary.c_str());
        return error;
    }
    if (!MoveFileExA(temporary.c_str(), journal.file().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileA(temporary.c_str());
        return error;
    }
    return ERROR_SUCCESS;
}

std::optional<Journal> LoadJournal(const std::string& folder, std::string& error) {
    Journal journal;
    journal.folder = folder;
    while (journal.folder.size() > 3 && journal.folder.back() == '\\') {
        journal.folder.pop_back();
    }
    DWORD status = 0;
    const std::optional<std::string> text = ReadBytes(journal.file(), status);
    if (!text) {
        error = "cannot read " + journal.file() + " (error " + std::to_string(status) + ")";
        return std::nullopt;
    }
    const std::optional<JsonNode> document = JsonNode::Parse(*text);
    if (!document || (*document)["command"].string() != "fix" ||
        (*document)["journalFormat"].number() != kJournalFormat) {
        error = journal.file() + " is not a journal of rtm fix that this rtm reads";
        return std::nullopt;
    }
    journal.fingerprint =
        (*document)["fingerprint"].isNull() ? std::string() : (*document)["fingerprint"].string();
    for (const JsonNode& host : (*document)["hosts"].items()) {
        journal.hosts.push_back(host.string());
    }
    journal.outcome = (*document)["outcome"].string();
    for (const JsonNode& node : (*document)["steps"].items()) {
        std::optional<JournalStep> step = ReadStep(node);
        if (!step) {
            error = "step " + std::to_string(journal.steps.size() + 1) + " of " + journal.file() +
                    " is not one rtm wrote, or names a path its action does not";
            return std::nullopt;
        }
        journal.steps.push_back(std::move(*step));
    }
    return journal;
}

std::string DefaultJournalRoot() {
    char data[MAX_PATH] = "";
    const DWORD size = GetEnvironmentVariableA("ProgramData", data, sizeof(data));
    const std::string base = size > 0 && size < sizeof(data) ? data : "C:\\ProgramData";
    return base + "\\RuntimeManager\\journal";
}

bool OwnedByAdministrators(const std::string& folder, std::string& owner) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        owner = "an owner rtm cannot read";
        return false;
    }
    const unique_hlocal owned(descriptor);
    if (IsAdministratorsOwner(sid)) {
        return true;
    }
    owner = sid != nullptr ? SidText(sid) : "no owner";
    return false;
}

bool IsAdministratorsOwner(PSID owner) {
    return owner != nullptr &&
           (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
            IsWellKnownSid(owner, WinLocalSystemSid) || IsOwnAdministratorAccount(owner));
}

const char* JournalFolderDescriptor() {
    return kJournalDescriptor;
}

std::optional<std::string> MakeRunFolder(const std::string& root, std::string& error) {
    const std::vector<std::string> missing = MissingFolders(root);
    // The folders rtm did not make must be the administrators': whoever owns one may change its
    // descriptor and replace what is in it.
    std::vector<std::string> existing;
    if (missing.empty()) {
        existing.push_back(root);
    }
    if (SameText(root, DefaultJournalRoot()) &&
        GetFileAttributesA(Parent(root).c_str()) != INVALID_FILE_ATTRIBUTES) {
        existing.push_back(Parent(root)); // %ProgramData%\RuntimeManager
    }
    for (const std::string& folder : existing) {
        std::string owner;
        if (!OwnedByAdministrators(folder, owner)) {
            error = folder;
            error += " is owned by ";
            error += owner;
            error += ", not by Administrators or SYSTEM: rtm keeps no journal there";
            return std::nullopt;
        }
    }
    for (const std::string& folder : missing) {
        if (const DWORD status = CreateSecureFolder(folder)) {
            error = "cannot make " + folder + " (error " + std::to_string(status) + ")";
            return std::nullopt;
        }
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string run = root + "\\" + RunName();
        const DWORD status = CreateSecureFolder(run);
        if (status == ERROR_SUCCESS) {
            return run;
        }
        if (status != ERROR_ALREADY_EXISTS) {
            error = "cannot make " + run + " (error " + std::to_string(status) + ")";
            return std::nullopt;
        }
    }
    error = "cannot make a run folder of its own under " + root;
    return std::nullopt;
}
