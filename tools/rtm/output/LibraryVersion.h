// rtm load answers with RuntimeManager.dll beside rtm.exe, rtm explain with the library code
// built into rtm: when the two are not the same build, the user is told.
#pragma once

#include <optional>
#include <string>

// A one-line note when the DLL at `libraryPath` is another build than rtm.exe (another file
// version, or none); nullopt when they match.
std::optional<std::string> LibraryMismatchNote(const std::string& libraryPath);
