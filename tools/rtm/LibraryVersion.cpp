// File versions read through the system's version API, which reads the resource as data.
#include "LibraryVersion.h"

#include "SystemText.h"

#include <windows.h>

#include <vector>

std::optional<std::string> FileVersionOf(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

std::optional<std::string> LibraryMismatchNote(const std::string& libraryPath) {
    const std::string rtm = ModulePath(GetModuleHandleA(nullptr));
    const std::optional<std::string> own = FileVersionOf(rtm);
    const std::optional<std::string> library = FileVersionOf(libraryPath);
    if (own == library) {
        return std::nullopt;
    }
    return libraryPath + " is file version " + library.value_or("(none)") + " but rtm.exe is " +
           own.value_or("(none)") +
           ": rtm load answers with that DLL, rtm explain with the library code built into rtm, "
           "so the two may differ";
}
