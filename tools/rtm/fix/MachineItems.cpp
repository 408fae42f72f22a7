// Paths and registry values read, compared and changed with plain system calls; every handle
// owned, every failure returned as the system's code.
#include "fix/MachineItems.h"

#include "fix/Sha256.h"

#include "UniqueHandle.h"

#include <algorithm>
#include <functional>

namespace {

// Reads the state of files, folder trees and HKEY_LOCAL_MACHINE values in a form that can be
// compared, and changes, moves or restores them. StateOf and ValueOf take the snapshots; MoveItem
// also uses StateOf to check a copy between volumes, and RestoreValue writes back what ValueOf
// read. MissingKeys and MissingFolders must run before anything is created, since afterwards they
// find nothing missing; their lists run outermost first, so removal with RemoveCreatedKey and
// RemoveCreatedFolder has to go through them backwards. The functions share no state, and narrow
// text is in the ANSI code page.
std::wstring Wide(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, converted.data(), wide);
    return converted;
}

// Names the registry view outright, so that the same key is reached whether rtm itself is a 32-bit
// or a 64-bit process.
REGSAM ViewFlag(bool view32) {
    return view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// "C:\a\b" gives "C:\a"; a name without a backslash gives an empty string, which ends the walk in
// MissingFolders.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Every entry under `folder`, relative to `root`, as PathState lists them.
bool ListFolder(const std::string& root, const std::string& relative,
                std::vector<std::string>& entries) {
    const std::string folder = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAA found;
    const unique_hfind find(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!find) {
        // A folder normally lists at least "." and "..", but the root of an empty drive has
        // neither and reports no file found; that counts as an empty listing, any other error as a
        // failure.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entries.push_back("d " + path);
            // One unreadable entry at any depth fails the whole listing, so a partial list is
            // never compared as if it were complete.
            if (!ListFolder(root, path, entries)) {
                return false;
            }
            continue;
        }
        const std::optional<std::string> sha = FileSha256Hex(root + "\\" + path);
        if (!sha) {
            return false;
        }
        // The system gives the size in two halves: high 1 and low 5 make 4294967301 bytes.
        const uint64_t size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entries.push_back("f " + path + " " + std::to_string(size) + " " + *sha);
    } while (FindNextFileA(find.get(), &found));
    // FindNextFileA returns false both at the end and on an error; only this code means that the
    // folder was read to its end.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// Must wrap the system call directly: another call in between could change the last error before
// it is read.
DWORD Status(BOOL ok) {
    return ok ? ERROR_SUCCESS : GetLastError();
}

// Deletes the contents before the folder itself, as Windows removes only empty folders. It stops
// at the first error, and what was deleted by then stays deleted. A missing path is an error here,
// unlike in RemoveCreatedFolder.
DWORD RemoveTreeAt(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Status(DeleteFileA(path.c_str()));
    }
    WIN32_FIND_DATAA found;
    {
        // The inner block closes the search handle before RemoveDirectoryA runs; an open one would
        // keep the folder from going away. If the search cannot start, RemoveDirectoryA reports
        // the error.
        const unique_hfind find(FindFirstFileA((path + "\\*").c_str(), &found));
        if (find) {
            do {
                const std::string name = found.cFileName;
                if (name != "." && name != "..") {
                    if (const DWORD error = RemoveTreeAt(path + "\\" + name)) {
                        return error;
                    }
                }
            } while (FindNextFileA(find.get(), &found));
        }
    }
    return Status(RemoveDirectoryA(path.c_str()));
}

DWORD CopyTree(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // TRUE makes the copy fail when the target file exists, just as CreateDirectoryA below
        // fails on an existing folder.
        return Status(CopyFileA(from.c_str(), to.c_str(), TRUE));
    }
    if (!CreateDirectoryA(to.c_str(), nullptr)) {
        return GetLastError();
    }
    WIN32_FIND_DATAA found;
    const unique_hfind find(FindFirstFileA((from + "\\*").c_str(), &found));
    if (!find) {
        return GetLastError();
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            if (const DWORD error = CopyTree(from + "\\" + name, to + "\\" + name)) {
                return error;
            }
        }
    } while (FindNextFileA(find.get(), &found));
    return ERROR_SUCCESS;
}

} // namespace

