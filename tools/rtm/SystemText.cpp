// System messages and module paths for rtm's output.
#include "SystemText.h"

#include "ProcessModules.h"

namespace {

struct LoadErrorWord {
    DWORD code;
    const char* words;
};

constexpr LoadErrorWord kLoadErrorWords[] = {
    {ERROR_BAD_EXE_FORMAT, "not a 64-bit Windows DLL"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "built for another processor"},
    {ERROR_MOD_NOT_FOUND, "a DLL it needs is missing"},
    {ERROR_PROC_NOT_FOUND, "a DLL it needs lacks a function it uses"},
    {ERROR_DLL_INIT_FAILED, "its start-up code (DllMain) failed"},
    {ERROR_ACCESS_DENIED, "the file may not be read"},
    {ERROR_DLL_NOT_FOUND, "no engine file was found"},
};

bool IsInsertAt(const std::string& text, std::size_t at) {
    return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9';
}

// Fills %1 with `insert` and cuts the text before any insert left (or every insert when there
// is nothing to fill in).
std::string WithInserts(const std::string& text, const char* insert) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsInsertAt(text, i)) {
            result += text[i];
            continue;
        }
        const bool first =
            text[i + 1] == '1' && (i + 2 >= text.size() || text[i + 2] < '0' || text[i + 2] > '9');
        if (insert == nullptr || !first) {
            break;
        }
        result += insert;
        ++i;
    }
    return result;
}

void TrimEnd(std::string& text, const char* characters) {
    const std::size_t end = text.find_last_not_of(characters);
    text.erase(end == std::string::npos ? 0 : end + 1);
}

} // namespace

std::string SystemMessage(DWORD code, const char* insert) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    // Messages end with CR LF; some hold more than one line.
    for (char& c : message) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    std::string filled = WithInserts(message, insert);
    // A cut can leave a separator dangling at the end.
    TrimEnd(filled, " :,");
    return filled;
}

const char* LoadErrorWords(DWORD code) {
    for (const LoadErrorWord& entry : kLoadErrorWords) {
        if (entry.code == code) {
            return entry.words;
        }
    }
    return nullptr;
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
