# The version lives in include/RuntimeManager.h alone; CMake reads it from there for project(),
# and so for the version resources and the package version. In script mode
# (cmake -P cmake/HeaderVersion.cmake) it prints the version, for tools/release.sh.
function(rtm_read_header_version out)
    set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../include/RuntimeManager.h)
    set(numbers "")
    foreach(part MAJOR MINOR PATCH)
        file(STRINGS ${header} line REGEX "^#define RUNTIMEMANAGER_VERSION_${part} +[0-9]+$")
        list(LENGTH line count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "${header}: expected one line #define RUNTIMEMANAGER_VERSION_${part} N")
        endif()
        string(REGEX REPLACE ".* +" "" number "${line}")
        list(APPEND numbers ${number})
    endforeach()
    list(JOIN numbers "." version)
    set(${out} ${version} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    rtm_read_header_version(version)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
