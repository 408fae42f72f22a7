// Each op's journal entry, its carrying out and its undoing. Deleting is always a move into the
// journal; the registry is read and written as stored bytes so that undo restores the same type
// and data.
#include "fix/FixSteps.h"

#include "fix/IniEdit.h"
#include "fix/Sha256.h"
#include "predict/IniReencode.h"
#include "output/SystemText.h"

#include "BCRTESwitch.h"
#include "UniqueHandle.h"

#include <algorithm>

namespace {

using Op = CheckAction::Op;

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRegistry(Op op) {
    return op == Op::RegistrySetValue || op == Op::RegistryDeleteValue;
}

std::string ValueName(const CheckAction& action) {
    return "HKLM\\" + action.key + "\\" + action.name + (action.view32 ? " (32-bit view)" : "");
}

IniReads ReaderOf(const CheckAction& action) {
    // The setting is read by the library's own reader; DLLPath through Windows' profile calls.
    return _stricmp(action.section.c_str(), kSettingSection) == 0 &&
                   _stricmp(action.key.c_str(), kSettingKey) == 0
               ? IniReads::LastOfRepeated
               : IniReads::FirstOfRepeated;
}

// The bytes RegSetValueExA stores for a text value: the text in UTF-16 and its NUL.
std::string StoredText(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, converted.data(), wide);
    converted += L'\0';
    return std::string(reinterpret_cast<const char*>(converted.data()),
                       converted.size() * sizeof(wchar_t));
}

PathState FileStateOf(const std::string& bytes) {
    PathState state;
    state.kind = PathState::Kind::File;
    state.size = bytes.size();
    state.sha256 = Sha256Hex(bytes).value_or(std::string());
    return state;
}

// The main path of the step: what delete, move, ini-set and ini-reencode act on.
const std::string& MainPath(const JournalStep& step) {
    return step.action.path;
}

DWORD Refused(std::string& error, std::string text) {
    error = std::move(text);
    return ERROR_INVALID_DATA;
}

// The bytes ini-set or ini-reencode writes: the kept copy (or nothing) with the key edited, or
// saved again as ANSI as the check's view proved it.
std::optional<std::string> EditedBytes(const JournalStep& step, const Journal& journal,
                                       DWORD& status) {
    std::string bytes;
    if (step.before.kind == PathState::Kind::File) {
        const std::optional<std::string> kept = ReadBytes(journal.keptPath(step), status);
        if (!kept) {
            return std::nullopt;
        }
        bytes = *kept;
    }
    status = ERROR_SUCCESS;
    if (step.action.op == Op::IniReencode) {
        std::optional<std::string> ansi = AnsiFromUtf16(bytes);
        status = ansi ? ERROR_SUCCESS : ERROR_INVALID_DATA;
        return ansi;
    }
    return EditIniKey(bytes, step.action.section, step.action.key, step.action.value,
                      ReaderOf(step.action));
}

DWORD PrepareKept(JournalStep& step, const Journal& journal, std::size_t index) {
    const std::string folder = journal.folder + "\\kept";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return GetLastError();
    }
    const std::string numbered = folder + "\\" + std::to_string(index + 1);
    if (!CreateDirectoryA(numbered.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return GetLastError();
    }
    step.kept = "kept\\" + std::to_string(index + 1) + "\\" + BaseName(MainPath(step));
    return ERROR_SUCCESS;
}

DWORD PrepareIniSet(JournalStep& step, const Journal& journal, std::size_t index,
                    std::string& error) {
    const std::string& file = MainPath(step);
    step.before = StateOf(file);
    const bool reencode = step.action.op == Op::IniReencode;
    if (reencode && step.before.kind != PathState::Kind::File) {
        return Refused(error, file + " is " + Describe(step.before) +
                                  ", not the UTF-16 file the check found");
    }
    if (step.before.kind == PathState::Kind::Absent) {
        step.createdFolders = MissingFolders(Parent(file));
    } else if (step.before.kind != PathState::Kind::File) {
        return Refused(error, file + " is " + Describe(step.before) + ", not an INI file");
    } else {
        if (const DWORD status = PrepareKept(step, journal, index)) {
            return status;
        }
        DWORD status = 0;
        const std::optional<std::string> bytes = ReadBytes(file, status);
        if (!bytes) {
            return status;
        }
        if (const DWORD written = WriteNewFile(journal.keptPath(step), *bytes)) {
            return written;
        }
        if (FileStateOf(*bytes) != step.before) {
            return Refused(error, file + " changed while rtm read it");
        }
    }
    DWORD status = 0;
    const std::optional<std::string> edited = EditedBytes(step, journal, status);
    if (!edited) {
        return reencode && status == ERROR_INVALID_DATA
                   ? Refused(error, file + " is no longer UTF-16 text of ASCII characters alone, "
                                           "which is all rtm saves again as ANSI")
                   : status;
    }
    step.after = FileStateOf(*edited);
    return ERROR_SUCCESS;
}

