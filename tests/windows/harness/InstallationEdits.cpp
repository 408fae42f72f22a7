// The prefix edited as rtm check's causes and fixes say: files, folders, registry values and
// INI lines, each by the plain system call an administrator's script would make.
#include "InstallationEdits.h"

#include "Scenario.h"

#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct RootName {
    const char* name;
    HKEY root;
};

const RootName kRoots[] = {{"HKLM", HKEY_LOCAL_MACHINE}, {"HKCU", HKEY_CURRENT_USER}};

HKEY RootOf(const std::string& name) {
    for (const RootName& root : kRoots) {
        if (name == root.name) {
            return root.root;
        }
    }
    ADD_FAILURE() << "unknown registry root " << name;
    return nullptr;
}

REGSAM ViewOf(const std::string& view) {
    if (view == "32") {
        return KEY_WOW64_32KEY;
    }
    EXPECT_EQ(view, "64") << "unknown registry view";
    return KEY_WOW64_64KEY;
}

DWORD TypeOf(const std::string& type) {
    if (type == "REG_EXPAND_SZ") {
        return REG_EXPAND_SZ;
    }
    EXPECT_EQ(type, "REG_SZ") << "unknown registry value type";
    return REG_SZ;
}

void DeleteRegistryValue(const JsonValue& where) {
    const HKEY root = RootOf(where["root"].string());
    unique_hkey key;
    ASSERT_EQ(RegOpenKeyExA(root, where["key"].string().c_str(), 0,
                            KEY_SET_VALUE | ViewOf(where["view"].string()), key.put()),
              ERROR_SUCCESS)
        << where["key"].string();
    EXPECT_EQ(RegDeleteValueA(key.get(), where["name"].string().c_str()), ERROR_SUCCESS)
        << where["key"].string() << " " << where["name"].string();
}

void SetRegistryValue(const JsonValue& action) {
    const HKEY root = RootOf(action["root"].string());
    unique_hkey key;
    ASSERT_EQ(RegCreateKeyExA(root, action["key"].string().c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | ViewOf(action["view"].string()), nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS)
        << action["key"].string();
    const std::string& data = action["data"].string();
    EXPECT_EQ(RegSetValueExA(
                  key.get(), action["name"].string().c_str(), 0, TypeOf(action["type"].string()),
                  reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
}

void DeleteFileAt(const std::string& path) {
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "cannot delete " << path;
}

void MoveFileTo(const std::string& from, const std::string& to) {
    CreateFolders(to.substr(0, to.find_last_of('\\')));
    EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED))
        << "cannot move " << from << " to " << to;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    const std::size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The section a line opens, or nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string text = Trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.find(']') == std::string::npos) {
        return std::nullopt;
    }
    return Trimmed(text.substr(1, text.find(']') - 1));
}

bool IsKeyLine(const std::string& line, const std::string& key) {
    const std::size_t equals = line.find('=');
    return equals != std::string::npos && SameName(Trimmed(line.substr(0, equals)), key);
}

} // namespace

void SetIniKey(const std::string& path, const std::string& section, const std::string& key,
               const std::optional<std::string>& value) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    const std::string written = value ? key + "=" + *value + "\r\n" : std::string();
    bool inSection = false;
    bool done = false;
    std::size_t sectionEnd = std::string::npos; // where a new key of the section goes
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (const std::optional<std::string> opened = SectionOf(line)) {
            if (inSection && sectionEnd == std::string::npos) {
                sectionEnd = result.size();
            }
            inSection = SameName(*opened, section);
        } else if (inSection && IsKeyLine(line, key)) {
            if (!done && value) {
                result.push_back(written);
            }
            done = true;
            continue;
        }
        result.push_back(line);
    }
    if (!done && value) {
        if (!result.empty() && result.back().back() != '\n') {
            result.back() += "\r\n";
        }
        if (inSection || sectionEnd != std::string::npos) {
            result.insert(result.begin() +
                              static_cast<std::ptrdiff_t>(
                                  sectionEnd == std::string::npos ? result.size() : sectionEnd),
                          written);
        } else {
            result.push_back("[" + section + "]\r\n");
            result.push_back(written);
        }
    }
    std::string out;
    for (const std::string& line : result) {
        out += line;
    }
    WriteTextFile(path, out);
}

void RemoveCause(const JsonValue& cause) {
    const std::string& kind = cause["kind"].string();
    if (kind == "file") {
        DeleteFileAt(cause["path"].string());
    } else if (kind == "folder") {
        RemoveTree(cause["path"].string());
    } else if (kind == "registry-value") {
        DeleteRegistryValue(cause);
    } else if (kind == "ini-line") {
        SetIniKey(cause["file"].string(), cause["section"].string(), cause["key"].string(),
                  std::nullopt);
    } else {
        ADD_FAILURE() << "unknown cause " << kind;
    }
}

// A UTF-16 file of ASCII text written again byte for byte as ANSI, every line kept.
void ReencodeAsAnsi(const std::string& path) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(bytes.size(), 2u);
    const bool littleEndian = bytes[0] == '\xFF';
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const char low = bytes[littleEndian ? i : i + 1];
        const char high = bytes[littleEndian ? i + 1 : i];
        ASSERT_EQ(high, '\0') << "not ASCII text";
        text += low;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ApplyAction(const JsonValue& action) {
    const std::string& op = action["op"].string();
    if (op == "delete-file") {
        DeleteFileAt(action["path"].string());
    } else if (op == "delete-folder") {
        RemoveTree(action["path"].string());
    } else if (op == "move-file") {
        MoveFileTo(action["from"].string(), action["to"].string());
    } else if (op == "registry-set-value") {
        SetRegistryValue(action);
    } else if (op == "registry-delete-value") {
        DeleteRegistryValue(action);
    } else if (op == "ini-set") {
        const JsonValue& value = action["value"];
        SetIniKey(action["file"].string(), action["section"].string(), action["key"].string(),
                  value.isNull() ? std::nullopt : std::optional<std::string>(value.string()));
    } else if (op == "ini-reencode") {
        ReencodeAsAnsi(action["file"].string());
    } else {
        ADD_FAILURE() << "unknown action " << op;
    }
}
