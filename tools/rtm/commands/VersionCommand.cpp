// rtm version: the version string an engine DLL (or an executable that is an engine) carries,
// read from the file as data.
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "output/JsonAnswer.h"
#include "commands/VersionCommand.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"
#include "pe/EngineFile.h"

#include <cstdio>
#include <string>

int RunVersionCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("version"), {"DLLPATH"}, 1);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const std::string path = FullPath(line.positional(0));
    // Inspecting a DLL must not run its code, and a DLL whose dependencies are missing, or one
    // the system would refuse, still shows what it is. The exported version variable is
    // initialised data, so the file holds the text that GetZBVersion reports once it is loaded.
    EngineFileFacts facts = InspectEngineFile(path);
    // A host executable may itself be an engine: judged as a DLL would be.
    facts.isDll = facts.isDll || facts.isExecutableImage;
    const EngineFileVerdict verdict = VerdictOf(facts);
    const std::string version = facts.version.value_or("");

    if (line.has("--json")) {
        JsonWriter json;
        WriteDocumentHead(json.beginObject(), "version", RtmVersion());
        json.key("path").string(path);
        json.key("verdict").string(VerdictName(verdict));
        json.key("version").stringOrNull(facts.version ? version.c_str() : nullptr);
        json.key("enable").boolean(facts.exportsEnable);
        PrintJsonDocument(json.endObject().text());
    } else {
        // The path and the version text come from the machine: shown escaped.
        const std::string shownPath = Escaped(path);
        const std::string shownVersion = Escaped(version);
        if (verdict == EngineFileVerdict::Engine) {
            std::printf("%s: %s\n", shownPath.c_str(), shownVersion.c_str());
        } else if (facts.version) {
            std::printf("%s: %s, version %s inside\n", shownPath.c_str(), VerdictText(verdict),
                        shownVersion.c_str());
        } else if (verdict == EngineFileVerdict::Unreadable &&
                   facts.refusal != FileRefusal::CannotOpen) {
            std::printf("%s: %s (%s)\n", shownPath.c_str(), VerdictText(verdict),
                        RefusalText(facts.refusal));
        } else {
            std::printf("%s: %s\n", shownPath.c_str(), VerdictText(verdict));
        }
    }
    return verdict == EngineFileVerdict::Engine ? 0 : 1;
}
