// Engine versions the library knows, and which installed versions may serve a request for each.
#pragma once

#include <cstdint>

// The code of a version that has none; no table row holds it.
constexpr uint32_t kNoVersionCode = 0xFFFFFFFFu;

struct VersionEntry {
    const char* versionString;
    uint32_t versionCode;
};

struct CompatibilityEntry {
    uint32_t versionCode;
    uint32_t compatibleCount;
    // Newest first, ending with the row's own version.
    const uint32_t* compatibleCodes;
};

extern const VersionEntry VersionTable[6];
extern const CompatibilityEntry CompatibilityMap[6];

// The code of the row whose string equals `version` byte for byte, or kNoVersionCode
// (also for a null version).
uint32_t VersionStringToCode(const char* version) noexcept;

// The string of the row holding `code`, or a constant empty string; never null.
const char* VersionCodeToString(uint32_t code) noexcept;

// The first map row for `code`, or null when there is none.
const CompatibilityEntry* FindCompatibilityRow(uint32_t code) noexcept;
