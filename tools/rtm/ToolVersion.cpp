// rtm --version: the file versions of rtm.exe and of the RuntimeManager.dll beside it, read from
// their version resources, so a DLL that cannot load (or must not be run) still answers.
#include "ToolVersion.h"

#include "SystemText.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr char kDllName[] = "RuntimeManager.dll";

// Prints "NAME VERSION (PATH)", or why there is no version; true when there is one.
bool PrintFileVersion(const char* name, const std::string& path) {
    const std::string version = FileVersion(path);
    if (!version.empty()) {
        std::printf("%s %s (%s)\n", name, version.c_str(), path.c_str());
        return true;
    }
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("%s: not found at %s\n", name, path.c_str());
    } else {
        std::printf("%s: no version resource in %s\n", name, path.c_str());
    }
    return false;
}

} // namespace

std::string FileVersion(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        return std::string();
    }
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return std::string();
    }
    // Each 32-bit half holds two 16-bit numbers, the more significant first.
    const DWORD ms = info->dwFileVersionMS;
    const DWORD ls = info->dwFileVersionLS;
    char text[64] = "";
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned{ms >> 16}, unsigned{ms & 0xFFFFu},
                  unsigned{ls >> 16}, unsigned{ls & 0xFFFFu});
    return text;
}

int PrintToolVersions() {
    const bool tool = PrintFileVersion("rtm.exe", ModulePath(GetModuleHandleA(nullptr)));
    const bool dll = PrintFileVersion(kDllName, ExecutableFolder() + "\\" + kDllName);
    return tool && dll ? 0 : 1;
}
