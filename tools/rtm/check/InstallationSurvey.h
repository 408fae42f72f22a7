// Every copy of an engine DLL that the library's disk search can reach, per version: the walk
// goes on past the first file found, and each file found is read as data for its version.
#pragma once

#include "pe/EngineFile.h"

#include "locator/RuntimeLocator.h"

#include <optional>
#include <string>
#include <vector>

struct PlaceCopy {
    LocatorPlace place = LocatorPlace::HostIni;
    std::string name; // the locator's name of the place, such as "registry-path"
    int number = 0;   // in the search order of the README
    LocatorSkip skip = LocatorSkip::None;
    std::optional<std::string> candidate;
    std::optional<std::string> lookedAt; // what the place reads, in words
    std::optional<std::string> source;   // the INI file or registry key it read, if any
    std::optional<std::string> value;    // the text it read there, as found
    DWORD valueType = REG_NONE;          // registry places: the type of `value`
    // The folder the walk joined the DLL name to, when it built a whole candidate.
    std::optional<std::string> folder;
    DWORD attributes = INVALID_FILE_ATTRIBUTES; // the existence test's answer
    bool exists = false;
    bool chosen = false;   // the first file found: the one the library takes
    EngineFileFacts facts; // when exists

    // The file exists but is no engine of `version`: another version, or no engine at all.
    bool mismatches(const std::string& version) const;
    // The existence test met a folder of the DLL's name.
    bool isFolder() const;
};

// One place as the locator's walk reports it, without the file's facts or the choice, which
// the survey adds. Throws std::bad_alloc.
PlaceCopy PlaceCopyOf(const LocatorStep& step);

struct VersionSurvey {
    std::string version;
    std::vector<PlaceCopy> places; // in the order of the search
    bool incomplete = false;       // memory ran out while recording

    // The copy the library takes, or null when no place holds a file.
    const PlaceCopy* chosen() const;
};

// `hostExecutable` is the host whose folder and INI file the first two places use; null for
// rtm.exe itself. `view`: the installation as the walk and the file reads see it (null: the
// machine itself).
class InstallationView;
VersionSurvey SurveyVersion(const char* dllName, const char* version, bool useFF,
                            const char* hostExecutable = nullptr, InstallationView* view = nullptr);

// One survey per version the library knows, oldest first.
std::vector<VersionSurvey> SurveyKnownVersions(const char* dllName, bool useFF,
                                               const char* hostExecutable = nullptr,
                                               InstallationView* view = nullptr);

// Versions for a sentence: "17.0, 18.0, 19.0".
std::string JoinedVersions(const std::vector<std::string>& versions);
