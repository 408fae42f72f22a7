// What rtm load and rtm explain share: reading the request, checking and printing the outcome.
#include "commands/RequestAndOutcome.h"
#include "output/JsonAnswer.h"

#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "output/EngineOutput.h"
#include "output/LibraryVersion.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"
#include "pe/EngineFile.h"

#include "RTECompatibilityMap.h"
#include "locator/PathRules.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <iterator>

namespace {

// A failed load's message names the file that failed in place of the system's %1.
const char* InsertOf(const LoadOutcome& outcome) {
    return outcome.path.empty() ? nullptr : outcome.path.c_str();
}

// Why the file found did not load: the code in words, what the file itself is, and the
// system's message with the file's path filled in.
std::string LoadFailureText(const LoadOutcome& outcome) {
    const auto code = static_cast<DWORD>(outcome.error);
    const EngineFileVerdict verdict = VerdictOf(InspectEngineFile(outcome.path));
    const bool notADll =
        verdict == EngineFileVerdict::NotPe || verdict == EngineFileVerdict::Not64Bit ||
        verdict == EngineFileVerdict::OtherCpu || verdict == EngineFileVerdict::NotDll;
    const char* words = notADll ? VerdictText(verdict) : LoadErrorWords(code);
    std::string text = outcome.path + ": " + (words != nullptr ? words : "did not load");
    const std::string message = SystemMessage(code, InsertOf(outcome));
    return message.empty() ? text : text + "; the system says: " + message;
}

// "16.0 to 21.0", from the library's table.
std::string KnownVersions() {
    constexpr std::size_t count = std::size(VersionTable);
    return std::string(VersionTable[0].versionString) + " to " +
           VersionTable[count - 1].versionString;
}

// The library loads any version its search does not refuse, one without a row in its map
// exactly as written; a note says so, so that a typing error still shows.
std::optional<std::string> VersionNote(const char* version) {
    if (FindCompatibilityRow(VersionStringToCode(version)) != nullptr) {
        return std::nullopt;
    }
    // The library's own test of a version it joins into paths.
    if (!IsSinglePathComponent(version)) {
        return "\"" + std::string(version) +
               "\" is no single folder name, so the library's search skips every place that "
               "joins the version into a path; the host INI file's DLLPath and the executable's "
               "folder need no version and are still searched";
    }
    return "\"" + std::string(version) + "\" is looked up exactly as written; the library knows " +
           KnownVersions();
}

} // namespace

