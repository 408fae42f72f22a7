// rtm list: walks the library's disk search for every version it knows, loading nothing, and
// says where an engine is found and, with --all, every place that was empty.
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "HostOption.h"
#include "JsonWriter.h"
#include "SystemText.h"

#include "RTECompatibilityMap.h"
#include "locator/RuntimeLocator.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Place {
    std::string name;
    int number = 0; // in the search order of the README
    LocatorSkip skip = LocatorSkip::None;
    std::optional<std::string> candidate;
    std::optional<std::string> lookedAt;
    bool exists = false;
};

struct VersionResult {
    const char* version = nullptr;
    std::vector<Place> places; // in the order of the search; the last one exists if any does
    bool found = false;
};

struct ListContext {
    std::vector<Place>* places;
    bool incomplete = false;
};

// Runs inside the locator's noexcept walk: nothing may escape.
void RecordPlace(const LocatorStep& step, void* context) {
    auto& list = *static_cast<ListContext*>(context);
    try {
        Place place{step.placeName, PlaceNumber(step.place), step.skip, std::nullopt, std::nullopt,
                    step.exists};
        if (step.candidate != nullptr) {
            place.candidate = step.candidate;
        }
        if (step.lookedAt != nullptr) {
            place.lookedAt = step.lookedAt;
        }
        list.places->push_back(std::move(place));
    } catch (...) {
        list.incomplete = true;
    }
}

VersionResult Search(const char* dllName, const char* version, bool ff, const char* host,
                     bool& incomplete) {
    VersionResult result;
    result.version = version;
    ListContext context{&result.places};
    const LocatorObserver observer{RecordPlace, &context};
    char path[MAX_PATH] = "";
    result.found = WalkRuntimeSearch(dllName, path, sizeof(path),
                                     MakeRuntimeSearchSpec(version, ff, host), &observer) == 0;
    incomplete = incomplete || context.incomplete;
    return result;
}

// "4 host-ini", as the README numbers the places.
std::string Label(const Place& place) {
    return std::to_string(place.number) + " " + place.name;
}

void PrintEmptyPlace(const Place& place) {
    if (place.skip != LocatorSkip::None) {
        // Every skip names what the place looked at, or the candidate that could not be used.
        const std::optional<std::string>& detail =
            place.candidate ? place.candidate : place.lookedAt;
        std::printf("      %-20s skipped (%s)%s%s%s\n", Label(place).c_str(),
                    LocatorSkipName(place.skip), detail ? ": " : "", detail ? detail->c_str() : "",
                    place.skip == LocatorSkip::CandidateTooLong ? " ...[cut]" : "");
    } else {
        std::printf("      %-20s %s: not there\n", Label(place).c_str(),
                    place.candidate ? place.candidate->c_str() : "");
    }
}

void PrintHost(const std::optional<HostTarget>& host) {
    if (!host) {
        return;
    }
    if (!host->engineVersion.empty()) {
        std::printf("1 host executable %s is itself an engine of %s: it serves that version "
                    "before any place below\n",
                    host->path.c_str(), host->engineVersion.c_str());
    } else if (!host->imageNote.empty()) {
        std::printf("note: --host %s: %s\n", host->path.c_str(), host->imageNote.c_str());
    }
}

void PrintList(const char* dllName, bool ff, bool all, const std::string& hostPath,
               const std::vector<VersionResult>& results) {
    std::printf("%s%s, as the library searches the disk for %s:\n", dllName,
                ff ? " (FF registry key and INI section)" : "", hostPath.c_str());
    for (const VersionResult& result : results) {
        if (result.found) {
            const Place& place = result.places.back();
            std::printf("%-5s %-20s %s\n", result.version, Label(place).c_str(),
                        place.candidate->c_str());
        } else {
            std::printf("%-5s none\n", result.version);
        }
        if (all) {
            for (const Place& place : result.places) {
                if (!place.exists) {
                    PrintEmptyPlace(place);
                }
            }
        }
    }
}

void WriteList(const char* dllName, bool ff, bool all, const std::optional<HostTarget>& host,
               const std::vector<VersionResult>& results, bool incomplete) {
    JsonWriter json;
    json.beginObject();
    json.key("command").string("list");
    json.key("dll").string(dllName);
    json.key("ff").boolean(ff);
    json.key("host").string(host ? host->path : ModulePath(GetModuleHandleA(nullptr)));
    json.key("hostEngineVersion")
        .stringOrNull(host && !host->engineVersion.empty() ? host->engineVersion.c_str() : nullptr);
    json.key("versions").beginArray();
    for (const VersionResult& result : results) {
        json.beginObject();
        json.key("version").string(result.version);
        json.key("found").boolean(result.found);
        const Place* found = result.found ? &result.places.back() : nullptr;
        json.key("place").stringOrNull(found != nullptr ? found->name.c_str() : nullptr);
        if (found != nullptr) {
            json.key("number").number(found->number);
        }
        json.key("path").stringOrNull(found != nullptr ? found->candidate->c_str() : nullptr);
        if (all) {
            json.key("empty").beginArray();
            for (const Place& place : result.places) {
                if (place.exists) {
                    continue;
                }
                json.beginObject();
                json.key("place").string(place.name);
                json.key("number").number(place.number);
                json.key("lookedAt")
                    .stringOrNull(place.lookedAt ? place.lookedAt->c_str() : nullptr);
                json.key("skip").stringOrNull(
                    place.skip == LocatorSkip::None ? nullptr : LocatorSkipName(place.skip));
                json.key("candidate")
                    .stringOrNull(place.candidate ? place.candidate->c_str() : nullptr);
                json.endObject();
            }
            json.endArray();
        }
        json.endObject();
    }
    json.endArray();
    json.key("complete").boolean(!incomplete);
    std::printf("%s\n", json.endObject().text().c_str());
}

} // namespace

int RunListCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, {{"--ff"}, {"--all"}, {"--json"}, {"--host", true}},
                           {"DLLNAME"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const std::vector<const char*> hostArguments = line.values("--host");
    if (hostArguments.size() > 1) {
        return UsageError(argv[0], "--host may be given once");
    }
    std::optional<HostTarget> host;
    if (!hostArguments.empty()) {
        int status = 2;
        host = ResolveHost(argv[0], hostArguments.front(), status);
        if (!host) {
            return status;
        }
    }
    const char* hostPath = host ? host->path.c_str() : nullptr;
    const bool ff = line.has("--ff");
    const bool all = line.has("--all");
    const char* dllName = line.positional(0, ff ? "zbffrt.dll" : "zbrt.dll");

    std::vector<VersionResult> results;
    bool incomplete = false;
    bool anyFound = false;
    for (const VersionEntry& entry : VersionTable) {
        results.push_back(Search(dllName, entry.versionString, ff, hostPath, incomplete));
        // A found place without its candidate text cannot be reported; count it as missing.
        VersionResult& result = results.back();
        result.found = result.found && !result.places.empty() && result.places.back().exists &&
                       result.places.back().candidate.has_value();
        anyFound = anyFound || result.found;
    }
    if (line.has("--json")) {
        WriteList(dllName, ff, all, host, results, incomplete);
    } else {
        PrintHost(host);
        PrintList(dllName, ff, all, host ? host->path : ModulePath(GetModuleHandleA(nullptr)),
                  results);
    }
    return anyFound ? 0 : 1;
}
