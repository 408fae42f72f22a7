// The path rules of the locator and of the host INI file name.
#include "locator/PathRules.h"

namespace {

constexpr std::string_view kIniExtension = ".ini";

bool IsSeparator(char c) noexcept {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasDrive(std::string_view path) noexcept {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

std::size_t LastSeparator(std::string_view path) noexcept {
    return path.find_last_of("\\/");
}

char LowerCase(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// \\?\ and \\.\: the path after them is used as it is written.
constexpr std::size_t kDevicePrefixSize = 4;

bool HasDevicePrefix(std::string_view path) noexcept {
    return path.size() >= kDevicePrefixSize && IsSeparator(path[0]) && IsSeparator(path[1]) &&
           (path[2] == '?' || path[2] == '.') && IsSeparator(path[3]);
}

// Where the server's name begins in a share's path: after \\, or after \\?\UNC\.
std::size_t ServerStart(std::string_view path) noexcept {
    constexpr std::string_view kUnc = "UNC";
    const std::size_t uncEnd = kDevicePrefixSize + kUnc.size();
    if (HasDevicePrefix(path) && path.size() > uncEnd &&
        EqualsIgnoringCase(path.substr(kDevicePrefixSize, kUnc.size()), kUnc) &&
        IsSeparator(path[uncEnd])) {
        return uncEnd + 1;
    }
    return 2;
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerCase(a[i]) != LowerCase(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsFullyQualifiedPath(std::string_view path) noexcept {
    bool driveRooted = HasDrive(path) && path.size() >= 3 && IsSeparator(path[2]);
    bool unc =
        path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
    return driveRooted || unc;
}

bool IsPlainRelativePath(std::string_view path) noexcept {
    return !path.empty() && !IsSeparator(path[0]) && !HasDrive(path);
}

bool NamesNoFileOfItsOwn(std::string_view name) noexcept {
    return name.empty() || name == "." || name.back() == '.' || name.back() == ' ';
}

bool IsSinglePathComponent(std::string_view name) noexcept {
    return name.find_first_of("\\/:") == std::string_view::npos && name != ".." &&
           !NamesNoFileOfItsOwn(name);
}

DllPathForm DllPathFormOf(std::string_view value) noexcept {
    if (IsFullyQualifiedPath(value) || (HasDrive(value) && value.size() == 2)) {
        return DllPathForm::Full;
    }
    if (IsPlainRelativePath(value)) {
        return DllPathForm::Relative;
    }
    if (!value.empty() && IsSeparator(value[0]) && (value.size() == 1 || !IsSeparator(value[1]))) {
        return DllPathForm::RootRelative;
    }
    return DllPathForm::WorkingFolder;
}

std::string_view RootOf(std::string_view path) noexcept {
    if (!IsFullyQualifiedPath(path)) {
        return std::string_view();
    }
    if (HasDrive(path)) {
        return path.substr(0, 2);
    }
    const std::size_t serverStart = ServerStart(path);
    const std::size_t serverEnd = path.find_first_of("\\/", serverStart);
    if (serverEnd == std::string_view::npos || serverEnd == serverStart) {
        return std::string_view();
    }
    const std::size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
    const bool hasShare = shareEnd != std::string_view::npos && shareEnd > serverEnd + 1;
    return hasShare ? path.substr(0, shareEnd) : std::string_view();
}

char DriveLetterOf(std::string_view path) noexcept {
    const std::string_view drivePath =
        HasDevicePrefix(path) ? path.substr(kDevicePrefixSize) : path;
    const bool onDrive =
        HasDrive(drivePath) && (drivePath.size() == 2 || IsSeparator(drivePath[2]));
    return onDrive && IsFullyQualifiedPath(path) ? drivePath[0] : '\0';
}

std::string_view DriveRelativeFolder(std::string_view value, std::string_view iniPath) noexcept {
    const bool driveRelative = HasDrive(value) && value.size() > 2 && !IsSeparator(value[2]);
    const char iniDrive = DriveLetterOf(iniPath);
    if (!driveRelative || iniDrive == '\0' || LowerCase(iniDrive) != LowerCase(value[0])) {
        return std::string_view();
    }
    return value.substr(2);
}

bool NamesWorkingFolderVariable(std::string_view text) noexcept {
    std::size_t from = 0;
    for (;;) {
        const std::size_t opening = text.find('%', from);
        const std::size_t closing =
            opening == std::string_view::npos ? opening : text.find('%', opening + 1);
        if (closing == std::string_view::npos) {
            return false; // a '%' left open names no variable
        }
        if (closing > opening + 1 && text[opening + 1] == '=') {
            return true;
        }
        // An empty name (%%) is no variable, so its second '%' may open one.
        from = closing > opening + 1 ? closing + 1 : closing;
    }
}

std::string_view FolderOf(std::string_view path) noexcept {
    std::size_t separator = LastSeparator(path);
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
}

std::string IniPathBesideExecutable(std::string_view executablePath) noexcept {
    std::size_t separator = LastSeparator(executablePath);
    if (!IsFullyQualifiedPath(executablePath) || separator == std::string_view::npos) {
        return std::string();
    }
    std::size_t dot = executablePath.find_last_of('.');
    std::size_t stemEnd =
        dot != std::string_view::npos && dot > separator ? dot : executablePath.size();
    try {
        std::string ini(executablePath.substr(0, stemEnd));
        ini += kIniExtension;
        return ini;
    } catch (...) {
        return std::string(); // out of memory reads as no INI file: the setting stays on
    }
}