// `pick`: the library's own report of what it picked, when its loaders ran here.
OutcomeCheck CheckOutcome(const LoadRequest& request, const LoadOutcome& outcome,
                          const std::string& libraryPath, const char* hostExecutable,
                          const PickFacts* pick) {
    OutcomeCheck check;
    check.answer = CheckAnswer(
        {request.dllName, request.version, request.exact, request.ff, outcome.switchOn,
         hostExecutable},
        {outcome.engine != nullptr, outcome.path, outcome.engineVersion, outcome.error, pick});
    if (outcome.engine == nullptr && outcome.error != 0 && !outcome.path.empty()) {
        check.loadFailure = LoadFailureText(outcome);
    }
    if (GetFileAttributesA(libraryPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        check.libraryNote = LibraryMismatchNote(libraryPath);
    }
    return check;
}

// `warningShown`: the library's formatter printed the warning already, at the pick.
void PrintOutcomeCheck(const OutcomeCheck& check, bool warningShown) {
    if (check.loadFailure) {
        std::printf("meaning: %s\n", Escaped(*check.loadFailure).c_str());
    }
    AnswerReport report = check.answer;
    if (warningShown) {
        report.warning.reset();
    }
    PrintAnswerReport(report);
    if (check.libraryNote) {
        std::printf("note: %s\n", Escaped(*check.libraryNote).c_str());
    }
}

void WriteOutcomeCheckMembers(JsonWriter& json, const OutcomeCheck& check) {
    json.key("meaning").stringOrNull(check.loadFailure ? check.loadFailure->c_str() : nullptr);
    WriteAnswerMembers(json, check.answer);
    json.key("libraryNote").stringOrNull(check.libraryNote ? check.libraryNote->c_str() : nullptr);
}

std::optional<LoadRequest> ParseLoadRequest(int argc, char** argv, bool takesHost, int& status) {
    CommandLine line(argc, argv, ParserOptionsOf(takesHost ? "explain" : "load"),
                     {"DLLNAME", "VERSION"}, 2);
    if (!line.error().empty()) {
        status = UsageError(argv[0], line.error());
        return std::nullopt;
    }
    LoadRequest request;
    request.exact = line.has("--exact");
    request.ff = line.has("--ff");
    request.json = line.has("--json");
    request.dllName = line.positional(0);
    request.version = line.positional(1);
    request.preload = line.values("--preload");
    request.noLoad = line.has("--no-load");
    // Every version is the library's to take: its search skips the places that join one into a
    // path it refuses, and the note says so.
    request.versionNote = VersionNote(request.version);
    if (request.noLoad && !request.preload.empty()) {
        status = UsageError(argv[0], "--no-load runs no engine code, --preload loads a DLL and "
                                     "runs its code: give one of them");
        return std::nullopt;
    }
    if (const int refused = ReadHostOption(line, argv[0], request.host); refused != 0) {
        status = refused;
        return std::nullopt;
    }
    if (const int refused = ReadWorkingFolderOption(line, argv[0], request.workingFolder);
        refused != 0) {
        status = refused;
        return std::nullopt;
    }
    // The loads rtm makes itself then search the folder the host starts in, as the host's do.
    if (!request.workingFolder.empty() && !SetCurrentDirectoryA(request.workingFolder.c_str())) {
        status = UsageRefusal(argv[0], "--cwd " + request.workingFolder + " cannot be entered");
        return std::nullopt;
    }
    return request;
}

// Loads the DLLs named with --preload, as a host that already holds those engines would have.
bool PreloadModules(const LoadRequest& request, std::vector<unique_hmodule>& modules) {
    for (const char* path : request.preload) {
        modules.emplace_back(LoadLibraryA(FullPath(path).c_str()));
        if (!modules.back()) {
            const DWORD error = GetLastError();
            ReportFailure("rtm: cannot preload " + Escaped(path) + ": error " +
                          Escaped(ErrorText(error, path)));
            return false;
        }
    }
    return true;
}

void WriteOutcomeMembers(JsonWriter& json, const LoadOutcome& outcome) {
    json.key("loaded").boolean(outcome.engine != nullptr);
    json.key("path").stringOrNull(outcome.path.empty() ? nullptr : outcome.path.c_str());
    json.key("engineVersion")
        .stringOrNull(outcome.engine != nullptr || !outcome.engineVersion.empty()
                          ? outcome.engineVersion.c_str()
                          : nullptr);
    json.key("error").number(outcome.error);
    json.key("message").string(SystemMessage(static_cast<DWORD>(outcome.error), InsertOf(outcome)));
    json.key("switch").boolean(outcome.switchOn);
}

std::optional<std::string> VariantNote(const LoadRequest& request) {
    TraceLine line;
    if (!AddVariantWarning(line, request.dllName, request.version, request.ff ? 1 : 0)) {
        return std::nullopt;
    }
    return std::string(line.finish());
}

void WriteRequestMembers(JsonWriter& json, const char* command, const LoadRequest& request) {
    WriteDocumentHead(json, command, RtmVersion());
    json.key("dll").string(request.dllName);
    json.key("version").string(request.version);
    json.key("versionNote")
        .stringOrNull(request.versionNote ? request.versionNote->c_str() : nullptr);
    const std::optional<std::string> variant = VariantNote(request);
    json.key("variantNote").stringOrNull(variant ? variant->c_str() : nullptr);
    json.key("exact").boolean(request.exact);
    json.key("ff").boolean(request.ff);
}

// The formatter's lines are rtm's own output, also while the engines' output is diverted.
void PrintTraceLine(const char* line, void* context) {
    static_cast<EngineOutputDiversion*>(context)->writeLine(Escaped(line).c_str());
}

void PrintOutcome(TraceFormatter& formatter, const LoadOutcome& outcome) {
    formatter.outcome(TraceOutcome{outcome.engine, outcome.path.c_str(),
                                   outcome.engineVersion.c_str(), outcome.error, outcome.switchOn});
}

// The DLL beside rtm.exe, which rtm load calls by its full path.
std::string LibraryPath() {
    return ExecutableFolder() + "\\" + kLibraryName;
}
