// The --json contract as a fleet script relies on it: one document whatever happens, the
// results of --needs in it, "clean" exactly when the exit status is 0, and the machine's
// findings once for any number of hosts. (The harness also holds every --json run of the suite
// to one document, and the schema test validates each.)
#include "RtmScenarioSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

std::string CopiedHostAt(const Scenario& scenario, const std::string& relative) {
    const std::string path = scenario.path(relative);
    CreateFolders(path.substr(0, path.find_last_of('\\')));
    CopyFileA((BinFolder() + "\\host_plain.exe").c_str(), path.c_str(), FALSE);
    return path;
}

// Each way a run can end without its answer gives the error document: the message, the exit
// status and clean false; and a run that finds nothing still answers with its document.
TEST(RtmJsonContract, everyFailureEndsInOneDocument) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    scenario.separateErrors().folder("empty").file("list.ini", "[ZBRT]\r\n");
    struct Case {
        std::vector<std::string> arguments;
        DWORD exit;
        const char* error; // in the document's "error"; null: the command's own answer
    };
    const Case cases[] = {
        {{"check", "--json", "--hosts-under", scenario.path("empty")},
         1,
         "no program under the folders uses RuntimeManager.dll"},
        {{"load", "--json", "--preload", scenario.path("missing.dll"), "zbrt.dll", "18.0"},
         1,
         "cannot preload"},
        {{"explain", "--json", "--preload", scenario.path("missing.dll"), "zbrt.dll", "18.0"},
         1,
         "cannot preload"},
        {{"ini", "--json", scenario.path("list.ini")}, 2, "unknown option --json"},
        {{"list", "--json"}, 1, nullptr},
        {{"hosts", "--json", scenario.path("empty")}, 1, nullptr},
        {{"check", "--json"}, 1, nullptr},
        {{"version", "--json", scenario.path("list.ini")}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const HostRun run = scenario.run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exit);
        ASSERT_THAT(run.lines, SizeIs(1u)) << "standard output is the document alone";
        const JsonValue document = JsonOutput(run);
        EXPECT_EQ(document["schema"].number(), 2);
        EXPECT_FALSE(document["computer"].string().empty());
        EXPECT_TRUE(std::regex_match(document["time"].string(),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z")))
            << document["time"].string();
        if (c.error != nullptr) {
            EXPECT_THAT(document["error"].string(), HasSubstr(c.error));
            EXPECT_EQ(document["exit"].number(), static_cast<double>(c.exit));
            EXPECT_FALSE(document["clean"].boolean());
            // The same message, for a person, on standard error.
            EXPECT_THAT(run.errorLines, Contains(HasSubstr(c.error)));
        } else {
            EXPECT_FALSE(document.has("error"));
        }
    }
    // Without a library beside rtm.exe, load still answers in one document.
    scenario.builtFile("rtm.exe", "alone\\rtm.exe");
    const HostRun alone = scenario.runFromBin(scenario.path("alone\\rtm.exe"),
                                              {"load", "--json", "zbrt.dll", "18.0"});
    EXPECT_EQ(alone.exitCode, 1u);
    EXPECT_THAT(JsonOutput(alone)["error"].string(),
                HasSubstr("there is no RuntimeManager.dll beside rtm.exe"));
}

// --help with --json is a document too, whose "help" is the text.
TEST(RtmJsonContract, helpWithJsonIsOneDocument) {
    Scenario scenario = RtmScenario();
    for (const char* command : {"check", "list", "--help"}) {
        SCOPED_TRACE(command);
        const HostRun run = std::string(command) == "--help"
                                ? scenario.run({"--help", "--json"})
                                : scenario.run({command, "--help", "--json"});
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_THAT(run.lines, SizeIs(1u));
        EXPECT_THAT(JsonOutput(run)["help"].string(), HasSubstr("usage: rtm"));
    }
}

// --needs answers in the document: each call with ok and the finding that breaks it. clean is
// true exactly when the exit status is 0, at the top and for each host.
TEST(RtmJsonContract, needsAreAnsweredAndCleanIsTheExitStatus) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("20.0"), "19.0"); // the 20.0 folder holds a 19.0 engine
    Scenario scenario = RtmScenario();
    struct Case {
        const char* needs;
        std::vector<std::string> ids; // in the document's needs, in order
        DWORD exit;
    };
    const Case cases[] = {
        {"exact:21.0", {"exact:21.0"}, 0},
        {"exact:21.0,exact:20.0", {"exact:21.0", "exact:20.0"}, 1},
        {"exact:20.0", {"exact:20.0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needs);
        const HostRun run = scenario.run({"check", "--json", "--needs", c.needs});
        const JsonValue document = JsonOutput(run);
        EXPECT_EQ(run.exitCode, c.exit);
        EXPECT_EQ(document["clean"].boolean(), c.exit == 0);
        EXPECT_EQ(CheckedHostOf(document)["clean"].boolean(), c.exit == 0);
        const std::vector<JsonValue>& needs = document["needs"].items();
        ASSERT_EQ(needs.size(), c.ids.size());
        for (std::size_t i = 0; i < needs.size(); ++i) {
            EXPECT_EQ(needs[i]["id"].string(), c.ids[i]);
            if (c.ids[i] == "exact:21.0") {
                EXPECT_TRUE(needs[i]["ok"].boolean());
                EXPECT_TRUE(needs[i]["brokenBy"].isNull());
            } else {
                EXPECT_FALSE(needs[i]["ok"].boolean());
                EXPECT_THAT(needs[i]["brokenBy"].string(), HasSubstr("version-mismatch:"));
            }
        }
    }
    // Without --needs the check is not clean (the mismatch breaks exact:20.0): exit 1, clean
    // false; with a need that holds, exit 0 and clean true although a problem is found.
    const HostRun all = scenario.run({"check", "--json"});
    EXPECT_EQ(all.exitCode, 1u);
    EXPECT_FALSE(JsonOutput(all)["clean"].boolean());
    const HostRun met = scenario.run({"check", "--json", "--needs", "latest:21.0"});
    EXPECT_EQ(met.exitCode, 0u);
    EXPECT_TRUE(JsonOutput(met)["clean"].boolean());
}

// A finding about the machine is given once under machine.findings, and each host refers to it
// by id with what it does there; one about a host stays with that host. One host or several,
// the document has the same shape; the text prints the machine's findings once.
TEST(RtmJsonContract, machineFindingsAreGivenOnceAndHostsReferToThemById) {
    MachineState machine;
    Scenario scenario = RtmScenario();
    InstallEngine(SharedDll("21.0"), "21.0");
    machine.registryPath("19.0", scenario.path("gone"));
    const std::string plain = CopiedHostAt(scenario, "plain\\host.exe");
    const std::string beside = CopiedHostAt(scenario, "beside\\host.exe");
    scenario.engine("beside\\zbrt.dll", "17.0");

    const JsonValue one = JsonOutput(scenario.run({"check", "--json", "--host", plain}));
    const JsonValue two =
        JsonOutput(scenario.run({"check", "--json", "--host", plain, "--host", beside}));
    ASSERT_THAT(one["hosts"].items(), SizeIs(1u));
    ASSERT_THAT(two["hosts"].items(), SizeIs(2u));
    for (const JsonValue* document : {&one, &two}) {
        const std::vector<JsonValue>& machineFindings = (*document)["machine"]["findings"].items();
        ASSERT_THAT(machineFindings, SizeIs(1u));
        const JsonValue& gone = machineFindings.front();
        EXPECT_EQ(gone["kind"].string(), "folder-missing");
        EXPECT_THAT(gone["id"].string(), HasSubstr("folder-missing:"));
        for (const JsonValue& host : (*document)["hosts"].items()) {
            const std::vector<JsonValue>& findings = host["findings"].items();
            const auto entry = std::find_if(findings.begin(), findings.end(), [&](const auto& f) {
                return f["id"].string() == gone["id"].string();
            });
            ASSERT_NE(entry, findings.end()) << host["host"].string();
            EXPECT_TRUE((*entry)["machineWide"].boolean());
            EXPECT_FALSE(entry->has("text")) << "described once, under machine";
            EXPECT_TRUE(entry->has("broken"));
            EXPECT_TRUE(entry->has("actions"));
        }
    }
    // The engine beside the second host is that host's alone, with all its members.
    const JsonValue besideHost = CheckedHostOf(two, 1);
    const std::vector<JsonValue>& findings = two["hosts"].items()[1]["findings"].items();
    const auto own = std::find_if(findings.begin(), findings.end(), [](const JsonValue& f) {
        return f["kind"].string() == "answers-every-version";
    });
    ASSERT_NE(own, findings.end());
    EXPECT_FALSE((*own)["machineWide"].boolean());
    EXPECT_THAT((*own)["text"].string(), HasSubstr(scenario.path("beside\\zbrt.dll")));
    EXPECT_THAT(two["machine"]["findings"].items().front()["subject"].string(),
                Not(HasSubstr("beside")));
    EXPECT_FALSE(besideHost["findings"].items().empty());

    // The text says the machine's finding once, before the hosts.
    const HostRun text = scenario.run({"check", "--host", plain, "--host", beside});
    const std::string machineText = two["machine"]["findings"].items().front()["text"].string();
    std::size_t said = 0;
    for (const std::string& line : text.lines) {
        said += line.find(machineText) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1u);
    EXPECT_THAT(text.lines,
                Contains(HasSubstr("machine-wide finding " +
                                   two["machine"]["findings"].items().front()["id"].string())));
    EXPECT_THAT(text.lines, Not(IsEmpty()));
}

// --hosts-under says in the document what it searched, and where it did not look.
TEST(RtmJsonContract, hostsUnderNamesWhatItSearched) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    Scenario scenario = RtmScenario();
    CopiedHostAt(scenario, "tree\\app\\host.exe");
    const JsonValue under =
        JsonOutput(scenario.run({"check", "--json", "--hosts-under", scenario.path("tree")}));
    ASSERT_EQ(under["hostsUnder"]["folders"].items().size(), 1u);
    EXPECT_EQ(under["hostsUnder"]["folders"].items()[0].string(), scenario.path("tree"));
    EXPECT_TRUE(under["hostsUnder"]["unlisted"].items().empty());
    EXPECT_TRUE(under["hostsUnder"]["complete"].boolean());
    EXPECT_EQ(under["hosts"].items().size(), 1u);
    EXPECT_TRUE(JsonOutput(scenario.run({"check", "--json"}))["hostsUnder"].isNull());
}

} // namespace
