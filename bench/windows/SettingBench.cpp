// Reading the backward-compatibility setting under Wine: the library's path (create, load, look
// up, destroy) against GetPrivateProfileStringA for the same key of the same file.
#include "BCRTESwitch.h"
#include "BenchClock.h"
#include "BenchTable.h"
#include "IniCorpus.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr char kSection[] = "ZBBackwardCompatibility";
constexpr char kKey[] = "AllowLoadingBinariesInLatestCompatibleZB";
// More copies than the system keeps parsed files cached, so that each read is a cold one.
constexpr int kColdCopies = 32;

std::string TempFolder() {
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, path);
    return std::string(path, length) + "rtm-setting-bench";
}

void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

struct SettingFile {
    std::string label;
    std::vector<std::string> copies; // the same bytes under kColdCopies names
};

SettingFile MakeFile(const std::string& folder, const std::string& label, const std::string& text) {
    SettingFile file{label, {}};
    for (int i = 0; i < kColdCopies; ++i) {
        file.copies.push_back(folder + "\\" + label.substr(0, label.find(' ')) + "-" +
                              std::to_string(i) + ".ini");
        WriteFile(file.copies.back(), text);
    }
    return file;
}

bool ReadWithSystem(const std::string& path) {
    char value[64];
    GetPrivateProfileStringA(kSection, kKey, "", value, sizeof(value), path.c_str());
    return std::string(value) != "no";
}

void Compare(const SettingFile& file, bool cold, int calls) {
    int next = 0;
    const auto pick = [&]() -> const std::string& {
        const std::string& path = file.copies[static_cast<std::size_t>(cold ? next : 0)];
        next = (next + 1) % kColdCopies;
        return path;
    };
    volatile bool sink = false;
    const double library =
        SecondsPerCall([&] { sink = ReadBackwardCompatibleSetting(pick().c_str()); }, calls);
    next = 0;
    const double system = SecondsPerCall([&] { sink = ReadWithSystem(pick()); }, calls);
    (void)sink;
    PrintRow(std::string("setting read, ") + file.label +
                 (cold ? ", a new file each call" : ", same file"),
             FormatTime(library), "GetPrivateProfileStringA", FormatTime(system),
             FormatRatio(system / library) + " as fast");
}
} // namespace

int main() {
    const std::string folder = TempFolder();
    CreateDirectoryA(folder.c_str(), nullptr);

    const std::string setting = std::string("[") + kSection + "]\r\n" + kKey + " = no\r\n";
    const std::string small = "; host settings\r\n[Window]\r\nWidth=800\r\nHeight=600\r\n\r\n" +
                              setting + "\r\n[Recent]\r\nFile1=C:\\data\\a.txt\r\n";
    // The setting comes last, so that both readers go through the whole file.
    const std::string medium = MakeConfigCorpus(std::size_t{4} * 1024).text + setting;
    const std::string large = MakeConfigCorpus(std::size_t{100} * 1024).text + setting;

    // The library's answer must be the system's, or the race means nothing.
    const SettingFile files[] = {
        MakeFile(folder, "small file (" + std::to_string(small.size()) + " B)", small),
        MakeFile(folder, "4 KB file", medium), MakeFile(folder, "100 KB file", large)};
    for (const SettingFile& file : files) {
        if (ReadBackwardCompatibleSetting(file.copies[0].c_str()) ||
            ReadWithSystem(file.copies[0])) {
            std::fprintf(stderr, "the setting did not read as off in %s\n", file.copies[0].c_str());
            return 1;
        }
    }
    // What any reading of a file costs here before a byte is parsed: the floor of both sides.
    const std::string& smallPath = files[0].copies[0];
    PrintRow("setting read floor: fopen + fclose of the small file",
             FormatTime(SecondsPerCall(
                 [&] {
                     if (std::FILE* file = std::fopen(smallPath.c_str(), "rb")) {
                         std::fclose(file);
                     }
                 },
                 2000)),
             "CreateFileA + CloseHandle",
             FormatTime(SecondsPerCall(
                 [&] {
                     HANDLE file = CreateFileA(smallPath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, 0, nullptr);
                     CloseHandle(file);
                 },
                 2000)),
             "-");
    Compare(files[0], false, 2000);
    Compare(files[0], true, 2000);
    Compare(files[1], false, 500);
    Compare(files[1], true, 500);
    Compare(files[2], false, 20);
    Compare(files[2], true, 20);

    for (const SettingFile& file : files) {
        for (const std::string& path : file.copies) {
            DeleteFileA(path.c_str());
        }
    }
    RemoveDirectoryA(folder.c_str());
    return 0;
}
