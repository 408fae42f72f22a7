// The two file versions come from the version resources, read as data.
#include "output/LibraryVersion.h"

#include "output/SystemText.h"
#include "output/ToolVersion.h"

#include <windows.h>

std::optional<std::string> LibraryMismatchNote(const std::string& libraryPath) {
    const std::string own = FileVersion(ModulePath(GetModuleHandleA(nullptr)));
    const std::string library = FileVersion(libraryPath);
    if (own == library) {
        return std::nullopt;
    }
    auto shown = [](const std::string& version) { return version.empty() ? "(none)" : version; };
    return libraryPath + " is file version " + shown(library) + " but rtm.exe is " + shown(own) +
           ": rtm load answers with that DLL, rtm explain with the library code built into rtm, "
           "so the two may differ";
}
