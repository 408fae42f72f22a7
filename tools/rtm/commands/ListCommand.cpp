// rtm list: walks the library's disk search for every version it knows, loading nothing, and
// shows every copy found with the version read from its file, the one the library takes marked
// with '*'; with --all every place in the order of the search, the empty ones with what they
// looked at; and a registry key that only the 32-bit view holds.
#include "check/InstallationSurvey.h"
#include "output/JsonAnswer.h"
#include "check/RegistryView.h"
#include "commands/CommandLine.h"
#include "commands/CommandOptions.h"
#include "commands/HostOption.h"
#include "commands/ListCommand.h"
#include "output/JsonWriter.h"
#include "output/SystemText.h"
#include "output/TextEscape.h"
#include "output/ToolVersion.h"
#include "pe/EngineFile.h"
#include "pe/PeImports.h"
#include "predict/InstallationView.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// "4 host-ini", as the README numbers the places.
std::string Label(const PlaceCopy& place) {
    return std::to_string(place.number) + " " + place.name;
}

// What loading the file would do, predicted from the files read as data: nullopt when it loads.
std::optional<std::string> LoadNote(const LoadPrediction& predicted) {
    switch (predicted.error) {
    case 0:
        return std::nullopt;
    case kLoadModuleMissing:
        return "! would not load: error 126, it imports " + predicted.missingDll +
               ", which is in none of the places the loader looks";
    case kLoadProcedureMissing:
        return "! would not load: error 127, it imports " + predicted.missingFunction + " from " +
               predicted.missingDll + ", which does not export it";
    default:
        break;
    }
    return "! would not load: error " + std::to_string(predicted.error) +
           (predicted.badImage.empty() || predicted.error != kLoadBadImage
                ? std::string()
                : ", " + predicted.badImage + " is no x86-64 image");
}

// The load as predicted, then what the file itself says, and whether it fits the version it was
// found for.
std::string FileNote(const PlaceCopy& copy, const std::string& version, InstallationView& view) {
    if (copy.candidate) {
        const LoadPrediction predicted = view.predictLoad(*copy.candidate);
        if (const std::optional<std::string> note = LoadNote(predicted)) {
            return *note;
        }
        if (predicted.versionState == VersionState::NotKnown) {
            return "! holds no version text in the file; it may set one when loaded";
        }
    }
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
        // Every skip names what the place looked at, or the candidate that could not be used.
        const std::optional<std::string>& detail =
            place.candidate ? place.candidate : place.lookedAt;
        std::printf("      %-20s skipped (%s)%s%s%s\n", Label(place).c_str(),
                    LocatorSkipName(place.skip), detail ? ": " : "",
                    detail ? Escaped(*detail).c_str() : "",
                    place.skip == LocatorSkip::CandidateTooLong ? " ...[cut]" : "");
    } else {
        std::printf("      %-20s %s: not there\n", Label(place).c_str(),
                    place.candidate ? Escaped(*place.candidate).c_str() : "");
    }
}

// Whether two places reach one file: their candidates name it alike, letter case aside.
bool SameFile(const PlaceCopy& a, const PlaceCopy& b) {
    return a.exists && b.exists && a.candidate && b.candidate &&
           _stricmp(a.candidate->c_str(), b.candidate->c_str()) == 0;
}

// Every place of the survey that reaches the file `copy` names, as "7 expanded-base, 9 ...".
std::string PlacesOf(const VersionSurvey& survey, const PlaceCopy& copy) {
    std::string label;
    for (const PlaceCopy& place : survey.places) {
        if (&place == &copy || SameFile(place, copy)) {
            label += (label.empty() ? "" : ", ") + Label(place);
        }
    }
    return label;
}

void PrintCopy(const VersionSurvey& survey, const PlaceCopy& copy, bool first,
               InstallationView& view, const std::string& label) {
    std::printf("%-5s %-20s %s  %s%s\n", first ? survey.version.c_str() : "", label.c_str(),
                copy.candidate ? Escaped(*copy.candidate).c_str() : "",
                Escaped(FileNote(copy, survey.version, view)).c_str(), copy.chosen ? "  *" : "");
}

