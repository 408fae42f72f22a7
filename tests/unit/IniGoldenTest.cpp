// Golden files: every tests/ini/cases/NAME.ini dumped as `rtm ini` prints it must equal
// NAME.expected byte for byte.
#include "IniTestSupport.h"
#include "commands/IniCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IniGoldenTest, RtmIni_dumpOfEveryCaseMatchesItsExpectedFile) {
    int cases = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(RTM_INI_CASES_DIR)) {
        if (entry.path().extension() != ".ini") {
            continue;
        }
        ++cases;
        fs::path expectedPath = entry.path();
        expectedPath.replace_extension(".expected");
        const std::string expected = ReadAll(expectedPath);
        ASSERT_FALSE(expected.empty()) << expectedPath;

        const initest::TempPath outPath;
        std::FILE* out = std::fopen(outPath.c_str(), "w+b");
        ASSERT_NE(out, nullptr);
        const int status = DumpIniFile(entry.path().string().c_str(), out);
        std::rewind(out);
        std::string dump;
        for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
            dump += static_cast<char>(c);
        }
        std::fclose(out);
        EXPECT_EQ(dump, expected) << entry.path().filename();
        EXPECT_EQ(status, expected.rfind("result 0\n", 0) == 0 ? 0 : 1) << entry.path().filename();
    }
    EXPECT_GE(cases, 5);
}

TEST(IniGoldenTest, RtmIni_wrongUsageExitsWith2) {
    char ini[] = "ini";
    char extra[] = "x";
    char* none[] = {ini};
    char* two[] = {ini, extra, extra};
    EXPECT_EQ(RunIniCommand(1, none), 2);
    EXPECT_EQ(RunIniCommand(3, two), 2);
}

} // namespace
