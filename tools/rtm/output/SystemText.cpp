// System messages and module paths for rtm's output.
#include "output/SystemText.h"

#include "ProcessModules.h"
#include "trace/TraceFormat.h"

#include <cstring>

std::string SystemMessage(DWORD code, const char* insert) {
    // Room for the longest system message and the whole insert, so that nothing is cut here.
    std::string text(kSystemMessageSize + (insert != nullptr ? std::strlen(insert) : 0), '\0');
    SystemMessageText(code, insert, text.data(), text.size());
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string ErrorText(DWORD code, const char* insert) {
    const std::string message = SystemMessage(code, insert);
    const char* words = code == 0 ? nullptr : LoadErrorWords(code);
    std::string text = std::to_string(code);
    if (words != nullptr) {
        return text + " (" + words + (message.empty() ? "" : ": " + message) + ")";
    }
    return message.empty() ? text : text + " (" + message + ")";
}

std::string ModulePath(HMODULE module) {
    char path[kModulePathSize] = "";
    if (module == nullptr) {
        return std::string();
    }
    ReadModulePath(module, path, sizeof(path));
    return path;
}

std::string ExecutableFolder() {
    std::string path = ModulePath(GetModuleHandleA(nullptr));
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FullPath(const char* path) {
    char full[MAX_PATH * 4] = "";
    const DWORD length = GetFullPathNameA(path, sizeof(full), full, nullptr);
    return length > 0 && length < sizeof(full) ? std::string(full) : std::string(path);
}
