// The process-wide backward-compatibility switch, its forwarding to engines, and its INI setting.
#pragma once

#include <windows.h>

// On from the moment the library is loaded: static data, not computed at start-up.
extern bool gBackwardCompatibleLoadEnabled;
// Becomes true at the end of the first SetBackwardCompatibleLoadEnabled and stays true.
extern bool gBackwardCompatibleSettingInitialized;

// Tells one module the current switch (0 or 1) through its EnableBackwardCompatibleLoad.
void ForwardSwitchToModule(HMODULE module) noexcept;