// Whether an earlier place (or the chosen one) already named the file of `copy`.
bool NamedBefore(const VersionSurvey& survey, const PlaceCopy& copy, const PlaceCopy* chosen) {
    if (chosen != nullptr && chosen != &copy && SameFile(*chosen, copy)) {
        return true;
    }
    for (const PlaceCopy& place : survey.places) {
        if (&place == &copy) {
            return false;
        }
        if (&place != chosen && SameFile(place, copy)) {
            return true;
        }
    }
    return false;
}

// The version's registry key, when only a 32-bit installer's view holds it: why an installed
// engine is not seen.
std::optional<ThirtyTwoBitKey> ThirtyTwoBitKeyOf(const VersionSurvey& survey, bool ff) {
    for (const PlaceCopy& place : survey.places) {
        if (place.place == LocatorPlace::RegistryPath && place.skip == LocatorSkip::KeyMissing) {
            return KeyOnlyInThirtyTwoBitView(survey.version.c_str(), ff);
        }
    }
    return std::nullopt;
}

// The copy the library takes (or none), then the other copies found; with --all every place in
// the order of the search, the copies found among them.
void PrintVersion(const VersionSurvey& survey, bool all, bool ff, InstallationView& view) {
    const PlaceCopy* chosen = survey.chosen();
    if (chosen == nullptr) {
        std::printf("%-5s none\n", survey.version.c_str());
    } else {
        // A file several places reach is named once, with all of them (--all: place by place).
        PrintCopy(survey, *chosen, true, view, all ? Label(*chosen) : PlacesOf(survey, *chosen));
    }
    for (const PlaceCopy& copy : survey.places) {
        if (all && !copy.exists) {
            PrintEmptyPlace(copy);
        } else if (all && copy.exists) {
            PrintCopy(survey, copy, false, view, Label(copy));
        } else if (copy.exists && &copy != chosen && !NamedBefore(survey, copy, chosen)) {
            PrintCopy(survey, copy, false, view, PlacesOf(survey, copy));
        }
    }
    if (const std::optional<ThirtyTwoBitKey> only32 = ThirtyTwoBitKeyOf(survey, ff)) {
        std::printf("      note: %s\n      to fix: %s\n",
                    Escaped(ThirtyTwoBitKeyText(*only32)).c_str(),
                    Escaped(ThirtyTwoBitKeyFix(*only32)).c_str());
    }
}

void PrintHost(const std::optional<HostTarget>& host) {
    if (!host) {
        return;
    }
    if (!host->engineVersion.empty()) {
        std::printf("1 host executable %s is itself an engine of %s: it serves that version "
                    "before any place below\n",
                    Escaped(host->path).c_str(), Escaped(host->engineVersion).c_str());
    } else if (!host->imageNote.empty()) {
        std::printf("note: --host %s: %s\n", Escaped(host->path).c_str(),
                    Escaped(host->imageNote).c_str());
    }
}

void PrintList(const char* dllName, bool ff, bool all, const std::string& hostPath,
               const std::vector<VersionSurvey>& surveys, InstallationView& view) {
    std::printf("%s%s, as the library searches the disk for %s (* the copy it takes, ! a file "
                "that is not that version's engine):\n",
                Escaped(dllName).c_str(), ff ? " (FF registry key and INI section)" : "",
                Escaped(hostPath).c_str());
    for (const VersionSurvey& survey : surveys) {
        PrintVersion(survey, all, ff, view);
    }
}

