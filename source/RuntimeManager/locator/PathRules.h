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

// True when Windows would not open `name` (a version or a DLL name) as written: it is empty,
// ".", or ends in a dot or a space, which the system drops when it opens a path. Such a name
// would lead to another folder or file than the one it spells, so it names no engine.
bool NamesNoFileOfItsOwn(std::string_view name) noexcept;

// True when `name` (a version or a DLL name) can be one part of a path: it holds no path
// separator, no drive colon, is not the parent-folder component "..", and names a file of its
// own (NamesNoFileOfItsOwn is false).
bool IsSinglePathComponent(std::string_view name) noexcept;

// How the locator takes a "DLLPath" value.
enum class DllPathForm {
    Full,          // X:\..., \\server\share\..., or a bare drive X: (whose candidate is full)
    Relative,      // engines, .\engines: from the folder of the INI file that holds it
    RootRelative,  // \engines: from the root of the drive (or share) of that INI file
    WorkingFolder, // X:engines and the like: it depends on a drive's working folder; skipped,
                   // unless DriveRelativeFolder gives it a folder of the INI file's own drive
};
DllPathForm DllPathFormOf(std::string_view value) noexcept;

// Names the system takes as one: the same length, ASCII letters compared in any case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;

// The root of a fully qualified path: "X:" of X:\..., "\\server\share" of a UNC path with a
// share and something below it (and "\\?\UNC\server\share" of that form); empty otherwise.
std::string_view RootOf(std::string_view path) noexcept;

// The drive letter of a path on a drive: X of X:\... and of \\?\X:\... (or \\.\X:\...); '\0'
// for a share or any other path.
char DriveLetterOf(std::string_view path) noexcept;

// For a "DLLPath" value X:folder (a drive, then no separator) read from the INI file `iniPath`:
// the folder part, when that file is on drive X (letters compared without regard to case). The
// host that wrote it ran in its own folder, so the value is taken from the INI file's folder as a
// relative one is. Empty for another drive, a share, or a value of another form: it is skipped.
std::string_view DriveRelativeFolder(std::string_view value, std::string_view iniPath) noexcept;

// True when the text names a variable whose name begins with '=' (%=C:% and the like). Such
// variables hold each drive's working folder (command shells set them and children inherit
// them), so an expansion of this text depends on the process's working folder. Variables are
// read in pairs of '%' from the left, as the expansion reads them: the '=' after the closing '%'
// of %ProgramFiles%=x% begins no name.
bool NamesWorkingFolderVariable(std::string_view text) noexcept;

// The folder part of a path, without its last separator; empty when there is none.
std::string_view FolderOf(std::string_view path) noexcept;

// The INI file beside an executable: its path with ".ini" in place of the last extension of the
// file name (C:\app\host.setup.exe gives C:\app\host.setup.ini; a name without one gets ".ini"
// appended). Empty when the executable's path is not fully qualified, so a relative INI file is
// never derived from it.
std::string IniPathBesideExecutable(std::string_view executablePath) noexcept;
