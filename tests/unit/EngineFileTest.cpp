// Reading engine facts from a file's bytes: a small PE file is built per case, whole or damaged,
// and the reader must describe it without reading past what is there.
#include "SamplePe.h"
#include "UniqueHandle.h"
#include "pe/EngineFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Generous: each of these files took tens of seconds, or never ended, before reads were bounded.
constexpr std::chrono::seconds kBound{20};

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
}

// Runs `work` and fails the test when it does not end within kBound. A call that never returns
// cannot be abandoned safely, so the whole test program then ends at once, the failure said.
void WithinBound(const char* what, const std::function<void()>& work) {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    const Clock::time_point start = Clock::now();
    std::thread worker([&] {
        work();
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> hold(lock);
    if (!done.wait_for(hold, kBound, [&] { return finished; })) {
        std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what,
                     static_cast<long long>(kBound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    hold.unlock();
    worker.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("%s: %lld ms\n", what, static_cast<long long>(took.count()));
}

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
    // The loader's search probes the middle of the claimed table first, which is not in the
    // file: it finds nothing, and neither does rtm, without reading on to the claimed end.
    {"nameCountBeyondTheFileHidesTheNamesFromTheLoader",
     [] {
         std::string bytes = BuildPe(With([](PeShape& s) { s.version.reset(); }));
         Put(bytes, kSectionFileOffset + 24, 0x7FFFFFFF, 4);
         return bytes;
     },
     EngineFileVerdict::NoVersion, std::nullopt, false},
    {"sortedNamesAmongManyOthers",
     [] { return BuildPe(With([](PeShape& s) { s.extraNames = 300; })); },
     EngineFileVerdict::Engine, "19.0", true},
    // The loader halves the table: gZBRTVersion in front of names that sort below it is never
    // reached, and neither is EnableBackwardCompatibleLoad behind it.
    {"versionOutOfOrderIsNotFoundByTheLoader",
     [] {
         return BuildPe(With([](PeShape& s) {
             s.extraNames = 3;
             s.order = NameOrder::VersionFirst;
         }));
     },
     EngineFileVerdict::Unsorted, "19.0", false},
    {"reversedPairHidesOnlyTheNameTheSearchSkips",
     [] { return BuildPe(With([](PeShape& s) { s.order = NameOrder::Reversed; })); },
     EngineFileVerdict::Engine, "19.0", false},
    {"optionalHeaderCutShort", [] { return BuildPe({}).substr(0, 0x59); }, EngineFileVerdict::NotPe,
     std::nullopt, false},
    {"sectionTableCutShort", [] { return BuildPe({}).substr(0, 0x160); },
     EngineFileVerdict::NoVersion, std::nullopt, false},
    {"exportDirectoryCutShort", [] { return BuildPe({}).substr(0, kSectionFileOffset + 30); },
     EngineFileVerdict::NoVersion, std::nullopt, false},
    {"sectionCountBeyondTheFile",
     [] {
         std::string bytes = BuildPe({});
         Put(bytes, 0x46, 0xFFFF, 2);
         return bytes;
     },
     EngineFileVerdict::Engine, "19.0", true},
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
    WriteFile(path, BuildPe({}));
    const EngineFileFacts facts = InspectEngineFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(VerdictOf(facts), EngineFileVerdict::Engine);
    EXPECT_EQ(facts.version, "19.0");
    EXPECT_EQ(VerdictOf(InspectEngineFile(path)), EngineFileVerdict::Unreadable);
}

// The crafted shapes that made rtm run for minutes: each is read within seconds, and still
// described right.
struct CraftedCase {
    const char* name;
    PeShape shape;
    EngineFileVerdict verdict;
};

PeShape Crafted(std::size_t sections, std::size_t names, NameOrder order) {
    PeShape shape;
    shape.extraSections = sections;
    shape.extraNames = names;
    shape.order = order;
    return shape;
}

const CraftedCase kCraftedCases[] = {
    {"sections65535Names16000", Crafted(65534, 16000, NameOrder::Sorted),
     EngineFileVerdict::Engine},
    {"sections65535Names16000OutOfOrder", Crafted(65534, 16000, NameOrder::VersionFirst),
     EngineFileVerdict::Unsorted},
    {"names16000Reversed", Crafted(0, 16000, NameOrder::Reversed), EngineFileVerdict::Unsorted},
};

void PrintTo(const CraftedCase& c, std::ostream* out) {
    *out << c.name;
}

class CraftedFiles : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedFiles, areReadWithinSecondsFromMemoryAndFromDisk) {
    const CraftedCase& c = GetParam();
    const std::string bytes = BuildPe(c.shape);
    const std::string path = TempPath(std::string("crafted_") + c.name + ".dll");
    WriteFile(path, bytes);
    EngineFileFacts fromMemory;
    EngineFileFacts fromDisk;
    WithinBound(c.name, [&] {
        fromMemory = ReadEngineFacts(bytes);
        fromDisk = InspectEngineFile(path);
    });
    std::remove(path.c_str());
    for (const EngineFileFacts* facts : {&fromMemory, &fromDisk}) {
        EXPECT_EQ(VerdictOf(*facts), c.verdict) << VerdictName(VerdictOf(*facts));
        EXPECT_EQ(facts->version, "19.0");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CraftedFiles, ::testing::ValuesIn(kCraftedCases),
                         [](const ::testing::TestParamInfo<CraftedCase>& info) {
                             return std::string(info.param.name);
                         });

// A 2 GB file, sparse, whose one section lies at its end: only the headers and the few places
// they point to are read.
TEST(CraftedFiles, hugeSparseFileIsReadOnlyWhereItsHeadersPoint) {
    constexpr uint64_t kDataOffset = 0x80000000ull;
    const std::string path = TempPath("sparse_zbrt.dll");
    std::string bytes = BuildPe({});
    const std::string section = bytes.substr(kSectionFileOffset);
    bytes.resize(kSectionFileOffset);
    Put(bytes, 0x148 + 20, kDataOffset, 4); // the section's file offset
    WriteFile(path, bytes);
    std::filesystem::resize_file(path, kDataOffset);
    std::FILE* out = std::fopen(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(section.data(), 1, section.size(), out), section.size());
    std::fclose(out);
    ASSERT_EQ(std::filesystem::file_size(path), kDataOffset + section.size());

    EngineFileFacts facts;
    WithinBound("2 GB sparse file", [&] { facts = InspectEngineFile(path); });
    std::remove(path.c_str());
    EXPECT_EQ(VerdictOf(facts), EngineFileVerdict::Engine) << VerdictName(VerdictOf(facts));
    EXPECT_EQ(facts.version, "19.0");
}

// Paths that name something other than a regular file; each is refused without being read.
struct NonFileCase {
    const char* name;
    std::function<std::string()> path; // makes what the path names
    FileRefusal refusal;
};

#ifdef _WIN32
// A pipe whose server never writes: reading it would wait for ever.
std::string PipePath() {
    static const HANDLE server =
        CreateNamedPipeA("\\\\.\\pipe\\rtm_engine_facts_test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                         PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    EXPECT_NE(server, INVALID_HANDLE_VALUE);
    return "\\\\.\\pipe\\rtm_engine_facts_test";
}
// Under Wine, Z: is the root of the Unix file system.
const NonFileCase kNonFileCases[] = {
    {"folder", [] { return ::testing::TempDir(); }, FileRefusal::Folder},
    {"nulDevice", [] { return std::string("NUL"); }, FileRefusal::Device},
    {"devZero", [] { return std::string("Z:\\dev\\zero"); }, FileRefusal::Device},
    {"namedPipe", PipePath, FileRefusal::Pipe},
};
#else
// A FIFO without a writer: opening it to read would wait for one.
std::string FifoPath() {
    const std::string path = TempPath("engine_facts_fifo");
    std::remove(path.c_str());
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}
const NonFileCase kNonFileCases[] = {
    {"folder", [] { return ::testing::TempDir(); }, FileRefusal::Folder},
    {"devZero", [] { return std::string("/dev/zero"); }, FileRefusal::Device},
    {"fifo", FifoPath, FileRefusal::Pipe},
};
#endif

void PrintTo(const NonFileCase& c, std::ostream* out) {
    *out << c.name;
}

class NonFiles : public ::testing::TestWithParam<NonFileCase> {};

TEST_P(NonFiles, areRefusedWithoutBeingRead) {
    const NonFileCase& c = GetParam();
    const std::string path = c.path();
    EngineFileFacts facts;
    WithinBound(c.name, [&] { facts = InspectEngineFile(path); });
    EXPECT_EQ(VerdictOf(facts), EngineFileVerdict::Unreadable);
    EXPECT_EQ(facts.refusal, c.refusal) << RefusalText(facts.refusal);
}

INSTANTIATE_TEST_SUITE_P(Paths, NonFiles, ::testing::ValuesIn(kNonFileCases),
                         [](const ::testing::TestParamInfo<NonFileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EngineFactsCache, aChangedFileIsReadAgain) {
    const std::string path = TempPath("cached_engine.dll");
    WriteFile(path, BuildPe({}));
    const EngineFactsCache cache;
    EXPECT_EQ(InspectEngineFile(path).version, "19.0");
    WriteFile(path, BuildPe(With([](PeShape& s) { s.version = "21.0 and more"; })) + "longer");
    EXPECT_EQ(InspectEngineFile(path).version, "21.0 and more");
    std::remove(path.c_str());
    EXPECT_EQ(VerdictOf(InspectEngineFile(path)), EngineFileVerdict::Unreadable);
}

#ifdef _WIN32
// A handle that shares nothing lets rtm look at the file but not read it: so while it is held,
// a second answer can only come from what was read the first time.
TEST(EngineFactsCache, readsAFileOnceWhileItLives) {
    const std::string path = TempPath("cached_once.dll");
    WriteFile(path, BuildPe({}));
    unique_hfile locked;
    {
        const EngineFactsCache cache;
        EXPECT_EQ(InspectEngineFile(path).version, "19.0");
        locked.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(locked);
        EXPECT_EQ(InspectEngineFile(path).version, "19.0");
    }
    EXPECT_EQ(VerdictOf(InspectEngineFile(path)), EngineFileVerdict::Unreadable);
    locked.reset();
    std::remove(path.c_str());
}
#endif

} // namespace