PathState StateOf(const std::string& path) {
    PathState state;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        // Only these two errors prove that nothing is there. Any other, such as access denied,
        // gives Unreadable, so that an item rtm may not look at is not taken for a missing one.
        state.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                         ? PathState::Kind::Absent
                         : PathState::Kind::Unreadable;
        return state;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        state.kind = PathState::Kind::Folder;
        if (!ListFolder(path, "", state.entries)) {
            state.kind = PathState::Kind::Unreadable;
            state.entries.clear();
        }
        // The order in which a search returns names depends on the file system, so the entries are
        // sorted to let two listings of the same contents compare equal.
        std::sort(state.entries.begin(), state.entries.end());
        return state;
    }
    const std::optional<std::string> sha = FileSha256Hex(path);
    if (!sha) {
        state.kind = PathState::Kind::Unreadable;
        return state;
    }
    state.kind = PathState::Kind::File;
    state.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    state.sha256 = *sha;
    return state;
}

std::string Describe(const PathState& state) {
    switch (state.kind) {
    case PathState::Kind::Absent:
        return "absent";
    case PathState::Kind::File:
        return "a file of " + std::to_string(state.size) + " bytes (SHA-256 " +
               state.sha256.substr(0, 16) + "...)";
    case PathState::Kind::Folder:
        return "a folder holding " + std::to_string(state.entries.size()) + " entries";
    case PathState::Kind::Unreadable:
        return "something rtm cannot read";
    }
    return std::string();
}

const char* KindName(PathState::Kind kind) {
    switch (kind) {
    case PathState::Kind::Absent:
        return "absent";
    case PathState::Kind::File:
        return "file";
    case PathState::Kind::Folder:
        return "folder";
    case PathState::Kind::Unreadable:
        return "unreadable";
    }
    return "unreadable";
}

// Searches through KindName, so the spelling of each kind is kept in one place and what is written
// can be read back. An unknown name gives nullopt.
std::optional<PathState::Kind> KindNamed(const std::string& name) {
    for (const PathState::Kind kind : {PathState::Kind::Absent, PathState::Kind::File,
                                       PathState::Kind::Folder, PathState::Kind::Unreadable}) {
        if (name == KindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Three outcomes: present with its data; not present with `error` zero, when the key or the value
// does not exist; and not present with `error` set, when it could not be read. Callers must look
// at `error` before they treat a value as absent.
ValueState ValueOf(bool view32, const std::string& key, const std::string& name, DWORD& error) {
    ValueState state;
    error = ERROR_SUCCESS;
    unique_hkey opened;
    const LSTATUS open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0,
                                       KEY_QUERY_VALUE | ViewFlag(view32), opened.put());
    if (open == ERROR_FILE_NOT_FOUND) {
        return state;
    }
    if (open != ERROR_SUCCESS) {
        error = static_cast<DWORD>(open);
        return state;
    }
    const std::wstring value = Wide(name);
    DWORD size = 0;
    DWORD type = REG_NONE;
    LSTATUS query = RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type, nullptr, &size);
    // The value can grow between asking for its size and reading it. ERROR_MORE_DATA then leaves
    // the new size in `size`, and the next round tries again with a buffer that large.
    while (query == ERROR_SUCCESS || query == ERROR_MORE_DATA) {
        std::string data(size, '\0');
        query = RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &size);
        if (query == ERROR_SUCCESS) {
            // Cuts the buffer to what was read, in case the value shrank meanwhile. The bytes stay
            // as the registry holds them, terminator included, so that RestoreValue can write the
            // same ones.
            data.resize(size);
            state.present = true;
            state.type = type;
            state.data = std::move(data);
            return state;
        }
    }
    if (query != ERROR_FILE_NOT_FOUND) {
        error = static_cast<DWORD>(query);
    }
    return state;
}

