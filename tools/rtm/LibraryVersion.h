// rtm load answers with RuntimeManager.dll beside rtm.exe, rtm explain with the library code
// built into rtm: when the two are not the same build, the user is told.
#pragma once

#include <optional>
#include <string>

// The file version of a file's version resource, as "1.2.3.4"; nullopt when it carries none.
std::optional<std::string> FileVersionOf(const std::string& path);

// A one-line note when the DLL at `libraryPath` is another build than rtm.exe (another file
// version, or none); nullopt when they match.
std::optional<std::string> LibraryMismatchNote(const std::string& libraryPath);
