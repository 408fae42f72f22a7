// The facts come from the library's walk (InstallationSurvey) and from the files read as data;
// the rules of the walk live in RequestImpact.
#include "CheckImpact.h"

#include "InstallationSurvey.h"

#include "RTECompatibilityMap.h"

#include <algorithm>
#include <string>

namespace {

struct VariantName {
    const char* dllName;
    bool ff;
};

constexpr VariantName kVariantNames[] = {{"zbrt.dll", false}, {"zbffrt.dll", true}};

FileTaken TakenAs(EngineFileVerdict verdict) {
    switch (verdict) {
    case EngineFileVerdict::Engine:
        return FileTaken::Engine;
    case EngineFileVerdict::NoVersion:
    case EngineFileVerdict::NullVersion:
    case EngineFileVerdict::Unsorted: // loads, but GetProcAddress does not find its version
        return FileTaken::NoEngine;
    case EngineFileVerdict::Unreadable:
    case EngineFileVerdict::NotPe:
    case EngineFileVerdict::Not64Bit:
    case EngineFileVerdict::OtherCpu:
    case EngineFileVerdict::NotDll:
        break;
    }
    return FileTaken::LoadFails;
}

void AddInstalled(SearchFacts& facts, const std::string& path, const EngineFileFacts& file,
                  bool ff) {
    if (VerdictOf(file) == EngineFileVerdict::Engine) {
        facts.installed.push_back({NormalisedPath(path), *file.version, ff});
    }
}

void AddSurvey(SearchFacts& facts, const VersionSurvey& survey, std::size_t index, bool ff) {
    for (const PlaceCopy& copy : survey.places) {
        if (!copy.exists || !copy.candidate) {
            continue;
        }
        AddInstalled(facts, *copy.candidate, copy.facts, ff);
        if (copy.chosen) {
            const EngineFileVerdict verdict = VerdictOf(copy.facts);
            facts.first[ff ? 1 : 0][index] = FirstFile{
                NormalisedPath(*copy.candidate), TakenAs(verdict), copy.facts.version.value_or("")};
        }
    }
}

} // namespace

std::vector<RequestOutcome> PredictHostRequests(const CheckedHost& host, bool switchOn, bool ffOnly,
                                                const Findings& /*findings*/) {
    SearchFacts facts;
    facts.switchOn = switchOn;
    facts.hostEngineVersion = host.engineVersion;
    const char* executable = host.named ? host.executable.c_str() : nullptr;
    for (const VariantName& variant : kVariantNames) {
        if (ffOnly && !variant.ff) {
            continue;
        }
        for (std::size_t i = 0; i < kKnownVersionCount; ++i) {
            AddSurvey(facts,
                      SurveyVersion(variant.dllName, VersionTable[i].versionString, variant.ff,
                                    executable),
                      i, variant.ff);
        }
    }
    return PredictRequests(facts, ffOnly);
}

void RankByImpact(const std::vector<RequestOutcome>& outcomes, Findings& findings) {
    for (Finding& finding : findings.all()) {
        if (finding.severity == Severity::Note) {
            continue;
        }
        finding.breaks = RequestsBrokenBy(outcomes, NormalisedPath(finding.subject));
        finding.severity = finding.breaks.empty() ? Severity::Warning : Severity::Problem;
    }
    std::stable_sort(findings.all().begin(), findings.all().end(),
                     [](const Finding& a, const Finding& b) {
                         if (a.breaks.size() != b.breaks.size()) {
                             return a.breaks.size() > b.breaks.size();
                         }
                         return a.severity < b.severity;
                     });
}

bool NothingServed(const std::vector<RequestOutcome>& outcomes) {
    for (const RequestOutcome& outcome : outcomes) {
        if (outcome.taken || outcome.fromHost) {
            return false;
        }
    }
    return true;
}