std::string Describe(const ValueState& state) {
    if (!state.present) {
        return "absent";
    }
    std::string text =
        "type " + std::to_string(state.type) + ", " + std::to_string(state.data.size()) + " bytes";
    if (state.type == REG_SZ || state.type == REG_EXPAND_SZ) {
        // The data is UTF-16 in a byte string, so two bytes make one character and an odd last
        // byte is dropped. "1.0" stored with its terminator is 8 bytes, or 4 characters; the loop
        // below removes the null, and the result reads: type 1, 8 bytes "1.0".
        std::wstring wide(state.data.size() / 2, L'\0');
        std::copy_n(state.data.data(), wide.size() * 2, reinterpret_cast<char*>(wide.data()));
        while (!wide.empty() && wide.back() == L'\0') {
            wide.pop_back();
        }
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                              nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                            bytes, nullptr, nullptr);
        text += " \"" + narrow + "\"";
    } else {
        text += " " + HexOf(state.data);
    }
    return text;
}

DWORD RestoreValue(bool view32, const std::string& key, const std::string& name,
                   const ValueState& state) {
    unique_hkey opened;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0,
                                   KEY_SET_VALUE | ViewFlag(view32), opened.put());
    // The key is opened first and not created at once, because restoring an absent value under an
    // absent key must not leave a new key behind.
    if (status == ERROR_FILE_NOT_FOUND && !state.present) {
        return ERROR_SUCCESS;
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE | ViewFlag(view32), nullptr, opened.put(), nullptr);
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    if (!state.present) {
        status = RegDeleteValueW(opened.get(), Wide(name).c_str());
        // A value that is already gone is what was wanted, so it counts as success.
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
    }
    // The wide call stores string data as given, matching the wide read in ValueOf; the ANSI call
    // would take the bytes for code page text and convert them.
    return static_cast<DWORD>(RegSetValueExW(opened.get(), Wide(name).c_str(), 0, state.type,
                                             reinterpret_cast<const BYTE*>(state.data.data()),
                                             static_cast<DWORD>(state.data.size())));
}

// Creates the key, with any missing parents, when it is not there. The ANSI call converts the
// text, so "1.0" is passed as 4 bytes with its terminator and ends up as 8 bytes of UTF-16, which
// is what ValueOf reads back.
DWORD SetTextValue(bool view32, const std::string& key, const std::string& name, DWORD type,
                   const std::string& text) {
    unique_hkey opened;
    const LSTATUS status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | ViewFlag(view32), nullptr, opened.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    return static_cast<DWORD>(RegSetValueExA(opened.get(), name.c_str(), 0, type,
                                             reinterpret_cast<const BYTE*>(text.c_str()),
                                             static_cast<DWORD>(text.size() + 1)));
}

bool KeyExists(bool view32, const std::string& key) {
    unique_hkey opened;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view32),
                         opened.put()) == ERROR_SUCCESS;
}

// Walks from the key up to the first one that opens, putting each at the front. With only
// SOFTWARE\A present, SOFTWARE\A\B\C gives SOFTWARE\A\B, then SOFTWARE\A\B\C.
std::vector<std::string> MissingKeys(bool view32, const std::string& key) {
    std::vector<std::string> missing;
    for (std::string at = key; !at.empty() && !KeyExists(view32, at);) {
        missing.insert(missing.begin(), at);
        const std::size_t slash = at.find_last_of('\\');
        at = slash == std::string::npos ? std::string() : at.substr(0, slash);
    }
    return missing;
}

