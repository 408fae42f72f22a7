// What the Windows subcommands of rtm print about the system: the message for an error code,
// module paths, and the folder and exports of modules.
#pragma once

#include <windows.h>

#include <string>

// The system's message for a Win32 error code, on one line; empty when it has none. A message
// written for an insert (such as "%1 is not a valid Win32 application") gets `insert` in place
// of %1, or is cut before the insert when there is none: raw inserts are never shown.
std::string SystemMessage(DWORD code, const char* insert = nullptr);

// What a failed load's code means in a user's words: the library's LoadErrorWords (TraceFormat.h).

// "CODE (WORDS: MESSAGE)", "CODE (MESSAGE)", or just the code when there is nothing to say.
std::string ErrorText(DWORD code, const char* insert = nullptr);

// A module's full path; empty for null.
std::string ModulePath(HMODULE module);

// The folder that holds rtm.exe.
std::string ExecutableFolder();

// A path made absolute against the current folder, as the system would resolve it for a file.
std::string FullPath(const char* path);

// An exported function of `module`, or null.
template <typename Fn> Fn ExportedFunction(HMODULE module, const char* name) {
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
