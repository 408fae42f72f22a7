// rtm list: walks the library's disk search for every version it knows, loading nothing, and
// says where an engine is found and, with --all, every place that was empty.
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "JsonWriter.h"

#include "RTECompatibilityMap.h"
#include "locator/RuntimeLocator.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Place {
    std::string name;
    LocatorSkip skip = LocatorSkip::None;
    std::optional<std::string> candidate;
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
        Place place{step.placeName, step.skip, std::nullopt, step.exists};
        if (step.candidate != nullptr) {
            place.candidate = step.candidate;
        }
        list.places->push_back(std::move(place));
    } catch (...) {
        list.incomplete = true;
    }
}

VersionResult Search(const char* dllName, const char* version, bool ff, bool& incomplete) {
    VersionResult result;
    result.version = version;
    ListContext context{&result.places};
    const LocatorObserver observer{RecordPlace, &context};
    char path[MAX_PATH] = "";
    result.found = WalkRuntimeSearch(dllName, path, sizeof(path),
                                     MakeRuntimeSearchSpec(version, ff), &observer) == 0;
    incomplete = incomplete || context.incomplete;
    return result;
}

void PrintEmptyPlace(const Place& place) {
    if (place.skip != LocatorSkip::None) {
        std::printf("      %-18s skipped (%s)\n", place.name.c_str(), LocatorSkipName(place.skip));
    } else {
        std::printf("      %-18s %s: not there\n", place.name.c_str(),
                    place.candidate ? place.candidate->c_str() : "");
    }
}

void PrintList(const char* dllName, bool ff, bool all, const std::vector<VersionResult>& results) {
    std::printf("%s%s, as the library searches the disk for rtm.exe:\n", dllName,
                ff ? " (FF registry key and INI section)" : "");
    for (const VersionResult& result : results) {
        if (result.found) {
            const Place& place = result.places.back();
            std::printf("%-5s %-18s %s\n", result.version, place.name.c_str(),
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

void WriteList(const char* dllName, bool ff, bool all, const std::vector<VersionResult>& results,
               bool incomplete) {
    JsonWriter json;
    json.beginObject();
    json.key("command").string("list");
    json.key("dll").string(dllName);
    json.key("ff").boolean(ff);
    json.key("versions").beginArray();
    for (const VersionResult& result : results) {
        json.beginObject();
        json.key("version").string(result.version);
        json.key("found").boolean(result.found);
        const Place* found = result.found ? &result.places.back() : nullptr;
        json.key("place").stringOrNull(found != nullptr ? found->name.c_str() : nullptr);
        json.key("path").stringOrNull(found != nullptr ? found->candidate->c_str() : nullptr);
        if (all) {
            json.key("empty").beginArray();
            for (const Place& place : result.places) {
                if (place.exists) {
                    continue;
                }
                json.beginObject();
                json.key("place").string(place.name);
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
    const CommandLine line(argc, argv, {{"--ff"}, {"--all"}, {"--json"}}, {"DLLNAME"}, 0);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    const bool ff = line.has("--ff");
    const bool all = line.has("--all");
    const char* dllName = line.positional(0, ff ? "zbffrt.dll" : "zbrt.dll");

    std::vector<VersionResult> results;
    bool incomplete = false;
    bool anyFound = false;
    for (const VersionEntry& entry : VersionTable) {
        results.push_back(Search(dllName, entry.versionString, ff, incomplete));
        // A found place without its candidate text cannot be reported; count it as missing.
        VersionResult& result = results.back();
        result.found = result.found && !result.places.empty() && result.places.back().exists &&
                       result.places.back().candidate.has_value();
        anyFound = anyFound || result.found;
    }
    if (line.has("--json")) {
        WriteList(dllName, ff, all, results, incomplete);
    } else {
        PrintList(dllName, ff, all, results);
    }
    return anyFound ? 0 : 1;
}
