# rtm --version with rtm.exe beside different RuntimeManager.dll files: the built one, a stand-in
# of another version whose code must not run, one without a version resource, and none at all.
# Run with cmake -P; the test's arguments name the files, the Wine runner and a work folder.
cmake_minimum_required(VERSION 3.25)
foreach(name WORK_DIR RTM BUILT_DLL STAND_IN_DLL UNVERSIONED_DLL WINE_RUN VERSION)
    if(NOT ${name})
        message(FATAL_ERROR "CheckRtmVersion.cmake needs -D${name}=...")
    endif()
endforeach()

# Case: name | DLL copied beside rtm.exe (none when empty) | exit status | DLL line begins with.
set(cases
    "built|${BUILT_DLL}|0|RuntimeManager.dll ${VERSION}.0 ("
    "otherVersion|${STAND_IN_DLL}|0|RuntimeManager.dll 7.6.5.4 ("
    "noVersionResource|${UNVERSIONED_DLL}|1|RuntimeManager.dll: no version resource in "
    "missing||1|RuntimeManager.dll: not found at "
)
file(REMOVE_RECURSE ${WORK_DIR})
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 dll)
    list(GET fields 2 expected_status)
    list(GET fields 3 expected_dll_line)
    set(folder ${WORK_DIR}/${name})
    file(MAKE_DIRECTORY ${folder})
    file(COPY ${RTM} DESTINATION ${folder})
    if(dll)
        file(COPY_FILE ${dll} ${folder}/RuntimeManager.dll)
    endif()
    execute_process(COMMAND ${WINE_RUN} ${folder}/rtm.exe --version WORKING_DIRECTORY ${folder}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REGEX REPLACE "\n$" "" out "${out}")
    string(REPLACE "\n" ";" lines "${out}")
    list(LENGTH lines count)
    set(tool_line "")
    set(dll_line "")
    if(count EQUAL 2)
        list(GET lines 0 tool_line)
        list(GET lines 1 dll_line)
    endif()
    string(FIND "${tool_line}" "rtm.exe ${VERSION}.0 (" tool_at)
    string(FIND "${dll_line}" "${expected_dll_line}" dll_at)
    if(NOT status STREQUAL expected_status OR NOT tool_at EQUAL 0 OR NOT dll_at EQUAL 0)
        string(APPEND failures "\n${name}: exit ${status} (expected ${expected_status}), output:\n"
                               "${out}\n${err}\nexpected the lines to begin with:\n"
                               "rtm.exe ${VERSION}.0 (\n${expected_dll_line}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "rtm --version:${failures}")
endif()
