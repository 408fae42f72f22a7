/* RuntimeManager.h - loads the right version of the Zorbel run-time engine into a host process.
 *
 * Link the import library, or load RuntimeManager.dll at run time and take each function with
 * GetProcAddress as its PFN_ type below. Every loader returns a module handle carrying one
 * reference that the caller owns (release it with FreeLibrary), or NULL. Error codes are Win32
 * codes: 0, 1157 (ERROR_DLL_NOT_FOUND) when no engine file was found, or the GetLastError() code
 * of a failed load.
 *
 * Threads and callbacks: every function runs to its end on the caller's thread, and none holds a
 * lock of the library's while an engine's or the host's code runs: an engine's DllMain (run by
 * a loader's load), an engine's or the host executable's EnableBackwardCompatibleLoad, and,
 * with the trace on, the host's vectored exception handlers (run by OutputDebugStringA). Each
 * of these may call the library again, on its own thread or on another one, and may wait for
 * another thread that does. A thread that calls a loader while the first loader call reads the
 * host's INI file waits for that reading, which calls no engine's or host's function.
 *
 * Never call a loader or a setter from a DllMain, the host's or an engine's. The system's
 * loader lock is held there, and a loader loads libraries and calls into engines: an engine
 * loaded then runs its DllMain inside the caller's, before the caller's own initialisation is
 * done, and anything that code waits for on another thread (one that starts, ends or loads a
 * library, since each needs the loader lock) never comes, so the process deadlocks. The library
 * cannot tell that it was called from a DllMain; it neither detects nor prevents this. */
#ifndef RUNTIMEMANAGER_H
#define RUNTIMEMANAGER_H

#include <windows.h>
#include <stdint.h>

/* The version of this header and of the DLL built with it. The build reads these three lines for
 * the DLL's version resource and the CMake package version, so they are the one place to change
 * it. RUNTIMEMANAGER_VERSION compares as a number: 10203 is 1.2.3. */
#define RUNTIMEMANAGER_VERSION_MAJOR 1
#define RUNTIMEMANAGER_VERSION_MINOR 0
#define RUNTIMEMANAGER_VERSION_PATCH 0
#define RUNTIMEMANAGER_VERSION                                                                     \
    (RUNTIMEMANAGER_VERSION_MAJOR * 10000 + RUNTIMEMANAGER_VERSION_MINOR * 100 +                   \
     RUNTIMEMANAGER_VERSION_PATCH)

/* Inside the library's own build the functions are plain: its .def file alone names the DLL's
 * exports, so nothing else that links the library's code (rtm.exe) exports them too. */
#if defined(RUNTIMEMANAGER_BUILD)
#define RUNTIMEMANAGER_API
#else
#define RUNTIMEMANAGER_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version string of an engine module (the text its gZBRTVersion points to), or a constant
 * empty string for NULL or a module that is no engine. Never NULL. */
RUNTIMEMANAGER_API const char* GetZBVersion(HMODULE module);

/* The process-wide backward-compatibility switch: 1 on, 0 off. On when the library loads. */
RUNTIMEMANAGER_API int32_t IsBackwardCompatibleLoadEnabled(void);

/* Sets the switch (any non-zero value is on) and tells every engine in the process and the host
 * executable through their EnableBackwardCompatibleLoad export. */
RUNTIMEMANAGER_API void SetBackwardCompatibleLoadEnabled(int32_t enabled);

/* Sets the switch from an INI file: section "ZBBackwardCompatibility", key
 * "AllowLoadingBinariesInLatestCompatibleZB"; f, false, no, n or 0 (any case) mean off,
 * anything else, or no value at all, means on. `configPath` may be NULL: like "", it names no
 * file, so the switch is set on. */
RUNTIMEMANAGER_API void
SetBackwardCompatibleLoadEnabledFromConfigFileSetting(const char* configPath);

/* The two loaders. Do not call them from a DllMain: they load libraries, and the loader lock is
 * held there.
 *
 * `useFF` picks the variant's places, not the file: 0 reads the registry key
 * HKLM\SOFTWARE\Ostrevia\Zorbel Run-Time\<version> and the [ZBRT] section of the host's INI
 * file; non-zero reads HKLM\SOFTWARE\Ostrevia\Zorbel FF Run-Time\<version> and [ZBFFRT]. Pass
 * 0 with "zbrt.dll" and 1 with "zbffrt.dll": "zbffrt.dll" with 0 looks under the plain key and
 * section, and finds nothing (1157) where only the FF key names the engine.
 *
 * `pathBuffer` holds MAX_PATH (260) bytes. On success it receives the engine's full path. After
 * a failure it names the file that failed to load (with the error of that load), or, after 1157,
 * is left as it was, unless an earlier search of LoadLatestCompatibleRTE's walk found a file that
 * failed to load: it then names the last such file.
 *
 * Loads exactly `version` of `dllName` ("zbrt.dll" or "zbffrt.dll"). `*outError` is written when
 * the disk is searched and left as it was when the engine came from the process.
 * `outError`, `dllName` and `pathBuffer` must not be NULL: when one is, the call returns NULL and
 * does nothing else (it writes nothing, and does not read the host's INI setting). `version` may
 * be NULL: it then matches no engine in the process, and only the two places that do not depend
 * on the version are searched on disk (the folder the host's INI file names, and the host
 * executable's folder). */
RUNTIMEMANAGER_API HMODULE LoadExactRTE(int32_t* outError, const char* dllName, const char* version,
                                        char* pathBuffer, int32_t useFF);

/* Loads the newest engine compatible with `version` while the switch is on (the plain engine
 * only); otherwise, or when none can be had, behaves like LoadExactRTE. The arguments may be NULL
 * as for LoadExactRTE; a NULL `version` has no compatible versions, so it is loaded exactly. */
RUNTIMEMANAGER_API HMODULE LoadLatestCompatibleRTE(int32_t* outError, const char* dllName,
                                                   const char* version, char* pathBuffer,
                                                   int32_t useFF);

/* The exports' types, for a host that loads the DLL itself:
 *   PFN_LoadLatestCompatibleRTE load = (PFN_LoadLatestCompatibleRTE)(void (*)(void))
 *       GetProcAddress(dll, "LoadLatestCompatibleRTE");
 * The cast through void (*)(void) keeps GCC's -Wcast-function-type (in -Wextra) quiet about
 * FARPROC; a plain cast works as well. */
typedef const char* (*PFN_GetZBVersion)(HMODULE module);
typedef int32_t (*PFN_IsBackwardCompatibleLoadEnabled)(void);
typedef void (*PFN_SetBackwardCompatibleLoadEnabled)(int32_t enabled);
typedef void (*PFN_SetBackwardCompatibleLoadEnabledFromConfigFileSetting)(const char* configPath);
typedef HMODULE (*PFN_LoadExactRTE)(int32_t* outError, const char* dllName, const char* version,
                                    char* pathBuffer, int32_t useFF);
typedef HMODULE (*PFN_LoadLatestCompatibleRTE)(int32_t* outError, const char* dllName,
                                               const char* version, char* pathBuffer,
                                               int32_t useFF);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIMEMANAGER_H */
