// rtm setting: the backward-compatibility setting read from an INI file by the library's own
// functions, with the raw value and the verdict.
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "JsonWriter.h"

#include "BCRTESwitch.h"

#include <cstdio>
#include <string>

int RunSettingCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, {{"--json"}}, {"INIFILE"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    // By default the file the library reads for its host, here rtm.ini beside rtm.exe.
    const std::string file = line.positional(0) != nullptr ? line.positional(0) : GetHostIniPath();
    const DWORD attributes = GetFileAttributesA(file.c_str());
    const bool exists =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const std::string value = ReadIniString(file.c_str(), kSettingSection, kSettingKey);
    const bool enabled = ReadBackwardCompatibleSetting(file.c_str());

    if (line.has("--json")) {
        JsonWriter json;
        json.beginObject();
        json.key("command").string("setting");
        json.key("file").string(file);
        json.key("exists").boolean(exists);
        json.key("section").string(kSettingSection);
        json.key("key").string(kSettingKey);
        json.key("value").stringOrNull(value.empty() ? nullptr : value.c_str());
        json.key("enabled").boolean(enabled);
        std::printf("%s\n", json.endObject().text().c_str());
    } else {
        std::printf("file:    %s%s\n", file.c_str(), exists ? "" : " (not found)");
        std::printf("setting: [%s] %s\n", kSettingSection, kSettingKey);
        if (value.empty()) {
            std::printf("value:   none\n");
        } else {
            std::printf("value:   %s\n", value.c_str());
        }
        std::printf("verdict: %s\n", enabled ? "on" : "off");
    }
    return value.empty() ? 1 : 0;
}
