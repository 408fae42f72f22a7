// What rtm load and rtm explain share: the request read from the command line, what the
// loader call left behind, and how both print and write it, so that the two can be compared.
#pragma once

#include "check/AnswerCheck.h"
#include "commands/HostOption.h"
#include "output/JsonWriter.h"

#include "UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

class TraceFormatter;

inline constexpr char kLibraryName[] = "RuntimeManager.dll";

struct LoadRequest {
    bool exact = false;
    bool ff = false;
    bool json = false;
    bool noLoad = false; // explain only: stop before the load, read the file as data
    const char* dllName = nullptr;
    const char* version = nullptr;
    std::optional<HostTarget> host; // --host, resolved; explain only
    std::string workingFolder;      // --cwd, full path; empty: not given
    std::vector<const char*> preload;
    std::optional<std::string> versionNote; // the version has no row in the compatibility map
};

// What a loader call left behind, whichever code made it.
struct LoadOutcome {
    HMODULE engine = nullptr;
    std::string path; // the host's path buffer: the engine, or the last file that failed
    std::string engineVersion;
    int32_t error = 0;
    bool switchOn = false;
};

// What rtm says about an outcome besides the outcome itself.
struct OutcomeCheck {
    AnswerReport answer;
    std::optional<std::string> loadFailure; // a failed load, in a user's words
    std::optional<std::string> libraryNote; // the DLL beside rtm.exe is another build
};

// Reads DLLNAME VERSION and the options; `takesHost`: explain's options (--host, --no-load).
// Empty after wrong usage, with `status` set to the exit status.
std::optional<LoadRequest> ParseLoadRequest(int argc, char** argv, bool takesHost, int& status);

// Loads the DLLs named with --preload, as a host that already holds those engines would have.
bool PreloadModules(const LoadRequest& request, std::vector<unique_hmodule>& modules);

// `pick`: the library's own report of what it picked, when its loaders ran here.
OutcomeCheck CheckOutcome(const LoadRequest& request, const LoadOutcome& outcome,
                          const std::string& libraryPath, const char* hostExecutable,
                          const PickFacts* pick = nullptr);

// `warningShown`: the library's formatter printed the warning already, at the pick.
void PrintOutcomeCheck(const OutcomeCheck& check, bool warningShown = false);

// The library's warning when DLLNAME and --ff disagree (zbffrt.dll without it, zbrt.dll with
// it), or nothing.
std::optional<std::string> VariantNote(const LoadRequest& request);

void WriteOutcomeCheckMembers(JsonWriter& json, const OutcomeCheck& check);
void WriteOutcomeMembers(JsonWriter& json, const LoadOutcome& outcome);
void WriteRequestMembers(JsonWriter& json, const char* command, const LoadRequest& request);

// The formatter's lines are rtm's own output, also while the engines' output is diverted;
// `context` is the EngineOutputDiversion.
void PrintTraceLine(const char* line, void* context);

void PrintOutcome(TraceFormatter& formatter, const LoadOutcome& outcome);

// The DLL beside rtm.exe, which rtm load calls by its full path.
std::string LibraryPath();
