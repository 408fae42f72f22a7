// System messages and module paths for rtm's output.
#include "SystemText.h"

#include "ProcessModules.h"

std::string SystemMessage(DWORD code) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    // Messages end with CR LF; some hold more than one line.
    for (char& c : message) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    return message;
}

std::string ErrorText(DWORD code) {
    std::string message = SystemMessage(code);
    std::string text = std::to_string(code);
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