bool Elevated() {
    unique_handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
           elevation.TokenIsElevated != 0;
}

// What differs from the state before the step, once it is undone; nullopt when nothing does.
std::optional<std::string> NotAsBefore(const JournalStep& step) {
    const CheckAction& action = step.action;
    if (IsRegistry(action.op)) {
        DWORD status = 0;
        const ValueState now = ValueOf(action.view32, action.key, action.name, status);
        if (now == step.valueBefore) {
            return std::nullopt;
        }
        return ValueName(action) + " is " + Describe(now) + ", not " + Describe(step.valueBefore);
    }
    const PathState now = StateOf(action.path);
    if (now != step.before) {
        return action.path + " is " + Describe(now) + ", not " + Describe(step.before);
    }
    if (action.op == Op::MoveFile) {
        const PathState to = StateOf(action.to);
        if (to != step.toBefore) {
            return action.to + " is " + Describe(to) + ", not " + Describe(step.toBefore);
        }
    }
    return std::nullopt;
}

} // namespace

DWORD PrepareStep(JournalStep& step, const Journal& journal, std::size_t index,
                  std::string& error) {
    const CheckAction& action = step.action;
    switch (action.op) {
    case Op::DeleteFile:
    case Op::DeleteFolder: {
        const bool file = action.op == Op::DeleteFile;
        step.before = StateOf(action.path);
        const PathState::Kind expected = file ? PathState::Kind::File : PathState::Kind::Folder;
        if (step.before.kind != expected) {
            return Refused(error, action.path + " is " + Describe(step.before) + ", not a " +
                                      (file ? "file" : "folder") + " as the check found");
        }
        step.after = PathState();
        return PrepareKept(step, journal, index);
    }
    case Op::MoveFile:
        // A folder named like the engine is set aside whole, with everything it holds.
        step.before = StateOf(action.path);
        if (step.before.kind != PathState::Kind::File &&
            step.before.kind != PathState::Kind::Folder) {
            return Refused(error, action.path + " is " + Describe(step.before) +
                                      ", not a file or folder as the check found");
        }
        step.toBefore = StateOf(action.to);
        if (step.toBefore.kind != PathState::Kind::Absent) {
            error = "the target " + action.to + " exists (" + Describe(step.toBefore) + ")";
            return ERROR_FILE_EXISTS;
        }
        step.createdFolders = MissingFolders(Parent(action.to));
        step.after = PathState();
        step.toAfter = step.before;
        return ERROR_SUCCESS;
    case Op::RegistrySetValue:
    case Op::RegistryDeleteValue: {
        DWORD status = 0;
        step.valueBefore = ValueOf(action.view32, action.key, action.name, status);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (action.op == Op::RegistryDeleteValue) {
            if (!step.valueBefore.present) {
                return Refused(error, ValueName(action) + " is absent already");
            }
            step.valueAfter = ValueState();
            return ERROR_SUCCESS;
        }
        step.createdKeys = MissingKeys(action.view32, action.key);
        step.valueAfter.present = true;
        step.valueAfter.type = action.type;
        step.valueAfter.data = StoredText(action.value.value_or(""));
        return ERROR_SUCCESS;
    }
    case Op::IniSet:
    case Op::IniReencode:
        return PrepareIniSet(step, journal, index, error);
    }
    return ERROR_INVALID_FUNCTION;
}

