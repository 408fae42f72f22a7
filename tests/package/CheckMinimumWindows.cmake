# Checks the oldest Windows that README states for the shipped images against the images: each
# declares that version in its optional header (operating system and subsystem version, which the
# loader reads), and it is the newest Windows that any function they import needs, so that the
# statement is neither too low (a missing entry point) nor too high. An import not in the table
# below fails the check until it is added with the Windows version that first has it.
# Run with cmake -P -DDLL=... -DRTM=... -DOBJDUMP=... -DREADME=...
cmake_minimum_required(VERSION 3.25)
foreach(name DLL RTM OBJDUMP README)
    if(NOT ${name})
        message(FATAL_ERROR "CheckMinimumWindows.cmake needs -D${name}=...")
    endif()
endforeach()

# Functions first exported by a Windows newer than the first x64 Windows (XP x64 and Server 2003,
# 5.2), with that version (the client's, where the server came earlier).
set(newer_functions
    KERNEL32.dll:AcquireSRWLockExclusive=6.0
    KERNEL32.dll:ReleaseSRWLockExclusive=6.0
    KERNEL32.dll:InitOnceExecuteOnce=6.0
    KERNEL32.dll:GetTickCount64=6.0
    KERNEL32.dll:ReOpenFile=6.0
    KERNEL32.dll:K32EnumProcessModules=6.1
    KERNEL32.dll:CompareStringOrdinal=6.0
    bcrypt.dll:BCryptCloseAlgorithmProvider=6.0
    bcrypt.dll:BCryptCreateHash=6.0
    bcrypt.dll:BCryptDestroyHash=6.0
    bcrypt.dll:BCryptFinishHash=6.0
    bcrypt.dll:BCryptGenRandom=6.0
    bcrypt.dll:BCryptHashData=6.0
    bcrypt.dll:BCryptOpenAlgorithmProvider=6.0)
# Functions that every x64 Windows exports.
set(baseline_functions
    ADVAPI32.dll:RegCloseKey ADVAPI32.dll:RegEnumValueA ADVAPI32.dll:RegOpenKeyExA
    ADVAPI32.dll:RegQueryValueExA ADVAPI32.dll:RegQueryValueExW ADVAPI32.dll:RegOpenKeyExW
    ADVAPI32.dll:RegCreateKeyExA ADVAPI32.dll:RegCreateKeyExW ADVAPI32.dll:RegDeleteKeyExA
    ADVAPI32.dll:RegDeleteValueW ADVAPI32.dll:RegQueryInfoKeyA ADVAPI32.dll:RegSetValueExA
    ADVAPI32.dll:RegSetValueExW ADVAPI32.dll:CheckTokenMembership
    ADVAPI32.dll:ConvertSidToStringSidA
    ADVAPI32.dll:ConvertStringSecurityDescriptorToSecurityDescriptorA
    ADVAPI32.dll:CreateWellKnownSid ADVAPI32.dll:EqualSid ADVAPI32.dll:GetNamedSecurityInfoA
    ADVAPI32.dll:GetSecurityDescriptorDacl ADVAPI32.dll:GetTokenInformation
    ADVAPI32.dll:IsWellKnownSid ADVAPI32.dll:OpenProcessToken ADVAPI32.dll:SetNamedSecurityInfoA
    SHELL32.dll:CommandLineToArgvW
    VERSION.dll:GetFileVersionInfoA VERSION.dll:GetFileVersionInfoSizeA VERSION.dll:VerQueryValueA)
foreach(function
        CopyFileA CreateDirectoryA DeleteFileA FileTimeToSystemTime FindFirstFileW FindNextFileW
        FlushFileBuffers GetCommandLineW GetFileAttributesExA GetFileAttributesW GetFullPathNameW
        GetShortPathNameW GetTempFileNameA GetTempPathA MoveFileExA RemoveDirectoryA ReplaceFileA
        SetCurrentDirectoryA TerminateProcess
        AddVectoredExceptionHandler CloseHandle CreateEventA CreateFileA CreateSemaphoreA
        DeleteCriticalSection DuplicateHandle EnterCriticalSection ExpandEnvironmentStringsA
        FindClose FindFirstFileA FindNextFileA FormatMessageA FreeLibrary GetCurrentDirectoryA
        GetComputerNameA GetCurrentProcess
        GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetEnvironmentVariableA
        GetFileAttributesA GetFileInformationByHandle GetFileType GetFullPathNameA
        GetHandleInformation GetLastError GetModuleFileNameA GetModuleHandleA GetModuleHandleExA
        GetModuleHandleW GetPrivateProfileStringA GetProcAddress GetProcessAffinityMask
        GetStartupInfoA GetStdHandle GetSystemDirectoryA GetSystemTime GetSystemTimeAsFileTime GetThreadContext
        GetThreadPriority GetWindowsDirectoryA InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent
        LeaveCriticalSection LoadLibraryA LoadLibraryExA LoadLibraryW LocalFree
        MultiByteToWideChar OpenProcess OutputDebugStringA RaiseException ReadFile
        ReleaseSemaphore RemoveVectoredExceptionHandler ResetEvent ResumeThread RtlCaptureContext
        RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind SetEvent SetLastError
        SetProcessAffinityMask SetStdHandle SetThreadContext SetThreadPriority
        SetUnhandledExceptionFilter Sleep SuspendThread TlsAlloc TlsGetValue TlsSetValue
        TryEnterCriticalSection VirtualProtect VirtualQuery WaitForMultipleObjects
        WaitForSingleObject WideCharToMultiByte WriteFile __C_specific_handler)
    list(APPEND baseline_functions KERNEL32.dll:${function})
