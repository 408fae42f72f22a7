// The process-wide backward-compatibility switch, its forwarding to engines, and its INI setting.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// On from the moment the library is loaded: static data, not computed at start-up. Atomic, as
// the host's threads read and set it at any time.
extern std::atomic<bool> gBackwardCompatibleLoadEnabled;
// Becomes true at the end of the first SetBackwardCompatibleLoadEnabled and stays true.
extern std::atomic<bool> gBackwardCompatibleSettingInitialized;

// Tells one module the current switch (0 or 1) through its EnableBackwardCompatibleLoad.
void ForwardSwitchToModule(HMODULE module) noexcept;
// Whether the switch, when set, is told to a module of this path: one whose path holds an
// engine's name.
bool PathNamesEngine(const char* path) noexcept;

// Where the setting lives in an INI file.
inline constexpr char kSettingSection[] = "ZBBackwardCompatibility";
inline constexpr char kSettingKey[] = "AllowLoadingBinariesInLatestCompatibleZB";

// Values of the setting that switch it off, compared after ASCII lower-casing.
inline constexpr std::string_view FalseSettingWords[] = {"f", "false", "no", "n", "0"};

// What a reading of the setting found: the INI file read, the reader's result, the raw value
// (empty: none) and its verdict.
// `read` stays false when no reading was made for the caller (the switch was set already, or
// another thread made the reading).
struct SettingSource {
    bool read = false;
    std::string file;
    int32_t result = 0; // the INI reader's result: 0 when the whole file was read
    std::string value;
    bool off = false; // the value is one of FalseSettingWords
};

// Reads the switch from the host executable's INI file; the loaders call it while the switch
// has not been set yet. The reading runs once per process: a thread that comes while another
// reads the file waits for the reading, which calls no engine's or host's function. The engines
// and the host executable are told the switch after it, by the thread that read it, with nothing
// held: one of them may call a loader, on its own thread or on another one, which goes on with
// the switch as it stands; so does a loader that a host's vectored handler calls on the reading
// thread while the reading runs (for an exception raised inside it). A host's own setting, even one
// made during the reading, is never overridden by it. `executablePath` null: the running process's
// executable. `source`, when given, receives what this call read.
void EnsureBackwardCompatibleSetting(const char* executablePath = nullptr,
                                     SettingSource* source = nullptr) noexcept;
// The reading that EnsureBackwardCompatibleSetting makes, without setting the switch: the
// executable's INI file, what its reader found there, and the verdict. For diagnostics, which
// predict a host's first call without touching the process's switch.
SettingSource ReadHostSetting(const char* executablePath) noexcept;

// The verdict on a raw value: false for one of FalseSettingWords in any ASCII letter case, true
// for anything else, the empty value included.
bool SettingValueIsOn(std::string_view value) noexcept;

// False when the INI file's setting says no; true otherwise, also when nothing can be read.
bool ReadBackwardCompatibleSetting(const char* configPath) noexcept;

// A copy of the key's value, or an empty string when the file, section or key is missing.
std::string ReadIniString(const char* configPath, const char* sectionName,
                          const char* keyName) noexcept;

// ReadIniString with the INI reader's result: 0 when the whole file was read (the value is then
// empty only for a missing section or key), else the reader's negative code and no value.
struct IniReading {
    int32_t result = 0;
    std::string value;
};
IniReading ReadIniValue(const char* configPath, const char* sectionName,
                        const char* keyName) noexcept;

// The host executable's path with ".ini" in place of its last extension. `executablePath` null:
// the running process's executable.
std::string GetHostIniPath(const char* executablePath = nullptr) noexcept;
