// rtm list: walks the library's disk search for every version it knows, loading nothing, and
// shows every copy found with the version read from its file, the one the library takes marked
// with '*'; with --all also every place that was empty.
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "EngineFile.h"
#include "InstallationSurvey.h"
#include "JsonWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the file itself says, and whether it fits the version it was found for.
std::string FileNote(const PlaceCopy& copy, const std::string& version) {
    const EngineFileVerdict verdict = VerdictOf(copy.facts);
    if (verdict != EngineFileVerdict::Engine) {
        return std::string("! ") + VerdictText(verdict);
    }
    if (*copy.facts.version != version) {
        return "! file is " + *copy.facts.version + ", not " + version;
    }
    return "file is " + version;
}

void PrintEmptyPlace(const PlaceCopy& place) {
    if (place.skip != LocatorSkip::None) {
        std::printf("      %-18s skipped (%s)\n", place.name.c_str(), LocatorSkipName(place.skip));
    } else {
        std::printf("      %-18s %s: not there\n", place.name.c_str(),
                    place.candidate ? place.candidate->c_str() : "");
    }
}

void PrintVersion(const VersionSurvey& survey, bool all) {
    bool first = true;
    for (const PlaceCopy& copy : survey.places) {
        if (!copy.exists) {
            continue;
        }
        std::printf("%-5s %-18s %s  %s%s\n", first ? survey.version.c_str() : "", copy.name.c_str(),
                    copy.candidate ? copy.candidate->c_str() : "",
                    FileNote(copy, survey.version).c_str(), copy.chosen ? "  *" : "");
        first = false;
    }
    if (first) {
        std::printf("%-5s none\n", survey.version.c_str());
    }
    if (all) {
        for (const PlaceCopy& copy : survey.places) {
            if (!copy.exists) {
                PrintEmptyPlace(copy);
            }
        }
    }
}

void PrintList(const char* dllName, bool ff, bool all, const std::vector<VersionSurvey>& surveys) {
    std::printf("%s%s, as the library searches the disk for rtm.exe (* the copy it takes, "
                "! a file that is not that version's engine):\n",
                dllName, ff ? " (FF registry key and INI section)" : "");
    for (const VersionSurvey& survey : surveys) {
        PrintVersion(survey, all);
    }
}

void WriteCopy(JsonWriter& json, const PlaceCopy& copy, const std::string& version) {
    json.beginObject();
    json.key("place").string(copy.name);
    json.key("path").stringOrNull(copy.candidate ? copy.candidate->c_str() : nullptr);
    json.key("verdict").string(VerdictName(VerdictOf(copy.facts)));
    json.key("fileVersion")
        .stringOrNull(copy.facts.version ? copy.facts.version->c_str() : nullptr);
    json.key("matches").boolean(!copy.mismatches(version));
    json.key("chosen").boolean(copy.chosen);
    json.endObject();
}

void WriteEmptyPlaces(JsonWriter& json, const VersionSurvey& survey) {
    json.key("empty").beginArray();
    for (const PlaceCopy& place : survey.places) {
        if (place.exists) {
            continue;
        }
        json.beginObject();
        json.key("place").string(place.name);
        json.key("skip").stringOrNull(
            place.skip == LocatorSkip::None ? nullptr : LocatorSkipName(place.skip));
        json.key("candidate").stringOrNull(place.candidate ? place.candidate->c_str() : nullptr);
        json.endObject();
    }
    json.endArray();
}

void WriteList(const char* dllName, bool ff, bool all, const std::vector<VersionSurvey>& surveys) {
    JsonWriter json;
    json.beginObject();
    json.key("command").string("list");
    json.key("dll").string(dllName);
    json.key("ff").boolean(ff);
    bool incomplete = false;
    json.key("versions").beginArray();
    for (const VersionSurvey& survey : surveys) {
        incomplete = incomplete || survey.incomplete;
        const PlaceCopy* chosen = survey.chosen();
        json.beginObject();
        json.key("version").string(survey.version);
        json.key("found").boolean(chosen != nullptr);
        json.key("place").stringOrNull(chosen != nullptr ? chosen->name.c_str() : nullptr);
        json.key("path").stringOrNull(
            chosen != nullptr && chosen->candidate ? chosen->candidate->c_str() : nullptr);
        json.key("copies").beginArray();
        for (const PlaceCopy& copy : survey.places) {
            if (copy.exists) {
                WriteCopy(json, copy, survey.version);
            }
        }
        json.endArray();
        if (all) {
            WriteEmptyPlaces(json, survey);
        }
        json.endObject();
    }
    json.endArray();
    json.key("complete").boolean(!incomplete);
    std::printf("%s\n", json.endObject().text().c_str());
}

} // namespace

int RunListCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, {{"--ff"}, {"--all"}, {"--json"}}, {"DLLNAME"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const bool ff = line.has("--ff");
    const bool all = line.has("--all");
    const char* dllName = line.positional(0, ff ? "zbffrt.dll" : "zbrt.dll");

    const std::vector<VersionSurvey> surveys = SurveyKnownVersions(dllName, ff);
    bool anyFound = false;
    for (const VersionSurvey& survey : surveys) {
        anyFound = anyFound || survey.chosen() != nullptr;
    }
    if (line.has("--json")) {
        WriteList(dllName, ff, all, surveys);
    } else {
        PrintList(dllName, ff, all, surveys);
    }
    return anyFound ? 0 : 1;
}
