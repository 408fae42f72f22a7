// The survey behind rtm list, rtm check and the summary of a failed load.
#include "check/InstallationSurvey.h"

#include "predict/InstallationView.h"

#include "RTECompatibilityMap.h"
#include "trace/TraceFormat.h"

namespace {

// Runs inside the locator's noexcept walk: nothing may escape.
void RecordCopy(const LocatorStep& step, void* context) {
    VersionSurvey& survey = *static_cast<VersionSurvey*>(context);
    try {
        survey.places.push_back(PlaceCopyOf(step));
    } catch (...) {
        survey.incomplete = true;
    }
}

} // namespace

PlaceCopy PlaceCopyOf(const LocatorStep& step) {
    PlaceCopy copy;
    copy.place = step.place;
    copy.name = step.placeName;
    copy.number = PlaceNumber(step.place);
    copy.skip = step.skip;
    copy.exists = step.exists;
    if (step.candidate != nullptr) {
        copy.candidate = step.candidate;
    }
    if (step.lookedAt != nullptr) {
        copy.lookedAt = step.lookedAt;
    }
    if (step.source != nullptr) {
        copy.source = step.source;
    }
    if (step.value != nullptr) {
        copy.value = step.value;
    }
    copy.valueType = step.valueType;
    if (step.candidate != nullptr && step.folderLength != 0) {
        copy.folder = std::string(step.candidate, step.folderLength);
    }
    copy.attributes = step.attributes;
    return copy;
}

bool PlaceCopy::mismatches(const std::string& version) const {
    return exists && (VerdictOf(facts) != EngineFileVerdict::Engine || facts.version != version);
}

bool PlaceCopy::isFolder() const {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const PlaceCopy* VersionSurvey::chosen() const {
    for (const PlaceCopy& copy : places) {
        if (copy.chosen) {
            return &copy;
        }
    }
    return nullptr;
}

VersionSurvey SurveyVersion(const char* dllName, const char* version, bool useFF,
                            const char* hostExecutable, InstallationView* view) {
    VersionSurvey survey;
    survey.version = version != nullptr ? version : "";
    LocatorObserver observer{RecordCopy, &survey};
    observer.visitEveryPlace = true;
    char path[MAX_PATH] = "";
    WalkRuntimeSearch(dllName, path, sizeof(path),
                      MakeRuntimeSearchSpec(version, useFF, hostExecutable, view), &observer);
    bool first = true;
    for (PlaceCopy& copy : survey.places) {
        // A file found without its path text cannot be read or reported; it is still the one
        // the library takes.
        if (copy.exists && copy.candidate) {
            copy.facts = view != nullptr ? view->engineFacts(*copy.candidate)
                                         : InspectEngineFile(*copy.candidate);
        }
        copy.chosen = copy.exists && first;
        first = first && !copy.exists;
    }
    return survey;
}

std::vector<VersionSurvey> SurveyKnownVersions(const char* dllName, bool useFF,
                                               const char* hostExecutable, InstallationView* view) {
    std::vector<VersionSurvey> surveys;
    for (const VersionEntry& entry : VersionTable) {
        surveys.push_back(SurveyVersion(dllName, entry.versionString, useFF, hostExecutable, view));
    }
    return surveys;
}

std::string JoinedVersions(const std::vector<std::string>& versions) {
    std::string text;
    for (const std::string& version : versions) {
        text += (text.empty() ? "" : ", ") + version;
    }
    return text;
}
