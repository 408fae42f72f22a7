// The answer is checked against the compatibility walk in the library's own words: from the
// library's report of its pick where there is one, else from the engine's version and the place
// the survey rtm list makes finds its file at.
#include "check/AnswerCheck.h"

#include "output/SystemText.h"

#include "check/InstallationSurvey.h"
#include "output/TextEscape.h"

#include "RTECompatibilityMap.h"
#include "locator/RuntimeLocator.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <windows.h>

namespace {

constexpr int kWrongAnswerStatus = 3;

std::vector<std::string> AskedVersions(const AnsweredRequest& request) {
    const CompatibilityEntry* row = FindCompatibilityRow(VersionStringToCode(request.version));
    // The newest-compatible walk runs only with the switch on, for the plain variant and for a
    // version with a map row; otherwise the exact version alone is asked for.
    if (request.exact || request.ff || !request.switchOn || row == nullptr) {
        return {request.version};
    }
    std::vector<std::string> asked;
    for (uint32_t i = 0; i < row->compatibleCount; ++i) {
        asked.emplace_back(VersionCodeToString(row->compatibleCodes[i]));
    }
    return asked;
}

bool SamePath(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The place of the search that gave `path` for one of the versions asked for.
std::optional<PlaceCopy> PlaceOf(const AnsweredRequest& request, const std::string& path,
                                 const std::vector<std::string>& asked) {
    for (const std::string& version : asked) {
        const VersionSurvey survey =
            SurveyVersion(request.dllName, version.c_str(), request.ff, request.hostExecutable);
        const PlaceCopy* chosen = survey.chosen();
        if (chosen != nullptr && chosen->candidate && SamePath(*chosen->candidate, path)) {
            return *chosen;
        }
    }
    return std::nullopt;
}

// The warning in the library's words: the one its trace and rtm explain print at the pick.
// `host` null: rtm.exe is the host, and the hint names it.
std::optional<AnswerWarning> WarningOf(const PickFacts& pick, const char* host) {
    const std::string own = host == nullptr ? ModulePath(GetModuleHandleA(nullptr)) : "";
    const PickVerdict verdict = JudgePick(pick);
    if (verdict != PickVerdict::WrongVersion && verdict != PickVerdict::NotAnEngine) {
        return std::nullopt;
    }
    TraceLine line;
    AddPickWarning(line, pick, host != nullptr ? host : own.c_str());
    return AnswerWarning{verdict == PickVerdict::NotAnEngine ? "not-an-engine" : "wrong-version",
                         pick.placeName != nullptr ? pick.placeName : "", line.finish()};
}

// Without the library's own report (rtm load calls the DLL's exports), the same facts: the
// version the engine reports and the place the survey finds its file at.
std::optional<AnswerWarning> WarningFor(const AnsweredRequest& request, const Answer& answer,
                                        const std::vector<std::string>& asked) {
    if (answer.pick != nullptr) {
        return WarningOf(*answer.pick, request.hostExecutable);
    }
    const bool walk = !request.exact && !request.ff && request.switchOn;
    PickFacts pick{answer.path.c_str(),   answer.engineVersion.c_str(),
                   request.version,       walk,
                   PickSource::Unknown,   nullptr,
                   LocatorPlace::HostIni, false};
    if (JudgePick(pick) == PickVerdict::Asked) {
        return std::nullopt;
    }
    const std::optional<PlaceCopy> place = PlaceOf(request, answer.path, asked);
    if (place) {
        pick.source = PickSource::Disk;
        pick.placeName = place->name.c_str();
        pick.place = place->place;
    }
    return WarningOf(pick, request.hostExecutable);
}

// The folder under Program Files that the library looks in for `version`.
std::string SharedVersionFolder(const char* version, bool ff) {
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(version, ff);
    char expanded[MAX_PATH] = "";
    const DWORD size = ExpandEnvironmentStringsA(search.envBaseDir, expanded, sizeof(expanded));
    const bool usable = size > 0 && size < sizeof(expanded) && expanded[0] != '%';
    return std::string(usable ? expanded : search.fixedBaseDir) + "\\" + version;
}

void DescribeInstalled(const AnsweredRequest& request, const std::vector<std::string>& asked,
                       AnswerReport& report) {
    for (const VersionSurvey& survey :
         SurveyKnownVersions(request.dllName, request.ff, request.hostExecutable)) {
        const PlaceCopy* chosen = survey.chosen();
        if (chosen != nullptr && chosen->candidate) {
            report.installed.push_back({survey.version, *chosen->candidate});
        }
    }
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(request.version, request.ff);
    const std::string dll = request.dllName;
    report.toSatisfy.push_back("put " + dll + " " + request.version + " into " +
                               SharedVersionFolder(request.version, request.ff));
    report.toSatisfy.push_back(std::string("or set HKLM\\") + search.registryKey + "\\" +
                               request.version + ", value Path, to the folder that holds " + dll +
                               " " + request.version);
    if (asked.size() > 1) {
        report.toSatisfy.push_back("any of " + JoinedVersions(asked) + " also serves this request");
    }
}

} // namespace

AnswerReport CheckAnswer(const AnsweredRequest& request, const Answer& answer) {
    AnswerReport report;
    report.asked = AskedVersions(request);
    if (answer.loaded || answer.pick != nullptr) {
        report.warning = WarningFor(request, answer, report.asked);
    } else if (answer.error == ERROR_DLL_NOT_FOUND) {
        report.nothingFound = true;
        DescribeInstalled(request, report.asked, report);
    }
    return report;
}

void PrintAnswerReport(const AnswerReport& report) {
    if (report.warning) {
        std::printf("warning: %s\n", Escaped(report.warning->text).c_str());
    }
    if (!report.nothingFound) {
        return;
    }
    if (report.installed.empty()) {
        std::printf("installed: none, in any place the library searches\n");
    } else {
        std::printf("installed:\n");
        for (const InstalledCopy& copy : report.installed) {
            std::printf("  %-5s %s\n", copy.version.c_str(), Escaped(copy.path).c_str());
        }
    }
    std::printf("to satisfy this request:\n");
    for (const std::string& line : report.toSatisfy) {
        std::printf("  %s\n", Escaped(line).c_str());
    }
}

void WriteAnswerMembers(JsonWriter& json, const AnswerReport& report) {
    json.key("asked").beginArray();
    for (const std::string& version : report.asked) {
        json.string(version);
    }
    json.endArray();
    if (report.warning) {
        json.key("warning").beginObject();
        json.key("kind").string(report.warning->kind);
        json.key("place").stringOrNull(
            report.warning->place.empty() ? nullptr : report.warning->place.c_str());
        json.key("text").string(report.warning->text);
        json.endObject();
    } else {
        json.key("warning").null();
    }
    if (report.nothingFound) {
        json.key("installed").beginArray();
        for (const InstalledCopy& copy : report.installed) {
            json.beginObject();
            json.key("version").string(copy.version);
            json.key("path").string(copy.path);
            json.endObject();
        }
        json.endArray();
        json.key("toSatisfy").beginArray();
        for (const std::string& line : report.toSatisfy) {
            json.string(line);
        }
        json.endArray();
    }
}

int AnswerExitStatus(const AnswerReport& report, bool loaded) {
    if (report.warning) {
        return kWrongAnswerStatus;
    }
    return loaded ? 0 : 1;
}
