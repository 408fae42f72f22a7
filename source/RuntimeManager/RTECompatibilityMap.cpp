// Constant version table and compatibility map. Conversions go only through the tables.
#include "RTECompatibilityMap.h"

#include <cstring>

namespace {

constexpr uint32_t kCompatibleWith16[] = {20160};
constexpr uint32_t kCompatibleWith17[] = {20210, 20200, 20190, 20180, 20170};
constexpr uint32_t kCompatibleWith18[] = {20210, 20200, 20190, 20180};
constexpr uint32_t kCompatibleWith19[] = {20210, 20200, 20190};
constexpr uint32_t kCompatibleWith20[] = {20210, 20200};
constexpr uint32_t kCompatibleWith21[] = {20210};

template <typename T, std::size_t N> constexpr uint32_t CountOf(const T (&)[N]) noexcept {
    return static_cast<uint32_t>(N);
}

constexpr char kEmptyVersion[] = "";

} // namespace

const VersionEntry VersionTable[6] = {
    {"16.0", 20160}, {"17.0", 20170}, {"18.0", 20180},
    {"19.0", 20190}, {"20.0", 20200}, {"21.0", 20210},
};

const CompatibilityEntry CompatibilityMap[6] = {
    {20160, CountOf(kCompatibleWith16), kCompatibleWith16},
    {20170, CountOf(kCompatibleWith17), kCompatibleWith17},
    {20180, CountOf(kCompatibleWith18), kCompatibleWith18},
    {20190, CountOf(kCompatibleWith19), kCompatibleWith19},
    {20200, CountOf(kCompatibleWith20), kCompatibleWith20},
    {20210, CountOf(kCompatibleWith21), kCompatibleWith21},
};

uint32_t VersionStringToCode(const char* version) noexcept {
    if (version == nullptr) {
        return kNoVersionCode;
    }
    for (const VersionEntry& entry : VersionTable) {
        if (std::strcmp(entry.versionString, version) == 0) {
            return entry.versionCode;
        }
    }
    return kNoVersionCode;
}

const char* VersionCodeToString(uint32_t code) noexcept {
    for (const VersionEntry& entry : VersionTable) {
        if (entry.versionCode == code) {
            return entry.versionString;
        }
    }
    return kEmptyVersion;
}

const CompatibilityEntry* FindCompatibilityRow(uint32_t code) noexcept {
    for (const CompatibilityEntry& row : CompatibilityMap) {
        if (row.versionCode == code) {
            return &row;
        }
    }
    return nullptr;
}