endforeach()
# msvcrt.dll is taken whole: MinGW-w64's import library for it names what every x64 Windows's
# msvcrt.dll exports.
set(whole_dlls msvcrt.dll)

# "6.1" as a number that compares: 601.
function(version_number version out)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "not a Windows version: ${version}")
    endif()
    math(EXPR number "${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2}")
    set(${out} ${number} PARENT_SCOPE)
endfunction()

file(READ ${README} readme)
if(NOT readme MATCHES "run on 64-bit Windows [^(]*\\(Windows version ([0-9]+\\.[0-9]+)\\)")
    message(FATAL_ERROR "${README} states no oldest Windows as 'run on 64-bit Windows ... "
                        "(Windows version N.N)'")
endif()
set(stated ${CMAKE_MATCH_1})
version_number(${stated} stated_number)

set(failures "")
set(newest 0)
set(newest_because "")
foreach(image ${DLL} ${RTM})
    get_filename_component(image_name ${image} NAME)
    execute_process(COMMAND ${OBJDUMP} -x ${image} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} failed on ${image}")
    endif()
    foreach(field OSystem Subsystem)
        if(NOT dump MATCHES "Major${field}Version[ \t]+([0-9]+)\nMinor${field}Version[ \t]+([0-9]+)")
            message(FATAL_ERROR "${image_name}: no ${field} version in:\n${dump}")
        endif()
        set(declared ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
        string(REPLACE OSystem "operating system" field_name ${field})
        string(TOLOWER "${field_name}" field_name)
        if(NOT declared STREQUAL stated)
            string(APPEND failures "\n  ${image_name} declares ${field_name} version ${declared}, "
                                   "${README} states ${stated}")
        endif()
    endforeach()

    # Import lines: "\tDLL Name: KERNEL32.dll" then "\t9cab8\t 1604  RegCloseKey".
    string(FIND "${dump}" "The Import Tables" at)
    string(FIND "${dump}" "The Export Tables" end)
    if(at EQUAL -1)
        message(FATAL_ERROR "${image_name}: no import table")
    endif()
    if(end LESS at)
        set(end -1)
    else()
        math(EXPR end "${end} - ${at}")
    endif()
    string(SUBSTRING "${dump}" ${at} ${end} imports)
    string(REGEX MATCHALL "DLL Name: [^\n]+|\n\t[0-9a-f]+\t +[0-9]+  [A-Za-z_][A-Za-z_0-9]*" lines
           "${imports}")
    set(dll "")
    set(count 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^DLL Name: (.+)$")
            string(STRIP "${CMAKE_MATCH_1}" dll)
            continue()
        endif()
        string(REGEX REPLACE ".* " "" function "${line}")
        math(EXPR count "${count} + 1")
        if(dll IN_LIST whole_dlls OR "${dll}:${function}" IN_LIST baseline_functions)
            continue()
        endif()
        set(row ${newer_functions})
        list(FILTER row INCLUDE REGEX "^${dll}:${function}=")
        if(NOT row)
            string(APPEND failures "\n  ${image_name} imports ${dll} ${function}, which the table "
                                   "of this check does not know: add it with its Windows version")
            continue()
        endif()
        string(REGEX REPLACE ".*=" "" version "${row}")
        version_number(${version} number)
        if(number GREATER newest)
            set(newest ${number})
            set(newest_because "${dll} ${function} (Windows version ${version})")
        endif()
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "${image_name}: no imported function found in:\n${imports}")
    endif()
endforeach()

if(NOT newest EQUAL stated_number)
    string(APPEND failures "\n  ${README} states Windows version ${stated}; the newest import is "
                           "${newest_because}")
endif()
if(failures)
    message(FATAL_ERROR "the oldest Windows these images run on:${failures}")
endif()
message(STATUS "both images declare and need Windows version ${stated}: ${newest_because}")
