/* Compiled, never run: RuntimeManager.h in strict C, each PFN_ type held against its export. */
#include <RuntimeManager.h>

int CheckExportTypes(HMODULE dll);

/* Assigning each export to its PFN_ type is an error under -Werror when the two differ; the last
 * line is the run-time form a host writes. */
int CheckExportTypes(HMODULE dll) {
    PFN_GetZBVersion getVersion = &GetZBVersion;
    PFN_IsBackwardCompatibleLoadEnabled isEnabled = &IsBackwardCompatibleLoadEnabled;
    PFN_SetBackwardCompatibleLoadEnabled setEnabled = &SetBackwardCompatibleLoadEnabled;
    PFN_SetBackwardCompatibleLoadEnabledFromConfigFileSetting setFromFile =
        &SetBackwardCompatibleLoadEnabledFromConfigFileSetting;
    PFN_LoadExactRTE loadExact = &LoadExactRTE;
    PFN_LoadLatestCompatibleRTE loadLatest = &LoadLatestCompatibleRTE;
    PFN_LoadLatestCompatibleRTE loaded =
        (PFN_LoadLatestCompatibleRTE)(void (*)(void))GetProcAddress(dll, "LoadLatestCompatibleRTE");
    return getVersion != 0 && isEnabled != 0 && setEnabled != 0 && setFromFile != 0 &&
           loadExact != 0 && loadLatest != 0 && loaded != 0;
}
