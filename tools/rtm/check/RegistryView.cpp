// The 32-bit registry view of the engine's key, for rtm explain, list and check.
#include "check/RegistryView.h"

#include "check/CheckFindings.h"
#include "locator/RuntimeLocator.h"
#include "predict/InstallationView.h"

#include <windows.h>

namespace {

constexpr char kPathValue[] = "Path";

// The folder the Path value of the key in the 32-bit view names, up to its first NUL.
std::optional<std::string> ThirtyTwoBitPath(const std::string& key, const InstallationView& view) {
    const std::optional<RegistryData> data =
        view.registryValue(RegistryBits::ThirtyTwo, key, kPathValue);
    if (!data || (data->type != REG_SZ && data->type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    std::string text = data->bytes.substr(0, data->bytes.find('\0')); // up to the first NUL
    if (text.empty()) {
        return std::nullopt;
    }
    // The folder it names, as a fix line should name it: expanded as the library would expand
    // it, and normalised.
    if (data->type == REG_EXPAND_SZ) {
        char expanded[MAX_PATH * 4] = "";
        const DWORD needed = ExpandEnvironmentStringsA(text.c_str(), expanded, sizeof(expanded));
        if (needed > 0 && needed <= sizeof(expanded)) {
            text = expanded;
        }
    }
    return NormalisedPath(text);
}

} // namespace

std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const char* version, bool ff,
                                                         const InstallationView& view) {
    if (version == nullptr) {
        return std::nullopt;
    }
    const RuntimeSearchSpec search = MakeRuntimeSearchSpec(version, ff);
    return KeyOnlyInThirtyTwoBitView(std::string(search.registryKey) + "\\" + version, view);
}

std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const std::string& key,
                                                         const InstallationView& view) {
    if (view.keyExists(RegistryBits::SixtyFour, key) ||
        !view.keyExists(RegistryBits::ThirtyTwo, key)) {
        return std::nullopt;
    }
    return ThirtyTwoBitKey{"HKLM\\" + key, ThirtyTwoBitPath(key, view)};
}

std::optional<ThirtyTwoBitKey> KeyOnlyInThirtyTwoBitView(const char* version, bool ff) {
    return KeyOnlyInThirtyTwoBitView(version, ff, InstallationView());
}

std::string ThirtyTwoBitKeyText(const ThirtyTwoBitKey& found) {
    return found.key +
           " exists only in the 32-bit registry view (WOW6432Node), as a 32-bit installer writes "
           "it: the library reads the 64-bit view and does not see it" +
           (found.path ? " (its Path there is " + *found.path + ")" : std::string());
}

std::string ThirtyTwoBitKeyFix(const ThirtyTwoBitKey& found) {
    return "create the key with its Path value in the 64-bit view (reg add \"" + found.key +
           "\" /v Path /d \"" + (found.path ? *found.path : std::string("FOLDER")) + "\" /reg:64)";
}

void WriteThirtyTwoBitKey(JsonWriter& json, const std::optional<ThirtyTwoBitKey>& found) {
    json.key("registry32");
    if (!found) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("key").string(found->key);
    json.key("path").stringOrNull(found->path ? found->path->c_str() : nullptr);
    json.key("fix").string(ThirtyTwoBitKeyFix(*found));
    json.endObject();
}
