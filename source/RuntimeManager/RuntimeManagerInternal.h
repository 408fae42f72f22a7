// Process-wide state of the library and the engine matching shared by both loaders.
#pragma once

#include <windows.h>

// The library's own path, recorded at process attach, and the reference it holds on itself.
extern char gOwnModulePath[MAX_PATH];
extern HMODULE gOwnModuleHandle;
// False when the own path did not fit gOwnModulePath: the cut text must never be loaded.
extern bool gOwnModulePathComplete;
