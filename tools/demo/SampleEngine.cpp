// A sample run-time engine for the demonstration: reports its version and the switch it is told.
#include <windows.h>

#include <cstdio>

extern "C" {

__declspec(dllexport) const char* gZBRTVersion = SAMPLE_ENGINE_VERSION;

__declspec(dllexport) void EnableBackwardCompatibleLoad(int value) {
    std::printf("    (engine %s %s: told backward-compatible loading is %s)\n", SAMPLE_ENGINE_NAME,
                gZBRTVersion, value ? "on" : "off");
    std::fflush(stdout);
}
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
