// Reading a program's import tables as data: whether it names RuntimeManager.dll, in any
// letter case, in its ordinary or its delay-load table, and at bounded cost on damaged tables.
#include "SamplePe.h"
#include "pe/PeImports.h"
#include "pe/PeReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

PeShape Program(std::vector<std::string> imports, std::vector<std::string> delayImports = {}) {
    PeShape shape;
    shape.dll = false;
    shape.version.reset();
    shape.enable = false;
    shape.imports = std::move(imports);
    shape.delayImports = std::move(delayImports);
    return shape;
}

struct ImportCase {
    const char* name;
    std::function<std::string()> bytes;
    bool importsLibrary;
    bool is64Bit;
};

const ImportCase kImportCases[] = {
    {"importsTheLibrary",
     [] {
         return BuildPe(Program({"KERNEL32.dll", "RuntimeManager.dll"}));
     },
     true, true},
    {"namesItInOtherLetterCase", [] { return BuildPe(Program({"RUNTIMEMANAGER.DLL"})); }, true,
     true},
    {"delayLoadsIt", [] { return BuildPe(Program({"KERNEL32.dll"}, {"runtimemanager.dll"})); },
     true, true},
    {"importsOnlyOthers",
     [] {
         return BuildPe(Program({"KERNEL32.dll", "RuntimeManager2.dll", "RuntimeManager"}));
     },
     false, true},
    {"importsNothing", [] { return BuildPe(Program({})); }, false, true},
    {"thirtyTwoBitProgram",
     [] {
         PeShape shape = Program({"RuntimeManager.dll"});
         shape.plus = false;
         shape.machine = 0x14C;
         return BuildPe(shape);
     },
     true, false},
    {"tableCutShort",
     [] {
         const std::string bytes = BuildPe(Program({"KERNEL32.dll", "RuntimeManager.dll"}));
         return bytes.substr(0, kSectionFileOffset + kSectionSize + 16 + 30);
     },
     false, true},
    // Names past the bound on the number of DLLs a program imports are not read.
    {"beyondTheBound",
     [] {
         std::vector<std::string> imports(5000, "other.dll");
         imports.push_back("RuntimeManager.dll");
         return BuildPe(Program(imports));
     },
     false, true},
};

void PrintTo(const ImportCase& c, std::ostream* out) {
    *out << c.name;
}

class Imports : public ::testing::TestWithParam<ImportCase> {};

TEST_P(Imports, tellWhetherTheProgramUsesTheLibrary) {
    const ImportCase& c = GetParam();
    const std::string bytes = c.bytes();
    const ExecutableFacts facts = ReadExecutableFacts(MemoryBytes(bytes));
    ASSERT_TRUE(facts.portableExecutable);
    EXPECT_EQ(facts.importsLibrary, c.importsLibrary);
    EXPECT_EQ(facts.is64Bit, c.is64Bit);
    EXPECT_FALSE(facts.isDll);
    EXPECT_TRUE(facts.isExecutableImage);
}

INSTANTIATE_TEST_SUITE_P(Programs, Imports, ::testing::ValuesIn(kImportCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Imports, listsTheOrdinaryTableThenTheDelayLoadOne) {
    const std::string bytes = BuildPe(Program({"a.dll", "b.dll"}, {"c.dll"}));
    const MemoryBytes source(bytes);
    const PeImage image(source);
    EXPECT_EQ(ImportedDllNames(image), (std::vector<std::string>{"a.dll", "b.dll", "c.dll"}));
}

TEST(Imports, aFileThatIsNoProgramIsSaidToBeNone) {
    const std::string text = "MZ but no more";
    const ExecutableFacts facts = ReadExecutableFacts(MemoryBytes(text));
    EXPECT_TRUE(facts.readable);
    EXPECT_FALSE(facts.portableExecutable);
    EXPECT_FALSE(facts.importsLibrary);
    EXPECT_EQ(InspectExecutable(::testing::TempDir()).refusal, FileRefusal::Folder);
}

} // namespace
