// The check rtm load and rtm explain make after the choice: is the engine chosen one of the
// versions the request asked for, and, when nothing was found, what is installed and what would
// satisfy the request.
#pragma once

#include "output/JsonWriter.h"

#include "RuntimeManagerInternal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AnsweredRequest {
    const char* dllName;
    const char* version;
    bool exact;
    bool ff;
    bool switchOn;              // the switch while the loader ran
    const char* hostExecutable; // the host the search ran for; null for rtm.exe itself
};

struct Answer {
    bool loaded;
    std::string path;          // the engine's path, or of the file that failed to load
    std::string engineVersion; // what GetZBVersion reports for the engine loaded
    int32_t error;
    // The library's own report of its pick, when its loaders ran with an observer; the warning
    // is then the one it gives.
    const PickFacts* pick = nullptr;
};

struct AnswerWarning {
    std::string kind;  // "wrong-version" or "not-an-engine"
    std::string place; // the locator's name of the place the file came from, or empty
    std::string text;
};

struct InstalledCopy {
    std::string version;
    std::string path;
};

struct AnswerReport {
    std::vector<std::string> asked; // the versions the walk asked for, in order
    std::optional<AnswerWarning> warning;
    bool nothingFound = false;
    std::vector<InstalledCopy> installed; // when nothing was found
    std::vector<std::string> toSatisfy;   // when nothing was found: what to create
};

AnswerReport CheckAnswer(const AnsweredRequest& request, const Answer& answer);

void PrintAnswerReport(const AnswerReport& report);
void WriteAnswerMembers(JsonWriter& json, const AnswerReport& report);

// 3 when the engine loaded is not what the request asked for; else 0 loaded, 1 not.
int AnswerExitStatus(const AnswerReport& report, bool loaded);
