// rtm load: the request answered by RuntimeManager.dll beside rtm.exe through its exports, as a
// host calls it, printed as rtm explain prints its own answer so that the two can be compared.
#include "commands/LoadCommand.h"
#include "output/JsonAnswer.h"

#include "check/AnswerCheck.h"
#include "commands/RequestAndOutcome.h"
#include "output/EngineOutput.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"

#include "RuntimeManager.h"
#include "UniqueHandle.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

int ExitStatus(const LoadOutcome& outcome, const OutcomeCheck& check) {
    return AnswerExitStatus(check.answer, outcome.engine != nullptr);
}

using LoaderFn = decltype(&LoadExactRTE);
using VersionFn = decltype(&GetZBVersion);
using SwitchFn = decltype(&IsBackwardCompatibleLoadEnabled);

} // namespace

int RunLoadCommand(int argc, char** argv) {
    int status = 2;
    std::optional<LoadRequest> request = ParseLoadRequest(argc, argv, false, status);
    if (!request) {
        return status;
    }
    // Declared first, so that it still diverts while the modules below are freed.
    EngineOutputDiversion diversion;
    std::vector<unique_hmodule> preloaded;
    if (!PreloadModules(*request, preloaded)) {
        return 1;
    }
    // The DLL beside rtm.exe by its full path, so that no other copy on the search path answers.
    const std::string libraryPath = LibraryPath();
    if (GetFileAttributesA(libraryPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ReportFailure("rtm load: there is no " + std::string(kLibraryName) + " beside rtm.exe (" +
                      libraryPath +
                      "): rtm load asks that DLL, as a host does; rtm explain runs the library's "
                      "code built into rtm.exe and needs none");
        return 1;
    }
    const unique_hmodule library(LoadLibraryA(libraryPath.c_str()));
    if (!library) {
        const DWORD error = GetLastError();
        ReportFailure("rtm load: cannot load " + libraryPath + ": error " +
                      ErrorText(error, libraryPath.c_str()));
        return 1;
    }
    const auto loader = ExportedFunction<LoaderFn>(
        library.get(), request->exact ? "LoadExactRTE" : "LoadLatestCompatibleRTE");
    const auto version = ExportedFunction<VersionFn>(library.get(), "GetZBVersion");
    const auto switchState =
        ExportedFunction<SwitchFn>(library.get(), "IsBackwardCompatibleLoadEnabled");
    if (loader == nullptr || version == nullptr || switchState == nullptr) {
        ReportFailure("rtm load: " + libraryPath + " lacks the loader exports");
        return 1;
    }

    LoadOutcome outcome;
    char path[MAX_PATH] = "";
    const unique_hmodule engine(
        loader(&outcome.error, request->dllName, request->version, path, request->ff ? 1 : 0));
    outcome.engine = engine.get();
    outcome.path = path;
    outcome.engineVersion = outcome.engine != nullptr ? version(outcome.engine) : "";
    outcome.switchOn = switchState() != 0;
    const OutcomeCheck check = CheckOutcome(*request, outcome, libraryPath, nullptr);

    diversion.restore();
    if (request->json) {
        JsonWriter json;
        json.beginObject();
        WriteRequestMembers(json, "load", *request);
        WriteOutcomeMembers(json, outcome);
        WriteOutcomeCheckMembers(json, check);
        PrintJsonDocument(json.endObject().text());
    } else {
        TraceFormatter formatter(PrintTraceLine, &diversion);
        if (request->versionNote) {
            formatter.text("note: " + *request->versionNote);
        }
        if (const std::optional<std::string> variant = VariantNote(*request)) {
            formatter.text(*variant);
        }
        PrintOutcome(formatter, outcome);
        PrintOutcomeCheck(check);
    }
    diversion.divert();
    return ExitStatus(outcome, check);
}
