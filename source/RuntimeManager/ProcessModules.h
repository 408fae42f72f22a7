// Windows helpers shared by the switch and the loaders: the module list, module paths and the
// engine contract (the exported gZBRTVersion variable and EnableBackwardCompatibleLoad).
#pragma once

#include <windows.h>

#include <cstddef>

class WalkSystem;

constexpr std::size_t kMaxProcessModules = 1024;
constexpr DWORD kModulePathSize = 1024;

// Fills `handles` with the process's modules in the system's order and returns how many were
// listed: at most kMaxProcessModules, 0 when the enumeration failed.
std::size_t EnumerateProcessModules(HMODULE (&handles)[kMaxProcessModules]) noexcept;

// Reads a module's full path. GetModuleFileNameA reports a path cut to the buffer by
// returning the buffer's size, so false means `path` holds no complete path. `system` given:
// the module is one it listed or loaded, and it names it.
bool ReadModulePath(HMODULE module, char* path, DWORD size, WalkSystem* system = nullptr) noexcept;

// Reads as much of a module's path as fits, always terminated. False when nothing could be read
// (a module that is gone): `path` is then empty, never the text of an earlier read.
bool ReadModulePathPrefix(HMODULE module, char* path, DWORD size,
                          WalkSystem* system = nullptr) noexcept;

// The version string an engine's gZBRTVersion holds, or null when the module exports no such
// variable or the variable holds a null pointer.
const char* EngineVersionOf(HMODULE module) noexcept;

// True when both are strings and equal byte for byte.
bool IsSameVersion(const char* engineVersion, const char* version) noexcept;

// True when the module exports gZBRTVersion holding exactly `version` (byte for byte).
bool IsEngineOfVersion(HMODULE module, const char* version) noexcept;

// Calls the module's EnableBackwardCompatibleLoad with `value` when it exports one.
void CallEnableBackwardCompatibleLoad(HMODULE module, int value) noexcept;