DWORD CarryOutStep(JournalStep& step, const Journal& journal, DWORD injected, std::string& error) {
    if (injected != ERROR_SUCCESS) {
        return injected;
    }
    const CheckAction& action = step.action;
    DWORD status = ERROR_SUCCESS;
    switch (action.op) {
    case Op::DeleteFile:
    case Op::DeleteFolder:
        status = MoveItem(action.path, journal.keptPath(step));
        if (status == ERROR_SUCCESS && StateOf(journal.keptPath(step)) != step.before) {
            MoveItem(journal.keptPath(step), action.path);
            return Refused(error, "the copy of " + action.path + " in the journal differs");
        }
        return status;
    case Op::MoveFile:
        for (const std::string& folder : step.createdFolders) {
            if ((status = CreateFolder(folder)) != ERROR_SUCCESS) {
                break;
            }
        }
        if (status == ERROR_SUCCESS) {
            status = MoveItem(action.path, action.to);
        }
        if (status != ERROR_SUCCESS) {
            for (auto folder = step.createdFolders.rbegin(); folder != step.createdFolders.rend();
                 ++folder) {
                RemoveCreatedFolder(*folder);
            }
        }
        return status;
    case Op::RegistrySetValue: {
        status = SetTextValue(action.view32, action.key, action.name, action.type,
                              action.value.value_or(""));
        DWORD read = 0;
        const ValueState now = ValueOf(action.view32, action.key, action.name, read);
        if (status == ERROR_SUCCESS && now != step.valueAfter) {
            step.valueAfter = now; // the system stores it so: that is what undo compares
        }
        return status;
    }
    case Op::RegistryDeleteValue:
        return RestoreValue(action.view32, action.key, action.name, ValueState());
    case Op::IniSet:
    case Op::IniReencode: {
        const std::optional<std::string> edited = EditedBytes(step, journal, status);
        if (!edited) {
            return status;
        }
        for (const std::string& folder : step.createdFolders) {
            if ((status = CreateFolder(folder)) != ERROR_SUCCESS) {
                return status;
            }
        }
        return ReplaceBytes(action.path, *edited);
    }
    }
    return ERROR_INVALID_FUNCTION;
}

std::string DoneText(const JournalStep& step, const Journal& journal) {
    const CheckAction& action = step.action;
    switch (action.op) {
    case Op::DeleteFile:
        return "moved " + action.path + " to " + journal.keptPath(step) + " (kept in the journal)";
    case Op::DeleteFolder:
        return "moved the folder " + action.path + " to " + journal.keptPath(step) +
               " (kept in the journal)";
    case Op::MoveFile:
        return "moved " + action.path + " to " + action.to;
    case Op::RegistrySetValue:
        return "set " + ValueName(action) + " to \"" + action.value.value_or("") + "\" (" +
               (action.type == REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ") + "); it was " +
               Describe(step.valueBefore) +
               (step.createdKeys.empty() ? "" : "; created HKLM\\" + step.createdKeys.front());
    case Op::RegistryDeleteValue:
        return "removed " + ValueName(action) + ", which held " + Describe(step.valueBefore);
    case Op::IniSet:
        return (action.value ? "wrote " + action.key + "=" + *action.value + " in ["
                             : "removed " + action.key + " from [") +
               action.section + "] of " + action.path +
               (step.kept.empty() ? " (a new file)"
                                  : " (its bytes kept in " + journal.keptPath(step) + ")");
    case Op::IniReencode:
        return "saved " + action.path +
               " again as ANSI text, every line as it was (its bytes kept in " +
               journal.keptPath(step) + ")";
    }
    return std::string();
}