DWORD RemoveCreatedKey(bool view32, const std::string& key) {
    unique_hkey opened;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0,
                                   KEY_QUERY_VALUE | ViewFlag(view32), opened.put());
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyA(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    // Something has been put into the key since it was created, so it stays. The values must be
    // counted here, because RegDeleteKeyExA refuses a key with subkeys but would delete one with
    // values.
    if (subkeys != 0 || values != 0) {
        return ERROR_DIR_NOT_EMPTY;
    }
    // Closed before the deletion, as a deleted key does not go away until its last handle is
    // closed.
    opened.reset();
    return static_cast<DWORD>(
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), ViewFlag(view32), 0));
}

// Climbs from the folder to the first path that exists and lists the missing ones parent before
// child, the order CreateFolder needs, as it makes one level at a time.
std::vector<std::string> MissingFolders(const std::string& folder) {
    std::vector<std::string> missing;
    for (std::string at = folder;
         !at.empty() && GetFileAttributesA(at.c_str()) == INVALID_FILE_ATTRIBUTES;
         at = Parent(at)) {
        missing.insert(missing.begin(), at);
    }
    return missing;
}

DWORD CreateFolder(const std::string& folder) {
    return Status(CreateDirectoryA(folder.c_str(), nullptr));
}

DWORD RemoveCreatedFolder(const std::string& folder) {
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return ERROR_SUCCESS;
    }
    // RemoveDirectoryA refuses a folder that is not empty, so files put there later are kept and
    // the error is returned.
    return Status(RemoveDirectoryA(folder.c_str()));
}

DWORD MoveItem(const std::string& from, const std::string& to) {
    // The flags leave out MOVEFILE_COPY_ALLOWED, so a move to another volume fails with
    // ERROR_NOT_SAME_DEVICE and goes through the copy below, which is compared before the original
    // is removed.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SAME_DEVICE) {
        return error;
    }
    const PathState original = StateOf(from);
    if (const DWORD copied = CopyTree(from, to)) {
        RemoveTreeAt(to);
        return copied;
    }
    // Entries are listed relative to their own folder, so a complete copy has an equal state
    // although its path differs. Names, sizes and hashes are compared, not times or attributes.
    if (StateOf(to) != original) {
        RemoveTreeAt(to);
        return ERROR_CRC; // the copy does not hold the original's bytes
    }
    // The original goes last. If its removal fails, that error is returned and the copy stays at
    // `to`.
    return RemoveTreeAt(from);
}

// An empty file gives an empty string, not nullopt. The share mode admits other readers only, so
// the open fails while another process has the file open for writing.
std::optional<std::string> ReadBytes(const std::string& path, DWORD& error) {
    const unique_hfile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 14];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) {
            error = GetLastError();
            return std::nullopt;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    error = ERROR_SUCCESS;
    return bytes;
}

// CREATE_NEW makes this fail when the path exists. Success is returned only after the flush, so
// ReplaceBytes never swaps in a file whose bytes have not been sent to the disk.
DWORD WriteNewFile(const std::string& path, const std::string& bytes) {
    const unique_hfile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return GetLastError();
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        const DWORD error = GetLastError();
        // A short write may set no error code; returning zero would then pass for success, so it
        // is reported as a full disk.
        return error == ERROR_SUCCESS ? ERROR_DISK_FULL : error;
    }
    return Status(FlushFileBuffers(file.get()));
}

DWORD ReplaceBytes(const std::string& path, const std::string& bytes) {
    // Kept beside the target so that both are on one volume, which the swap needs. For app.ini and
    // process 4120 the name is app.ini.rtm-fix-4120.
    const std::string temporary = path + ".rtm-fix-" + std::to_string(GetCurrentProcessId());
    if (const DWORD error = WriteNewFile(temporary, bytes)) {
        DeleteFileA(temporary.c_str());
        return error;
    }
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const BOOL replaced =
        exists ? ReplaceFileA(path.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr)
               : MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    // Read before the clean-up, since DeleteFileA can change the last error.
    const DWORD error = Status(replaced);
    if (error != ERROR_SUCCESS) {
        DeleteFileA(temporary.c_str());
    }
    return error;
}
