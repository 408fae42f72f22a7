// A quiet engine for the loader benchmarks: the engine contract and nothing that prints.
#include <windows.h>

extern "C" {
__declspec(dllexport) const char* gZBRTVersion = BENCH_ENGINE_VERSION;
// What the library told this engine last; exported so that the store cannot be dropped.
__declspec(dllexport) int gBenchSwitchTold = -1;

__declspec(dllexport) void EnableBackwardCompatibleLoad(int value) {
    gBenchSwitchTold = value;
}
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