namespace {

std::string Folded(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

std::string ValueKey(const CheckAction& action) {
    return Folded(std::string(action.view32 ? "32:" : "64:") + action.key + "\\" + action.name);
}

PathState ExpectedState(const std::string& path, const ExpectedStates* expected) {
    if (expected != nullptr) {
        const auto found = expected->paths.find(Folded(path));
        if (found != expected->paths.end()) {
            return found->second;
        }
    }
    return StateOf(path);
}

} // namespace

void ExpectUndone(const JournalStep& step, ExpectedStates& expected) {
    const CheckAction& action = step.action;
    if (IsRegistry(action.op)) {
        expected.values[ValueKey(action)] = step.valueBefore;
        return;
    }
    expected.paths[Folded(action.path)] = step.before;
    if (action.op == Op::MoveFile) {
        expected.paths[Folded(action.to)] = step.toBefore;
    }
}

UndoVerdict JudgeUndo(const JournalStep& step, const Journal& journal, std::string& what,
                      const ExpectedStates* expected) {
    const CheckAction& action = step.action;
    if (IsRegistry(action.op)) {
        DWORD status = 0;
        ValueState now = ValueOf(action.view32, action.key, action.name, status);
        if (expected != nullptr && expected->values.count(ValueKey(action)) != 0) {
            now = expected->values.at(ValueKey(action));
            status = ERROR_SUCCESS;
        }
        if (status == ERROR_SUCCESS && now == step.valueAfter) {
            return UndoVerdict::Undo;
        }
        if (status == ERROR_SUCCESS && step.state != JournalStep::State::Done &&
            now == step.valueBefore) {
            return UndoVerdict::NotCarried;
        }
        what = ValueName(action) + " is now " +
               (status == ERROR_SUCCESS ? Describe(now) : "unreadable") + "; the fix left it " +
               Describe(step.valueAfter);
        return UndoVerdict::Refuse;
    }
    const PathState now = ExpectedState(MainPath(step), expected);
    const bool moved = action.op == Op::MoveFile;
    const PathState to = moved ? ExpectedState(action.to, expected) : PathState();
    const bool keeps = action.op == Op::DeleteFile || action.op == Op::DeleteFolder;
    const PathState kept = keeps ? StateOf(journal.keptPath(step)) : PathState();
    const bool asAfter =
        now == step.after && (!moved || to == step.toAfter) && (!keeps || kept == step.before);
    if (asAfter) {
        if ((action.op == Op::IniSet || action.op == Op::IniReencode) && !step.kept.empty() &&
            StateOf(journal.keptPath(step)) != step.before) {
            what = "the copy of " + action.path + " kept in the journal is not what was taken";
            return UndoVerdict::Refuse;
        }
        return UndoVerdict::Undo;
    }
    if (step.state != JournalStep::State::Done && now == step.before &&
        (!moved || to == step.toBefore)) {
        return UndoVerdict::NotCarried;
    }
    if (now != step.after) {
        what = MainPath(step) + " is now " + Describe(now) + "; the fix left it " +
               Describe(step.after);
    } else if (moved) {
        what =
            action.to + " is now " + Describe(to) + "; the fix left it " + Describe(step.toAfter);
    } else {
        what = "the copy of " + action.path + " kept in the journal is now " + Describe(kept) +
               "; it was " + Describe(step.before);
    }
    return UndoVerdict::Refuse;
}

DWORD UndoStep(JournalStep& step, const Journal& journal, std::string& error, std::string& text) {
    const CheckAction& action = step.action;
    DWORD status = ERROR_SUCCESS;
    switch (action.op) {
    case Op::DeleteFile:
    case Op::DeleteFolder:
        status = MoveItem(journal.keptPath(step), action.path);
        text = "put back " + action.path + " from " + journal.keptPath(step);
        break;
    case Op::MoveFile:
        status = MoveItem(action.to, action.path);
        text = "moved " + action.to + " back to " + action.path;
        break;
    case Op::RegistrySetValue:
    case Op::RegistryDeleteValue:
        status = RestoreValue(action.view32, action.key, action.name, step.valueBefore);
        text = "put back " + ValueName(action) + " as " + Describe(step.valueBefore);
        break;
    case Op::IniSet:
    case Op::IniReencode:
        if (step.kept.empty()) {
            status = DeleteFileA(action.path.c_str()) ? ERROR_SUCCESS : GetLastError();
            text = "removed " + action.path + ", which the fix made";
        } else {
            const std::optional<std::string> bytes = ReadBytes(journal.keptPath(step), status);
            if (bytes) {
                status = ReplaceBytes(action.path, *bytes);
            }
            text = "put back the bytes of " + action.path;
        }
        break;
    }
    if (status != ERROR_SUCCESS) {
        error = StepErrorText(status, step);
        return status;
    }
    text += RemoveCreated(step);
    if (const std::optional<std::string> differs = NotAsBefore(step)) {
        error = "after putting it back, " + *differs;
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

std::string RemoveCreated(const JournalStep& step) {
    std::string text;
    const bool view32 = step.action.view32;
    for (auto key = step.createdKeys.rbegin(); key != step.createdKeys.rend(); ++key) {
        if (!KeyExists(view32, *key)) {
            continue;
        }
        const DWORD removed = RemoveCreatedKey(view32, *key);
        if (removed == ERROR_SUCCESS) {
            text += "; removed HKLM\\" + *key + ", which the fix created";
        } else {
            text += "; left HKLM\\" + *key + ", which the fix created (" +
                    (removed == ERROR_DIR_NOT_EMPTY ? std::string("it holds something now")
                                                    : ErrorText(removed)) +
                    ")";
        }
    }
    for (auto folder = step.createdFolders.rbegin(); folder != step.createdFolders.rend();
         ++folder) {
        if (GetFileAttributesA(folder->c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (RemoveCreatedFolder(*folder) == ERROR_SUCCESS) {
            text += "; removed the folder " + *folder + ", which the fix created";
        } else {
            text += "; left the folder " + *folder + ", which the fix created and is not empty";
        }
    }
    return text;
}

std::string StepErrorText(DWORD code, const JournalStep& step) {
    if (code == ERROR_INVALID_DATA || code == ERROR_FILE_EXISTS) {
        return std::string(); // the step's own words say it
    }
    std::string text = ErrorText(code);
    if (code == ERROR_ACCESS_DENIED) {
        const std::string what =
            IsRegistry(step.action.op) ? ValueName(step.action) : step.action.path;
        text += Elevated() ? "; rtm runs with administrator rights, so something else holds or "
                             "protects " +
                                 what
                           : "; changing " + what +
                                 " needs administrator rights, which rtm does not have: run it "
                                 "from an elevated command prompt";
    }
    return text;
}
