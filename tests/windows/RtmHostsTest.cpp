// rtm hosts and rtm check --hosts-under under Wine: a planted tree of programs, some of which
// use RuntimeManager.dll (by importing it, by delay-loading it, by having it beside them), some
// not, one of them 32-bit, some in nested folders, one reachable only through a symbolic link
// and one deeper than the search goes.
#include "RtmScenarioSupport.h"

#include "../unit/SamplePe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// A synthetic program whose import tables name `imports` and `delayImports`.
std::string Program(bool is64Bit, std::vector<std::string> imports,
                    std::vector<std::string> delayImports = {}) {
    PeShape shape;
    shape.dll = false;
    shape.version.reset();
    shape.enable = false;
    shape.plus = is64Bit;
    shape.machine = is64Bit ? 0x8664 : 0x14C;
    shape.imports = std::move(imports);
    shape.delayImports = std::move(delayImports);
    return BuildPe(shape);
}

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A symbolic link to a folder, made by the system where it can. Wine 8 makes none (its
// CreateSymbolicLinkA does nothing) but shows a Unix one as a reparse point; so the link is
// then made by the Unix ln, which Wine can start, though without a handle to wait on: the
// link is waited for instead.
void PlantFolderLink(const std::string& folder, const std::string& name, const std::string& to) {
    const std::string link = folder + "\\" + name;
    std::string windowsTarget = to;
    std::replace(windowsTarget.begin(), windowsTarget.end(), '/', '\\');
    CreateSymbolicLinkA(link.c_str(), windowsTarget.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY |
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (IsReparsePoint(link)) {
        return;
    }
    std::string commandLine = "ln -sfn " + to + " " + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA("Z:\\bin\\ln", commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, folder.c_str(), &startup, &process))
        << "cannot start ln: " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsReparsePoint(link) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(IsReparsePoint(link)) << link;
}

// The tree, in the scenario folder:
//   tree\App\host.exe              imports RuntimeManager.dll
//   tree\App\Tools\delay.exe       delay-loads it
//   tree\Beside\dynamic.exe        loads it itself, from beside it
//   tree\Beside\notes.exe          a text file named like a program, beside it: not a program
//   tree\Other\plain.exe           neither imports it nor has it beside it
//   tree\Old\old32.exe             a 32-bit program that imports it
//   tree\Links\elsewhere           a symbolic link to outside\, which holds a host
//   tree\d\d\...\deep.exe          a host deeper than the search goes
struct PlantedTree {
    Scenario scenario = RtmScenario();
    std::string tree = scenario.path("tree");

    PlantedTree() {
        scenario.builtFile("host_plain.exe", "tree\\App\\host.exe")
            .file("tree\\App\\Tools\\delay.exe", Program(true, {}, {"RuntimeManager.dll"}))
            .builtFile("host_dynamic.exe", "tree\\Beside\\dynamic.exe")
            .builtFile("RuntimeManager.dll", "tree\\Beside\\RuntimeManager.dll")
            .file("tree\\Beside\\notes.exe", "MZ not a program\r\n")
            .builtFile("locator_host.exe", "tree\\Other\\plain.exe")
            .file("tree\\Old\\old32.exe", Program(false, {"KERNEL32.dll", "RuntimeManager.dll"}))
            .builtFile("host_plain.exe", "outside\\reached.exe")
            .folder("tree\\Links");
        std::string deep = "tree";
        for (std::size_t i = 0; i <= kDepth; ++i) {
            deep += "\\d";
        }
        scenario.builtFile("host_plain.exe", deep + "\\deep.exe");
        PlantFolderLink(scenario.path("tree\\Links"), "elsewhere", "../../outside");
    }
    // Deeper by one than the folders the search enters.
    static constexpr std::size_t kDepth = 32;
};

std::set<std::string> PathsOf(const JsonValue& hosts) {
    std::set<std::string> paths;
    for (const JsonValue& host : hosts.items()) {
        paths.insert(host["path"].string());
    }
    return paths;
}

const JsonValue* HostNamed(const JsonValue& hosts, const std::string& path) {
    for (const JsonValue& host : hosts.items()) {
        if (host["path"].string() == path) {
            return &host;
        }
    }
    return nullptr;
}

TEST(RtmHosts, listsTheProgramsThatUseTheLibraryAndHowTheyDo) {
    PlantedTree planted;
    const HostRun run = planted.scenario.run({"hosts", "--json", planted.tree});
    EXPECT_EQ(run.exitCode, 0u);
    const JsonValue result = JsonOutput(run);
    const std::string& tree = planted.tree;
    EXPECT_EQ(PathsOf(result["hosts"]),
              (std::set<std::string>{tree + "\\App\\host.exe", tree + "\\App\\Tools\\delay.exe",
                                     tree + "\\Beside\\dynamic.exe", tree + "\\Old\\old32.exe"}));
    struct Expected {
        const char* path;
        bool imports;
        bool beside;
        double bits;
    };
    for (const Expected& e : {Expected{"\\App\\host.exe", true, false, 64},
                              Expected{"\\App\\Tools\\delay.exe", true, false, 64},
                              Expected{"\\Beside\\dynamic.exe", false, true, 64},
                              Expected{"\\Old\\old32.exe", true, false, 32}}) {
        const JsonValue* host = HostNamed(result["hosts"], tree + e.path);
        ASSERT_NE(host, nullptr) << e.path;
        EXPECT_EQ((*host)["imports"].boolean(), e.imports) << e.path;
        EXPECT_EQ((*host)["beside"].boolean(), e.beside) << e.path;
        EXPECT_EQ((*host)["bits"].number(), e.bits) << e.path;
        EXPECT_EQ((*host)["canLoad"].boolean(), e.bits == 64) << e.path;
    }
    // The link is named, not entered; the deep folder is named, not searched.
    ASSERT_EQ(result["notFollowed"].items().size(), 1u);
    EXPECT_EQ(result["notFollowed"].items()[0].string(), tree + "\\Links\\elsewhere");
    ASSERT_EQ(result["tooDeep"].items().size(), 1u);
    EXPECT_THAT(result["tooDeep"].items()[0].string(), StartsWith(tree + "\\d\\d\\"));
    EXPECT_TRUE(result["unlisted"].items().empty());
    EXPECT_TRUE(result["complete"].boolean());

    const HostRun plain = planted.scenario.run({"hosts", planted.tree});
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_THAT(plain.lines, Contains(tree + "\\App\\host.exe  imports RuntimeManager.dll"));
    EXPECT_THAT(plain.lines,
                Contains(tree + "\\Beside\\dynamic.exe  RuntimeManager.dll beside it"));
    EXPECT_THAT(plain.lines, Contains(StartsWith(tree + "\\Old\\old32.exe  imports "
                                                        "RuntimeManager.dll; a 32-bit program")));
    EXPECT_THAT(plain.lines, Contains("not followed: " + tree +
                                      "\\Links\\elsewhere (a junction or symbolic link)"));
    EXPECT_THAT(plain.lines, Contains("4 programs using RuntimeManager.dll under " + tree));
}

// Without a folder: both Program Files folders, where a host planted in the 64-bit one and a
// 32-bit one in the other are found.
TEST(RtmHosts, searchesBothProgramFilesFoldersByDefault) {
    MachineState machine; // clears C:\Program Files\Ostrevia before and after
    const std::string programFiles = "C:\\Program Files";
    const std::string programFilesX86 = "C:\\Program Files (x86)";
    const std::string host = programFiles + "\\Ostrevia\\Tools\\host.exe";
    const std::string old = programFilesX86 + "\\RtmHostsTest\\old32.exe";
    Scenario scenario = RtmScenario();
    scenario.builtFile("host_plain.exe", host).file(old, Program(false, {"RuntimeManager.dll"}));
    const HostRun run = scenario.run({"hosts", "--json"});
    RemoveTree(programFilesX86 + "\\RtmHostsTest");
    const JsonValue result = JsonOutput(run);
    ASSERT_EQ(result["folders"].items().size(), 2u);
    EXPECT_EQ(result["folders"].items()[0].string(), programFiles);
    EXPECT_EQ(result["folders"].items()[1].string(), programFilesX86);
    const std::set<std::string> found = PathsOf(result["hosts"]);
    EXPECT_EQ(found.count(host), 1u);
    EXPECT_EQ(found.count(old), 1u);
    EXPECT_EQ(run.exitCode, 0u);
}

// Runs a Unix shell command in `folder` under Wine, which starts it without a handle to wait on:
// the command makes `done` last, and that is waited for.
void RunShell(const std::string& folder, const std::string& command) {
    std::string commandLine = "sh -c \"" + command + " && mkdir done\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA("Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, folder.c_str(), &startup, &process))
        << "cannot start sh: " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string done = folder + "\\done";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(GetFileAttributesA(done.c_str()), INVALID_FILE_ATTRIBUTES) << command;
}

