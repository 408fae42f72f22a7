// The conversion GetModuleFileNameA makes (the ANSI code page's, through ntdll), and a name of a
// file that the ANSI calls of rtm's reads can open.
#include "output/WidePath.h"

#include "output/SystemText.h"

#include <windows.h>

#include <shellapi.h>

#include <map>
#include <vector>

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr std::size_t kLongPrefixLength = 4;

std::map<const char*, std::wstring>& Remembered() {
    static std::map<const char*, std::wstring> arguments;
    return arguments;
}

using UnicodeToMultiByteFn = LONG(NTAPI*)(char*, ULONG, ULONG*, const wchar_t*, ULONG);

// RtlUnicodeToMultiByteN, which GetModuleFileNameA applies to the module's wide path.
UnicodeToMultiByteFn SystemConversion() {
    static const auto convert = ExportedFunction<UnicodeToMultiByteFn>(
        GetModuleHandleA("ntdll.dll"), "RtlUnicodeToMultiByteN");
    return convert;
}

std::wstring Widened(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The conversion, when it is exact: every character has an ANSI one, so the text names the
// same file.
bool ExactAnsi(const std::wstring& wide, std::string& ansi) {
    ansi = SystemAnsiPath(wide);
    return Widened(ansi) == wide;
}

} // namespace

void RememberWideArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;
    }
    // The C runtime and the shell split a command line alike; should they differ, the ANSI
    // arguments are used as they are.
    if (count == argc) {
        for (int i = 0; i < argc; ++i) {
            Remembered()[argv[i]] = wide[i];
        }
    }
    LocalFree(wide);
}

std::wstring WideArgument(const char* argument) {
    const auto found = Remembered().find(argument);
    return found != Remembered().end() ? found->second : Widened(argument);
}

std::string SystemAnsiPath(const std::wstring& path) {
    const UnicodeToMultiByteFn convert = SystemConversion();
    if (path.empty()) {
        return std::string();
    }
    // At most two bytes a character in any ANSI code page.
    std::string ansi(path.size() * 2, '\0');
    ULONG written = 0;
    if (convert == nullptr ||
        convert(ansi.data(), static_cast<ULONG>(ansi.size()), &written, path.data(),
                static_cast<ULONG>(path.size() * sizeof(wchar_t))) != 0) {
        const int length =
            WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), ansi.data(),
                                static_cast<int>(ansi.size()), nullptr, nullptr);
        written = length > 0 ? static_cast<ULONG>(length) : 0;
    }
    ansi.resize(written);
    return ansi;
}

std::wstring FullWidePath(const std::wstring& path, bool forCalls) {
    const bool prefixed = path.compare(0, kLongPrefixLength, kLongPrefix) == 0;
    const std::wstring plain = prefixed ? path.substr(kLongPrefixLength) : path;
    const DWORD size = GetFullPathNameW(plain.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : GetFullPathNameW(plain.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    if (full.empty()) {
        full = plain;
    }
    const bool drive = full.size() > 2 && full[1] == L':';
    return forCalls && full.size() >= MAX_PATH && drive ? kLongPrefix + full : full;
}

std::string ReadablePath(const std::wstring& path) {
    std::string ansi;
    if (path.size() < MAX_PATH && ExactAnsi(path, ansi)) {
        return ansi;
    }
    const std::wstring longForm = FullWidePath(path, true);
    const DWORD size = GetShortPathNameW(longForm.c_str(), nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::wstring shortForm(size, L'\0');
    shortForm.resize(GetShortPathNameW(longForm.c_str(), shortForm.data(), size));
    if (shortForm.compare(0, kLongPrefixLength, kLongPrefix) == 0) {
        shortForm = shortForm.substr(kLongPrefixLength);
    }
    return shortForm.size() < MAX_PATH && ExactAnsi(shortForm, ansi) ? ansi : std::string();
}
