// The engine's registry key as a 32-bit installer writes it: rtm looks in the 32-bit view, which
// the 64-bit library never reads, to say why a key that exists is not seen and how to fix it.
#pragma once

#include "output/JsonWriter.h"

#include <optional>
#include <string>

struct ThirtyTwoBitKey {
    std::string key;                 // HKLM\SOFTWARE\...\VERSION, as the 64-bit view names it
    std::optional<std::string> path; // the folder its Path value names (expanded, normalised)
};

// The key of `version` when it is missing from the 64-bit view but present in the 32-bit one.
std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const char* version, bool ff);
// The same, as `view` shows the registry.
class InstallationView;
std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const char* version, bool ff,
                                                         const InstallationView& view);
// The same for the key the walk read (under HKLM, as the 64-bit view names it).
std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const std::string& key,
                                                         const InstallationView& view);

// What it means, in one sentence, and the command that puts it where the library reads it (with
// the folder its Path names, or FOLDER when it has none).
std::string ThirtyTwoBitKeyText(const ThirtyTwoBitKey& found);
std::string ThirtyTwoBitKeyFix(const ThirtyTwoBitKey& found);

// "registry32": {"key", "path", "fix"}, or null when there is no such key.
void WriteThirtyTwoBitKey(JsonWriter& json, const std::optional<ThirtyTwoBitKey>& found);
