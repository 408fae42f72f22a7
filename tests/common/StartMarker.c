/* The start marker of the Wine runner (build/<tree>/wine-run): a program that was started writes
 * the file named by RUNTIMEMANAGER_TEST_MARKER from inside its process, before its own code runs.
 * A file and not a line of output, which would change what the program prints (GoogleTest's test
 * listing, rtm's JSON). The runner then tells a start that never reached the program (no marker:
 * started again) from a program that ran and failed (never run again).
 * Linked into every Windows program that the tests start under the runner; nothing happens
 * without the variable. A program this one starts inherits it and writes the same file, which
 * then says the same: the start reached the program. */
#include <windows.h>

static const char kMarkerVariable[] = "RUNTIMEMANAGER_TEST_MARKER";

/* Before every other static initialiser (101 is the first priority a program may take). */
__attribute__((constructor(101))) static void WriteStartMarker(void) {
    static const char kText[] = "started\n";
    char path[1024];
    HANDLE file;
    DWORD written = 0;
    const DWORD length = GetEnvironmentVariableA(kMarkerVariable, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) {
        return;
    }
    file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, kText, sizeof(kText) - 1, &written, NULL);
        CloseHandle(file);
    }
}
