// rtm setting: the backward-compatibility setting read from an INI file by the library's own
// functions, with the raw value and the verdict.
#include "check/CheckFindings.h"
#include "output/JsonAnswer.h"
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "commands/HostOption.h"
#include "commands/SettingCommand.h"
#include "output/JsonWriter.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"

#include "BCRTESwitch.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int RunSettingCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("setting"), {"INIFILE"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const std::vector<const char*> hostArguments = line.values("--host");
    if (hostArguments.size() > 1 || (!hostArguments.empty() && line.positional(0) != nullptr)) {
        return UsageError(argv[0], "give either INIFILE or --host once");
    }
    std::optional<HostTarget> host;
    if (const int status = ReadHostOption(line, argv[0], host); status != 0) {
        return status;
    }
    // By default the file the library reads for its host: rtm.ini beside rtm.exe, or the INI
    // file of the program named with --host.
    const std::string file = line.positional(0) != nullptr
                                 ? line.positional(0)
                                 : GetHostIniPath(host ? host->path.c_str() : nullptr);
    const bool exists = IsFile(file);
    const IniReading reading = ReadIniValue(file.c_str(), kSettingSection, kSettingKey);
    const std::string& value = reading.value;
    const bool enabled = SettingValueIsOn(value);
    // What the file says may not be what the library reads: say so, as rtm check does.
    Findings findings;
    CheckSettingFile(file, reading, findings);

    const char* readingWords = IniResultWords(reading.result); // null: the whole file was read
    if (line.has("--json")) {
        JsonWriter json;
        WriteDocumentHead(json.beginObject(), "setting", RtmVersion());
        json.key("file").string(file);
        json.key("exists").boolean(exists);
        json.key("result").number(reading.result);
        json.key("resultText").stringOrNull(readingWords);
        json.key("section").string(kSettingSection);
        json.key("key").string(kSettingKey);
        json.key("value").stringOrNull(value.empty() ? nullptr : value.c_str());
        json.key("enabled").boolean(enabled);
        json.key("warnings").beginArray();
        for (const Finding& finding : findings.all()) {
            json.string(finding.text);
        }
        json.endArray();
        PrintJsonDocument(json.endObject().text());
    } else {
        // What the reader made of the file, in the words of the library's trace.
        std::printf("file:    %s%s%s%s\n", Escaped(file).c_str(), readingWords ? " (" : "",
                    readingWords ? readingWords : "", readingWords ? ")" : "");
        std::printf("setting: [%s] %s\n", kSettingSection, kSettingKey);
        if (value.empty()) {
            std::printf("value:   none\n");
        } else {
            std::printf("value:   %s\n", Escaped(value).c_str());
        }
        std::printf("verdict: %s\n", enabled ? "on" : "off");
        for (const Finding& finding : findings.all()) {
            std::printf("%s: %s\n  to fix: %s\n", SeverityName(finding.severity),
                        Escaped(finding.text).c_str(), Escaped(finding.fix).c_str());
        }
    }
    return value.empty() ? 1 : 0;
}