void WriteCopy(JsonWriter& json, const VersionSurvey& survey, const PlaceCopy& copy,
               InstallationView& view) {
    const std::string& version = survey.version;
    json.beginObject();
    json.key("place").string(copy.name);
    json.key("number").number(copy.number);
    json.key("path").stringOrNull(copy.candidate ? copy.candidate->c_str() : nullptr);
    json.key("verdict").string(VerdictName(VerdictOf(copy.facts)));
    json.key("fileVersion")
        .stringOrNull(copy.facts.version ? copy.facts.version->c_str() : nullptr);
    json.key("matches").boolean(!copy.mismatches(version));
    json.key("chosen").boolean(copy.chosen);
    const LoadPrediction predicted =
        copy.candidate ? view.predictLoad(*copy.candidate) : LoadPrediction{};
    json.key("loadError").number(predicted.error);
    json.key("missingDll")
        .stringOrNull(predicted.missingDll.empty() ? nullptr : predicted.missingDll.c_str());
    json.key("versionKnown")
        .boolean(predicted.error != 0 || predicted.versionState != VersionState::NotKnown);
    json.key("places").beginArray();
    for (const PlaceCopy& place : survey.places) {
        if (&place == &copy || SameFile(place, copy)) {
            json.string(place.name);
        }
    }
    json.endArray();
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
        json.key("number").number(place.number);
        json.key("lookedAt").stringOrNull(place.lookedAt ? place.lookedAt->c_str() : nullptr);
        json.key("skip").stringOrNull(
            place.skip == LocatorSkip::None ? nullptr : LocatorSkipName(place.skip));
        json.key("candidate").stringOrNull(place.candidate ? place.candidate->c_str() : nullptr);
        json.endObject();
    }
    json.endArray();
}

void WriteVersion(JsonWriter& json, const VersionSurvey& survey, bool all, bool ff,
                  InstallationView& view) {
    const PlaceCopy* chosen = survey.chosen();
    json.beginObject();
    json.key("version").string(survey.version);
    json.key("found").boolean(chosen != nullptr);
    json.key("place").stringOrNull(chosen != nullptr ? chosen->name.c_str() : nullptr);
    if (chosen != nullptr) {
        json.key("number").number(chosen->number);
    }
    json.key("path").stringOrNull(
        chosen != nullptr && chosen->candidate ? chosen->candidate->c_str() : nullptr);
    json.key("copies").beginArray();
    for (const PlaceCopy& copy : survey.places) {
        if (copy.exists) {
            WriteCopy(json, survey, copy, view);
        }
    }
    json.endArray();
    if (all) {
        WriteEmptyPlaces(json, survey);
    }
    WriteThirtyTwoBitKey(json, ThirtyTwoBitKeyOf(survey, ff));
    json.endObject();
}

void WriteList(const char* dllName, bool ff, bool all, const std::optional<HostTarget>& host,
               const std::vector<VersionSurvey>& surveys, InstallationView& view) {
    JsonWriter json;
    WriteDocumentHead(json.beginObject(), "list", RtmVersion());
    json.key("dll").string(dllName);
    json.key("ff").boolean(ff);
    json.key("host").string(host ? host->path : ModulePath(GetModuleHandleA(nullptr)));
    json.key("hostEngineVersion")
        .stringOrNull(host && !host->engineVersion.empty() ? host->engineVersion.c_str() : nullptr);
    bool incomplete = false;
    json.key("versions").beginArray();
    for (const VersionSurvey& survey : surveys) {
        incomplete = incomplete || survey.incomplete;
        WriteVersion(json, survey, all, ff, view);
    }
    json.endArray();
    json.key("complete").boolean(!incomplete);
    PrintJsonDocument(json.endObject().text());
}

} // namespace

int RunListCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, ParserOptionsOf("list"), {"DLLNAME"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    std::optional<HostTarget> host;
    if (const int status = ReadHostOption(line, argv[0], host); status != 0) {
        return status;
    }
    const bool ff = line.has("--ff");
    const bool all = line.has("--all");
    const char* dllName = line.positional(0, ff ? "zbffrt.dll" : "zbrt.dll");

    const std::string hostPath = host ? host->path : ModulePath(GetModuleHandleA(nullptr));
    InstallationView view;
    view.setHostProcess(host ? host->file : hostPath, std::string());
    const std::vector<VersionSurvey> surveys =
        SurveyKnownVersions(dllName, ff, host ? host->path.c_str() : nullptr, &view);
    bool anyFound = false;
    for (const VersionSurvey& survey : surveys) {
        anyFound = anyFound || survey.chosen() != nullptr;
    }
    if (line.has("--json")) {
        WriteList(dllName, ff, all, host, surveys, view);
    } else {
        PrintHost(host);
        PrintList(dllName, ff, all, hostPath, surveys, view);
    }
    return anyFound ? 0 : 1;
}