// A folder name can hold a control byte (Windows refuses to make one, a Unix file system under
// Wine has them): rtm hosts shows it as \xHH, whether it lists the folder or cannot.
TEST(RtmHosts, controlBytesInFolderNamesAreEscaped) {
    Scenario scenario = RtmScenario();
    scenario.builtFile("host_plain.exe", "seed\\app.exe").folder("tree");
    RunShell(scenario.folderPath(),
             "d=$(printf 'tree/a\\033[31mb'); mkdir -p $d && cp seed/app.exe $d/app.exe");
    const HostRun run = scenario.run({"hosts", scenario.path("tree")});
    EXPECT_THAT(run.lines, Contains(HasSubstr(scenario.path("tree") + "\\a\\x1b[31mb")));
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << ::testing::PrintToString(line);
    }
}

TEST(RtmHosts, findsNothingInAFolderWithoutHostsAndRefusesAFolderThatIsNone) {
    Scenario scenario = RtmScenario();
    scenario.builtFile("locator_host.exe", "empty\\plain.exe").file("afile.txt", "text");
    const HostRun none = scenario.run({"hosts", scenario.path("empty")});
    EXPECT_EQ(none.exitCode, 1u);
    EXPECT_THAT(none.lines,
                Contains("0 programs using RuntimeManager.dll under " + scenario.path("empty")));
    for (const std::string& wrong : {scenario.path("missing"), scenario.path("afile.txt")}) {
        const HostRun run = scenario.run({"hosts", wrong});
        EXPECT_EQ(run.exitCode, 2u) << wrong;
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_THAT(run.lines[0], StartsWith("rtm hosts: "));
    }
}

