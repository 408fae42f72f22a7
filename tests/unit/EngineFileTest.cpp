// Reading engine facts from a file's bytes: a small PE file is built per case, whole or damaged,
// and the reader must describe it without reading past what is there.
#include "EngineFile.h"
#include "SamplePe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace {

struct FactsCase {
    const char* name;
    std::function<std::string()> bytes;
    EngineFileVerdict verdict;
    std::optional<std::string> version;
    bool exportsEnable;
};

PeShape With(const std::function<void(PeShape&)>& change) {
    PeShape shape;
    change(shape);
    return shape;
}

const FactsCase kFactsCases[] = {
    {"x64Engine", [] { return BuildPe({}); }, EngineFileVerdict::Engine, "19.0", true},
    {"engineWithoutEnable", [] { return BuildPe(With([](PeShape& s) { s.enable = false; })); },
     EngineFileVerdict::Engine, "19.0", false},
    {"dllWithoutVersion", [] { return BuildPe(With([](PeShape& s) { s.version.reset(); })); },
     EngineFileVerdict::NoVersion, std::nullopt, true},
    {"nullVersionPointer", [] { return BuildPe(With([](PeShape& s) { s.nullPointer = true; })); },
     EngineFileVerdict::NullVersion, std::nullopt, true},
    {"forwardedVersionIsNotTaken",
     [] { return BuildPe(With([](PeShape& s) { s.forwardVersion = true; })); },
     EngineFileVerdict::NoVersion, std::nullopt, true},
    {"thirtyTwoBitDllStillShowsItsVersion",
     [] {
         return BuildPe(With([](PeShape& s) {
             s.plus = false;
             s.machine = 0x14C;
         }));
     },
     EngineFileVerdict::Not64Bit, "19.0", true},
    {"arm64Dll", [] { return BuildPe(With([](PeShape& s) { s.machine = 0xAA64; })); },
     EngineFileVerdict::OtherCpu, "19.0", true},
    {"program", [] { return BuildPe(With([](PeShape& s) { s.dll = false; })); },
     EngineFileVerdict::NotDll, "19.0", true},
    {"textFile", [] { return std::string("MZ this file only looks like an engine\r\n"); },
     EngineFileVerdict::NotPe, std::nullopt, false},
    {"emptyFile", [] { return std::string(); }, EngineFileVerdict::NotPe, std::nullopt, false},
    {"headerCutShort", [] { return BuildPe({}).substr(0, 0x50); }, EngineFileVerdict::NotPe,
     std::nullopt, false},
    {"peOffsetPastTheEnd",
     [] {
         std::string bytes = BuildPe({});
         Put(bytes, 0x3C, 0xFFFFFFF0u, 4);
         return bytes;
     },
     EngineFileVerdict::NotPe, std::nullopt, false},
    {"sectionCutShortHidesTheExports",
     [] { return BuildPe({}).substr(0, kSectionFileOffset + 0x10); }, EngineFileVerdict::NoVersion,
     std::nullopt, false},
    {"versionTextRunsOffTheFile",
     [] {
         std::string bytes = BuildPe({});
         bytes.resize(kSectionFileOffset + 0x302); // "19" without its terminator
         return bytes;
     },
     EngineFileVerdict::NullVersion, std::nullopt, true},
    {"versionTextWithoutTerminatorInItsSection",
     [] {
         std::string bytes = BuildPe({});
         bytes.replace(kSectionFileOffset + 0x300, 0x100, std::string(0x100, '9'));
         return bytes;
     },
     EngineFileVerdict::NullVersion, std::nullopt, true},
    {"nameCountBeyondTheFileEndsTheSearchAtTheFilesEnd",
     [] {
         std::string bytes = BuildPe(With([](PeShape& s) { s.version.reset(); }));
         Put(bytes, kSectionFileOffset + 24, 0x7FFFFFFF, 4);
         return bytes;
     },
     EngineFileVerdict::NoVersion, std::nullopt, true},
};

void PrintTo(const FactsCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineFacts : public ::testing::TestWithParam<FactsCase> {};

TEST_P(EngineFacts, describesTheFileFromItsBytesAlone) {
    const FactsCase& c = GetParam();
    const std::string bytes = c.bytes();
    const EngineFileFacts facts = ReadEngineFacts(bytes);
    EXPECT_EQ(VerdictOf(facts), c.verdict) << VerdictName(VerdictOf(facts));
    EXPECT_EQ(facts.version, c.version);
    EXPECT_EQ(facts.exportsEnable, c.exportsEnable);
    // Every file the builder makes is linked to run; damaged ones may not show it.
    if (facts.portableExecutable) {
        EXPECT_TRUE(facts.isExecutableImage);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EngineFacts, ::testing::ValuesIn(kFactsCases),
                         [](const ::testing::TestParamInfo<FactsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EngineFacts, readsAFileOnDiskAndReportsOneThatCannotBeRead) {
    const std::string path = ::testing::TempDir() + "engine_facts_test.dll";
    const std::string bytes = BuildPe({});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    const EngineFileFacts facts = InspectEngineFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(VerdictOf(facts), EngineFileVerdict::Engine);
    EXPECT_EQ(facts.version, "19.0");
    EXPECT_EQ(VerdictOf(InspectEngineFile(path)), EngineFileVerdict::Unreadable);
}

} // namespace
