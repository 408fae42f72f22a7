/* A host written in C against the installed package: calls every export once and prints what it
 * got, so the test sees that linking resolved all six and that the DLL loads and answers. */
#include <RuntimeManager.h>

#include <stdio.h>

/* An engine name that nothing installs, so the answer does not depend on the machine. */
static const char kAbsentEngine[] = "rtm_package_test_absent.dll";

static void Report(const char* what, HMODULE engine, int32_t error) {
    printf("%s: %s, error %d\n", what, engine ? "loaded" : "null", (int)error);
    if (engine) {
        FreeLibrary(engine); /* the loader took one reference for us */
    }
}

int main(void) {
    char path[MAX_PATH] = "";
    int32_t error = -1;
    HMODULE engine;

    printf("header version %d.%d.%d\n", RUNTIMEMANAGER_VERSION_MAJOR, RUNTIMEMANAGER_VERSION_MINOR,
           RUNTIMEMANAGER_VERSION_PATCH);
    printf("switch on load: %d\n", (int)IsBackwardCompatibleLoadEnabled());
    printf("GetZBVersion(NULL): \"%s\"\n", GetZBVersion(NULL));

    engine = LoadExactRTE(&error, kAbsentEngine, "16.0", path, 0);
    Report("LoadExactRTE", engine, error);
    error = -1;
    engine = LoadLatestCompatibleRTE(&error, kAbsentEngine, "18.0", path, 0);
    Report("LoadLatestCompatibleRTE", engine, error);

    SetBackwardCompatibleLoadEnabled(0);
    printf("switch after SetBackwardCompatibleLoadEnabled(0): %d\n",
           (int)IsBackwardCompatibleLoadEnabled());
    /* A file that does not exist leaves the setting on. */
    SetBackwardCompatibleLoadEnabledFromConfigFileSetting("no-such-file.ini");
    printf("switch after a missing INI file: %d\n", (int)IsBackwardCompatibleLoadEnabled());
    return 0;
}
