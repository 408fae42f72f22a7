// A sample run-time engine for the demonstration: reports its version and the switch it is told.
// It prints, not the library (which never does): each line says it comes from the sample engine.
#include <windows.h>

#include <cstdio>

extern "C" {

__declspec(dllexport) const char* gZBRTVersion = SAMPLE_ENGINE_VERSION;

__declspec(dllexport) void EnableBackwardCompatibleLoad(int value) {
    std::printf("    (printed by the sample engine %s %s: the library told it backward-compatible "
                "loading is %s)\n",
                SAMPLE_ENGINE_NAME, gZBRTVersion, value ? "on" : "off");
    std::fflush(stdout);
}
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
