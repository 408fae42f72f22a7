// rtm --version: the file versions of rtm.exe and of the RuntimeManager.dll beside it, read from
// their version resources, so a DLL that cannot load (or must not be run) still answers.
#include "output/ToolVersion.h"
#include "output/JsonAnswer.h"

#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

constexpr char kDllName[] = "RuntimeManager.dll";

struct NamedFile {
    const char* name;
    std::string path;
    std::string version; // empty when there is none
    bool exists;
};

NamedFile Described(const char* name, const std::string& path) {
    return {name, path, FileVersion(path),
            GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES};
}

// Prints "NAME VERSION (PATH)", or why there is no version.
void PrintFileVersion(const NamedFile& file) {
    const std::string path = Escaped(file.path);
    if (!file.version.empty()) {
        std::printf("%s %s (%s)\n", file.name, file.version.c_str(), path.c_str());
    } else if (!file.exists) {
        std::printf("%s: not found at %s\n", file.name, path.c_str());
    } else {
        std::printf("%s: no version resource in %s\n", file.name, path.c_str());
    }
}

void WriteFileVersion(JsonWriter& json, const char* key, const NamedFile& file) {
    json.key(key).beginObject();
    json.key("name").string(file.name);
    json.key("path").string(file.path);
    json.key("exists").boolean(file.exists);
    json.key("version").stringOrNull(file.version.empty() ? nullptr : file.version.c_str());
    json.endObject();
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

const std::string& RtmVersion() {
    static const std::string version = FileVersion(ModulePath(GetModuleHandleA(nullptr)));
    return version;
}

int PrintToolVersions(bool json) {
    const NamedFile files[] = {
        Described("rtm.exe", ModulePath(GetModuleHandleA(nullptr))),
        Described(kDllName, ExecutableFolder() + "\\" + kDllName),
    };
    if (json) {
        JsonWriter writer;
        WriteDocumentHead(writer.beginObject(), "--version", RtmVersion());
        WriteFileVersion(writer, "rtm", files[0]);
        WriteFileVersion(writer, "dll", files[1]);
        PrintJsonDocument(writer.endObject().text());
    } else {
        for (const NamedFile& file : files) {
            PrintFileVersion(file);
        }
    }
    return !files[0].version.empty() && !files[1].version.empty() ? 0 : 1;
}
