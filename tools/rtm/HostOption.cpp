// Resolving --host: the path made absolute, the file checked to be a 64-bit Windows
// executable by its headers, and its image mapped as data-only code so that its exported
// version can be read without running anything of it.
#include "HostOption.h"

#include "CommandLine.h"
#include "SystemText.h"

#include "ProcessModules.h"
#include "RuntimeManager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kEngineNames[][11] = {"zbrt.dll", "zbffrt.dll"};

// Reads `size` bytes at `offset`; false when the file is shorter or cannot be read.
bool ReadAt(HANDLE file, LONG offset, void* data, DWORD size) {
    DWORD read = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, data, size, &read, nullptr) && read == size;
}

// The headers say: a PE image for x86-64 that is an executable, not a DLL.
bool Is64BitExecutable(const std::string& path) {
    const unique_hfile file(CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!file || !ReadAt(file.get(), 0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        dos.e_lfanew <= 0 || !ReadAt(file.get(), dos.e_lfanew, &signature, sizeof(signature)) ||
        signature != IMAGE_NT_SIGNATURE ||
        !ReadAt(file.get(), dos.e_lfanew + static_cast<LONG>(sizeof(signature)), &header,
                sizeof(header))) {
        return false;
    }
    return header.Machine == IMAGE_FILE_MACHINE_AMD64 &&
           (header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0 &&
           (header.Characteristics & IMAGE_FILE_DLL) == 0;
}

bool PathNamesEngine(const std::string& path) {
    for (const char* name : kEngineNames) {
        if (path.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void Refuse(std::string_view subcommand, const std::string& path, const char* why, int& status) {
    std::fprintf(stderr, "rtm %.*s: --host %s %s\n", static_cast<int>(subcommand.size()),
                 subcommand.data(), path.c_str(), why);
    status = 2;
}

// Mapped without running its entry point or loading its imports, as rtm version reads a DLL.
// The library's switch is told to every module whose path names an engine; such an image,
// whose imports are not bound, must not be in the process then.
void MapImage(HostTarget& host) {
    if (PathNamesEngine(host.path)) {
        host.imageNote = "its path names an engine DLL, so its image is not mapped into rtm and "
                         "it is not checked for being an engine itself";
        return;
    }
    host.image.reset(LoadLibraryExA(host.path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!host.image) {
        host.imageNote = "its image could not be mapped (error " + ErrorText(GetLastError()) +
                         "), so it is not checked for being an engine itself";
        return;
    }
    const char* version = EngineVersionOf(host.image.get());
    host.engineVersion = version != nullptr ? version : "";
}

} // namespace

std::optional<HostTarget> ResolveHost(std::string_view subcommand, const char* argument,
                                      int& status) {
    HostTarget host;
    host.path = FullPath(argument);
    const DWORD attributes = GetFileAttributesA(host.path.c_str());
    if (host.path.size() >= MAX_PATH) {
        Refuse(subcommand, host.path, "is longer than 259 characters", status);
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
        Refuse(subcommand, host.path, "does not exist", status);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Refuse(subcommand, host.path, "is a folder, not an executable", status);
    } else if (!Is64BitExecutable(host.path)) {
        Refuse(subcommand, host.path, "is not a 64-bit Windows executable", status);
    } else {
        MapImage(host);
        return host;
    }
    return std::nullopt;
}
