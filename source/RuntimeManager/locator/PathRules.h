// What a path or a requested name must look like before the library builds a file name from it:
// only fully qualified paths are tested and loaded, so the process's working folder (which a
// document opened from a share or a shortcut's "start in" can set) never chooses an engine.
#pragma once

#include <string>
#include <string_view>

// `X:\...` (or `X:/...`) and `\\server\...`: paths whose meaning depends on neither the working
// folder nor the current drive.
bool IsFullyQualifiedPath(std::string_view path) noexcept;

// A path with neither a drive nor a leading separator, such as `engines` or `.\engines`. Paths
// like `C:engines` or `\engines` are neither this nor fully qualified: they depend on the current
// drive's working folder or on the current drive.
bool IsPlainRelativePath(std::string_view path) noexcept;

// True when `name` (a version or a DLL name) can be one part of a path: it holds no path
// separator, no drive colon, and is not the parent-folder component "..".
bool IsSinglePathComponent(std::string_view name) noexcept;

// The folder part of a path, without its last separator; empty when there is none.
std::string_view FolderOf(std::string_view path) noexcept;

// The INI file beside an executable: its path with ".ini" in place of the last extension of the
// file name (C:\app\host.setup.exe gives C:\app\host.setup.ini; a name without one gets ".ini"
// appended). Empty when the executable's path is not fully qualified, so a relative INI file is
// never derived from it.
std::string IniPathBesideExecutable(std::string_view executablePath) noexcept;
