// What rtm fix reads and changes on the machine, as it keeps and compares it: the state of a
// path (absent, a file with its size and SHA-256, or a folder with every entry's), a registry
// value's type and bytes in one view, and the moves, copies and writes that keep nothing half
// done.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PathState {
    enum class Kind { Absent, File, Folder, Unreadable };
    Kind kind = Kind::Absent;
    uint64_t size = 0;                // File
    std::string sha256;               // File
    std::vector<std::string> entries; // Folder: "d REL" or "f REL SIZE SHA256", sorted

    bool operator==(const PathState& other) const {
        return kind == other.kind && size == other.size && sha256 == other.sha256 &&
               entries == other.entries;
    }
    bool operator!=(const PathState& other) const { return !(*this == other); }
};

PathState StateOf(const std::string& path);
// "absent", "a file of 12 bytes (SHA-256 ab12...)", "a folder holding 3 entries".
std::string Describe(const PathState& state);
// "kind", "size", "sha256", "entries" as rtm fix's journal writes them, and back.
const char* KindName(PathState::Kind kind);
std::optional<PathState::Kind> KindNamed(const std::string& name);

struct ValueState {
    bool present = false;
    DWORD type = REG_NONE;
    std::string data; // the bytes as stored

    bool operator==(const ValueState& other) const {
        return present == other.present && (!present || (type == other.type && data == other.data));
    }
    bool operator!=(const ValueState& other) const { return !(*this == other); }
};

// HKLM\key, value `name`, in the 32-bit or 64-bit view; `error` set when it cannot be read.
ValueState ValueOf(bool view32, const std::string& key, const std::string& name, DWORD& error);
std::string Describe(const ValueState& state);
// Puts the value back exactly (bytes and type), or removes it when `state` is absent.
DWORD RestoreValue(bool view32, const std::string& key, const std::string& name,
                   const ValueState& state);
// Sets a text value as an administrator's reg add does (the text and its NUL), creating keys.
DWORD SetTextValue(bool view32, const std::string& key, const std::string& name, DWORD type,
                   const std::string& text);
// The keys from `key` up that do not exist yet, outermost first.
std::vector<std::string> MissingKeys(bool view32, const std::string& key);
// Removes a key the fix created, when it holds nothing; ERROR_DIR_NOT_EMPTY when it holds
// something now.
DWORD RemoveCreatedKey(bool view32, const std::string& key);
bool KeyExists(bool view32, const std::string& key);

// The folders from `folder` up that do not exist yet, outermost first.
std::vector<std::string> MissingFolders(const std::string& folder);
DWORD CreateFolder(const std::string& folder);
// Removes a folder the fix created, when it is empty.
DWORD RemoveCreatedFolder(const std::string& folder);

// Moves a file or a folder (with everything in it) to `to`, which must not exist. Across
// volumes: copied, the copy checked against the original, then the original removed.
DWORD MoveItem(const std::string& from, const std::string& to);
// The file's bytes; nullopt (and `error`) when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path, DWORD& error);
// Writes `bytes` to a new file and flushes it to the disk; fails when `path` exists.
DWORD WriteNewFile(const std::string& path, const std::string& bytes);
// Replaces the file's bytes (or makes the file) through a flushed file beside it, so that the
// file is never seen half written.
DWORD ReplaceBytes(const std::string& path, const std::string& bytes);