TEST(RtmCheckHostsUnder, checksEachProgramThatCanLoadTheLibrary) {
    PlantedTree planted;
    planted.scenario.engine("tree\\App\\zbrt.dll", "17.0");
    const HostRun run = planted.scenario.run({"check", "--json", "--hosts-under", planted.tree});
    // One JSON object, one member of "hosts" per program checked.
    std::set<std::string> checked;
    const JsonValue result = JsonOutput(run);
    EXPECT_EQ(result["command"].string(), "check");
    for (const JsonValue& host : result["hosts"].items()) {
        checked.insert(host["host"].string());
    }
    const std::string& tree = planted.tree;
    // The 32-bit program that imports the library is reported, not searched for.
    EXPECT_EQ(checked,
              (std::set<std::string>{tree + "\\App\\host.exe", tree + "\\App\\Tools\\delay.exe",
                                     tree + "\\Beside\\dynamic.exe", tree + "\\Old\\old32.exe"}));
    // The engine beside host.exe is found for that host: a finding, so exit status 1.
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_THAT(run.lines, Not(Contains(HasSubstr("passed over"))));

    const HostRun plain = planted.scenario.run({"check", "--hosts-under", planted.tree});
    EXPECT_EQ(LinesStartingWith(plain, "host:").size(), 4u);
    EXPECT_THAT(plain.lines, Contains("host:    " + tree + "\\App\\host.exe"));
}

// A 32-bit program that imports the library cannot load the 64-bit DLL: every call it makes
// fails, which check --hosts-under reports as a problem (exit status 1), as rtm hosts marks it.
TEST(RtmCheckHostsUnder, aThirtyTwoBitProgramThatImportsTheLibraryIsAProblem) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario = RtmScenario();
    scenario.file("tree\\Old\\old32.exe", Program(false, {"KERNEL32.dll", "RuntimeManager.dll"}))
        .file("tree\\Old\\RuntimeManager.dll", "a copy")
        .file("tree\\Aside\\beside32.exe", Program(false, {"KERNEL32.dll"}))
        .file("tree\\Aside\\RuntimeManager.dll", "a copy");
    const std::string old = scenario.path("tree\\Old\\old32.exe");
    const std::string beside = scenario.path("tree\\Aside\\beside32.exe");

    const HostRun run = scenario.run({"check", "--json", "--hosts-under", scenario.path("tree")});
    EXPECT_EQ(run.exitCode, 1u);
    const JsonValue result = JsonOutput(run);
    ASSERT_EQ(result["hosts"].items().size(), 1u);
    const JsonValue& host = result["hosts"].items()[0];
    EXPECT_EQ(host["host"].string(), old);
    EXPECT_THAT(host["cannotLoad"].string(), HasSubstr("a 32-bit program"));
    EXPECT_TRUE(host["setting"].isNull());
    EXPECT_FALSE(host["clean"].boolean());
    ASSERT_EQ(host["findings"].items().size(), 1u);
    const JsonValue& finding = host["findings"].items()[0];
    EXPECT_EQ(finding["severity"].string(), "problem");
    EXPECT_EQ(finding["kind"].string(), "cannot-load-library");
    EXPECT_EQ(finding["subject"].string(), old);
    // One that only has the DLL beside it need not use it: passed over with a note.
    EXPECT_THAT(run.lines, Contains(HasSubstr("passed over: " + beside)));

    const HostRun plain = scenario.run({"check", "--hosts-under", scenario.path("tree")});
    EXPECT_EQ(plain.exitCode, 1u);
    EXPECT_THAT(plain.lines, Contains("host:    " + old));
    EXPECT_THAT(plain.lines,
                Contains("problem: " + old +
                         " imports RuntimeManager.dll but is a 32-bit program: it cannot load the "
                         "64-bit RuntimeManager.dll; no call it makes to the library can work"));
    EXPECT_THAT(plain.lines, Contains("1 problem, 0 warnings"));
    EXPECT_THAT(plain.lines, Not(Contains(StartsWith("setting:"))));
}

TEST(RtmCheckHostsUnder, saysSoWhenThereIsNothingToCheck) {
    Scenario scenario = RtmScenario();
    scenario.builtFile("locator_host.exe", "empty\\plain.exe");
    const HostRun run = scenario.run({"check", "--hosts-under", scenario.path("empty")});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_THAT(run.lines, Contains(HasSubstr("nothing was checked")));
    EXPECT_THAT(run.lines, ::testing::Not(Contains("no problems found")));
}

} // namespace
