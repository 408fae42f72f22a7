// rtm hosts: the programs under some folders (by default both Program Files folders) that use
// RuntimeManager.dll, found from their files alone: nothing is run or loaded.
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "output/JsonAnswer.h"
#include "commands/HostsCommand.h"
#include "hosts/HostSearch.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"
#include "pe/PeImports.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string HowItUsesTheLibrary(const FoundHost& host) {
    std::string how = host.imports ? "imports RuntimeManager.dll" : "";
    if (host.beside) {
        how += how.empty() ? "RuntimeManager.dll beside it" : ", which is beside it";
    }
    if (const char* why = host.whyItCannotLoad()) {
        how += std::string("; ") + why;
    }
    return how;
}

void PrintSearch(const HostSearch& search) {
    for (const FoundHost& host : search.hosts) {
        std::printf("%s  %s\n", Escaped(host.path).c_str(), HowItUsesTheLibrary(host).c_str());
    }
    PrintNotSearched(search, stdout);
    std::string folders;
    for (const std::string& folder : search.folders) {
        folders += (folders.empty() ? "" : ", ") + folder;
    }
    std::printf("%zu program%s using RuntimeManager.dll under %s\n", search.hosts.size(),
                search.hosts.size() == 1 ? "" : "s", Escaped(folders).c_str());
}

void WriteStrings(JsonWriter& json, const char* name, const std::vector<std::string>& values) {
    json.key(name).beginArray();
    for (const std::string& value : values) {
        json.string(value);
    }
    json.endArray();
}

void WriteSearch(const HostSearch& search) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "hosts", RtmVersion());
    WriteStrings(json, "folders", search.folders);
    json.key("hosts").beginArray();
    for (const FoundHost& host : search.hosts) {
        json.beginObject();
        json.key("path").string(host.path);
        json.key("imports").boolean(host.imports);
        json.key("beside").boolean(host.beside);
        json.key("bits").number(host.is64Bit ? 64 : 32);
        json.key("machine").number(host.machine);
        json.key("canLoad").boolean(host.canLoadLibrary());
        json.endObject();
    }
    json.endArray();
    WriteStrings(json, "notFollowed", search.notFollowed);
    WriteStrings(json, "tooDeep", search.tooDeep);
    WriteStrings(json, "tooLong", search.tooLong);
    WriteStrings(json, "unlisted", search.unlisted);
    json.key("complete").boolean(!search.cutShort);
    PrintJsonDocument(json.endObject().text());
}

} // namespace

int RunHostsCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("hosts"), {"FOLDER"}, 0, true);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const std::vector<std::wstring> folders =
        line.positionals().empty() ? DefaultHostFolders() : WideFolders(line.positionals());
    if (const int status = RefuseNonFolders(argv[0], folders); status != 0) {
        return status;
    }
    const HostSearch search = FindHosts(folders);
    if (line.has("--json")) {
        WriteSearch(search);
    } else {
        PrintSearch(search);
    }
    return search.hosts.empty() ? 1 : 0;
}
