// Every rtm --json run of the suite is held to one document, which is kept for the schema test.
#include "JsonDocuments.h"

#include "JsonValue.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// JSON text of a string, for the record kept beside the document.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// "Suite.test-PID-N": parameterised names have '/' in them, which a file name cannot.
std::string DocumentName() {
    static std::atomic<unsigned> count{0};
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                       : std::string("outside-a-test");
    std::replace(name.begin(), name.end(), '/', '_');
    return name + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
}

} // namespace

std::string JsonDocumentsFolder() {
    return BinFolder() + "\\json-documents";
}

void KeepJsonDocument(const std::string& program, const std::vector<std::string>& arguments,
                      const HostRun& run) {
    if (!EndsWith(program, "rtm.exe") ||
        std::find(arguments.begin(), arguments.end(), "--json") == arguments.end()) {
        return;
    }
    std::vector<std::string> documents;
    for (const std::string& line : run.lines) {
        if (!line.empty() && line[0] == '{') {
            documents.push_back(line);
        }
    }
    std::string shown;
    for (const std::string& argument : arguments) {
        shown += " " + argument;
    }
    EXPECT_EQ(documents.size(), 1u) << "rtm" << shown << " printed " << documents.size()
                                    << " JSON lines, exit status " << run.exitCode;
    if (documents.size() != 1) {
        return;
    }
    EXPECT_TRUE(JsonValue::Parse(documents.front()).has_value())
        << "rtm" << shown << ": not valid JSON: " << documents.front();
    CreateFolders(JsonDocumentsFolder());
    std::string record = "{\"arguments\":[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        record += (i == 0 ? "" : ",") + Quoted(arguments[i]);
    }
    record +=
        "],\"exit\":" + std::to_string(run.exitCode) + ",\"document\":" + documents.front() + "}\n";
    std::ofstream(JsonDocumentsFolder() + "\\" + DocumentName() + ".json", std::ios::binary)
        << record;
}
