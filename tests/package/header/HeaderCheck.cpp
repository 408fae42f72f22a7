// Compiled, never run: RuntimeManager.h in strict C++, each PFN_ type held against its export.
#include <RuntimeManager.h>

template <typename A, typename B> struct SameType { static const bool value = false; };
template <typename A> struct SameType<A, A> { static const bool value = true; };

static_assert(SameType<PFN_GetZBVersion, decltype(&GetZBVersion)>::value, "GetZBVersion");
static_assert(SameType<PFN_IsBackwardCompatibleLoadEnabled,
                       decltype(&IsBackwardCompatibleLoadEnabled)>::value,
              "IsBackwardCompatibleLoadEnabled");
static_assert(SameType<PFN_SetBackwardCompatibleLoadEnabled,
                       decltype(&SetBackwardCompatibleLoadEnabled)>::value,
              "SetBackwardCompatibleLoadEnabled");
static_assert(SameType<PFN_SetBackwardCompatibleLoadEnabledFromConfigFileSetting,
                       decltype(&SetBackwardCompatibleLoadEnabledFromConfigFileSetting)>::value,
              "SetBackwardCompatibleLoadEnabledFromConfigFileSetting");
static_assert(SameType<PFN_LoadExactRTE, decltype(&LoadExactRTE)>::value, "LoadExactRTE");
static_assert(SameType<PFN_LoadLatestCompatibleRTE, decltype(&LoadLatestCompatibleRTE)>::value,
              "LoadLatestCompatibleRTE");

// The run-time form a host writes.
PFN_LoadLatestCompatibleRTE LoadLatestFrom(HMODULE dll);
PFN_LoadLatestCompatibleRTE LoadLatestFrom(HMODULE dll) {
    return reinterpret_cast<PFN_LoadLatestCompatibleRTE>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "LoadLatestCompatibleRTE")));
}
