// The items read off the check's caches (what its views asked the machine) and the few inputs
// outside them.
#include "fix/PlanFingerprint.h"

#include "fix/Sha256.h"
#include "output/ToolVersion.h"

#include "UniqueHandle.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr char kKnownDlls[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// A path as a plan compares it: absent, a folder, or a file's size and last write time.
std::string PathItem(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "absent"
                   : "unreadable (error " + std::to_string(error) + ")";
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "folder";
    }
    SYSTEMTIME written;
    FileTimeToSystemTime(&data.ftLastWriteTime, &written);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", written.wYear,
                  written.wMonth, written.wDay, written.wHour, written.wMinute, written.wSecond,
                  written.wMilliseconds);
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return "file of " + std::to_string(size) + " bytes written " + stamp;
}

// An INI file, which rtm reads whole: its bytes' digest.
std::string IniItem(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return "absent";
    }
    const std::optional<std::string> sha = FileSha256Hex(path);
    return sha ? "bytes with SHA-256 " + *sha : "unreadable";
}

std::string Environment(const char* name) {
    char value[32768];
    const DWORD size = GetEnvironmentVariableA(name, value, sizeof(value));
    return size == 0 || size >= sizeof(value) ? "unset" : std::string(value, size);
}

void AddKnownDlls(Fingerprint& items) {
    unique_hkey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKnownDlls, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS) {
        items["knowndlls"] = "unreadable";
        return;
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name);
        BYTE data[1024];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        items["knowndlls " + Lower(name)] =
            std::string(reinterpret_cast<const char*>(data), dataSize > 0 ? dataSize - 1 : 0);
    }
}

void AddCache(const PredictionCache& cache, Fingerprint& items) {
    for (const auto& [path, attributes] : cache.attributes) {
        (void)attributes; // the path's state now is taken, with its size and time
        items["path " + Lower(path)] = PathItem(path);
    }
    for (const auto& [path, facts] : cache.engines) {
        (void)facts;
        items["path " + Lower(path)] = PathItem(path);
    }
    for (const auto& [name, answer] : cache.registry) {
        std::string key = name;
        for (char& c : key) {
            c = c == '\n' ? '|' : c;
        }
        items["registry " + key] =
            answer.read.keyOpened ? std::to_string(answer.read.status) + " type " +
                                        std::to_string(answer.read.type) + " " + HexOf(answer.bytes)
                                  : "no key";
    }
    for (const auto& [name, exists] : cache.keys) {
        items["key " + Lower(name)] = exists ? "exists" : "absent";
    }
    for (const auto& [name, value] : cache.values) {
        items["value " + Lower(name)] =
            value ? "type " + std::to_string(value->type) + " " + HexOf(value->bytes) : "absent";
    }
    for (const auto& [name, value] : cache.profile) {
        std::string key = name;
        for (char& c : key) {
            c = c == '\n' ? '|' : c;
        }
        items["ini-value " + Lower(key)] = value;
    }
}

} // namespace

Fingerprint FingerprintOf(const CheckCaches& caches, const std::vector<CheckedHost>& hosts,
                          const CheckOptions& options) {
    Fingerprint items;
    items["rtm version"] = RtmVersion();
    items["rtm schema"] = std::to_string(kJsonSchema);
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof(computer);
    items["computer"] = GetComputerNameA(computer, &size) ? computer : "unknown";
    char folder[MAX_PATH] = "";
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    items["working folder"] = length > 0 && length < sizeof(folder) ? folder : "unknown";
    items["env ProgramFiles"] = Environment("ProgramFiles");
    items["env PATH"] = Environment("PATH");
    items["option ff"] = options.ffOnly ? "yes" : "no";
    items["option switch"] =
        options.switchOverride ? (*options.switchOverride ? "on" : "off") : "as the setting says";
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        char index[16];
        std::snprintf(index, sizeof(index), "%03zu", i);
        items[std::string("host ") + index] = hosts[i].executable;
        items["path " + Lower(hosts[i].executable)] = PathItem(hosts[i].executable);
        items["ini " + Lower(hosts[i].settingIni)] = IniItem(hosts[i].settingIni);
        items["ini " + Lower(hosts[i].dllPathIni)] = IniItem(hosts[i].dllPathIni);
    }
    AddKnownDlls(items);
    AddCache(*caches.installation, items);
    for (const auto& [key, cache] : caches.amended) {
        (void)key;
        AddCache(*cache, items);
    }
    return items;
}

std::string FingerprintDigest(const Fingerprint& fingerprint) {
    std::string text;
    for (const auto& [name, value] : fingerprint) {
        text += std::to_string(name.size());
        text += ':';
        text += name;
        text += std::to_string(value.size());
        text += ':';
        text += value;
    }
    return Sha256Hex(text).value_or(std::string());
}

void WriteFingerprint(JsonWriter& json, const Fingerprint& fingerprint) {
    json.beginObject();
    json.key("sha256").string(FingerprintDigest(fingerprint));
    json.key("items").beginObject();
    for (const auto& [name, value] : fingerprint) {
        json.key(name).string(value);
    }
    json.endObject();
    json.endObject();
}

std::optional<Fingerprint> ReadFingerprint(const JsonNode& node) {
    if (node.type() != JsonNode::Type::Object || node["items"].type() != JsonNode::Type::Object) {
        return std::nullopt;
    }
    Fingerprint items;
    for (const auto& [name, value] : node["items"].members()) {
        items[name] = value.string();
    }
    if (FingerprintDigest(items) != node["sha256"].string()) {
        return std::nullopt; // edited by hand or cut short: not the check's
    }
    return items;
}

namespace {

// "NAME: WORDS VALUE CLOSE", one item's difference.
std::string Difference(const std::string& name, const char* words, const std::string& value,
                       const char* close) {
    std::string text = name;
    text += ": ";
    text += words;
    text += value;
    text += close;
    return text;
}

} // namespace

std::vector<std::string> FingerprintDifferences(const Fingerprint& plan, const Fingerprint& now) {
    std::vector<std::string> differences;
    for (const auto& [name, value] : plan) {
        const auto found = now.find(name);
        if (found == now.end()) {
            differences.push_back(
                Difference(name, "the check no longer reads it (it was ", value, ")"));
        } else if (found->second != value) {
            differences.push_back(Difference(name, "was ", value, ", now ") + found->second);
        }
    }
    for (const auto& [name, value] : now) {
        if (plan.count(name) == 0) {
            differences.push_back(Difference(name, "the check now reads it (", value, ")"));
        }
    }
    return differences;
}
