// What the tests of rtm and of the library's trace share: the shared engine folders' DLLs, a
// scenario whose host is rtm itself, the one JSON line of a --json run, and case names.
#pragma once

#include "JsonValue.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <string>

// An engine DLL in the shared Program Files folder of `version`.
std::string SharedDll(const std::string& version, const std::string& name = "zbrt.dll");

// A scenario whose host is rtm.exe itself, so that rtm.ini and rtm.exe's folder are the host's.
Scenario RtmScenario();

// The one JSON line of a --json run; engines may print lines of their own around it. Fails the
// test when there is none or it is not valid JSON.
JsonValue JsonOutput(const HostRun& run);

// One host of an rtm check document, as a script that joins the document's parts reads it: its
// entries of machine-wide findings carry the members given once under "machine" too.
JsonValue CheckedHostOf(const JsonValue& check, std::size_t index = 0);

// `rtm check --host` of the scenario's host, as CheckedHostOf gives its one host.
JsonValue HostCheckJson(const Scenario& scenario);

// The first finding of `kind` in a host's check, or null.
const JsonValue* FindingOfKind(const JsonValue& check, const std::string& kind);

// Names each instance of a table of cases after its case's `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};
