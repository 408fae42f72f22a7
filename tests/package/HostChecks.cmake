# Steps shared by the tests of the installed package and of the release archive (cmake -P
# scripts): running a command, the files a package tree holds, and building and running the C
# host against a package tree.
# The including script defines WORK_DIR, HOST_SOURCE_DIR, TOOLCHAIN_FILE, GENERATOR, C_COMPILER,
# WINE_RUN and PROJECT_VERSION, and PKG_CONFIG for the pkg-config build.

# Each build of the host gets the start marker that every program run under wine-run writes.
get_filename_component(START_MARKER_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../common/StartMarker.c
                       ABSOLUTE)

# The files of the package, as installed and as the release archive holds them (with README,
# licence and checksums besides).
set(PACKAGE_FILES
    bin/RuntimeManager.dll
    bin/rtm.exe
    include/RuntimeManager.h
    lib/RuntimeManager.def
    lib/RuntimeManager.lib
    lib/cmake/RuntimeManager/RuntimeManagerConfig.cmake
    lib/cmake/RuntimeManager/RuntimeManagerConfigVersion.cmake
    lib/cmake/RuntimeManager/RuntimeManagerTargets-BUILDTYPE.cmake
    lib/cmake/RuntimeManager/RuntimeManagerTargets.cmake
    lib/libRuntimeManager.dll.a
    lib/pkgconfig/RuntimeManager.pc
)

# Fails naming the first of the definitions given (-DNAME=...) that the script `script` lacks.
function(require_definitions script)
    foreach(name IN LISTS ARGN)
        if(NOT ${name})
            message(FATAL_ERROR "${script} needs -D${name}=...")
        endif()
    endforeach()
endfunction()

# Fails with both lists when the files `actual` are not `expected`, in any order. The exported
# targets have one file per build type, which both lists may name as
# RuntimeManagerTargets-BUILDTYPE.cmake.
function(expect_files what actual expected)
    foreach(list actual expected)
        list(TRANSFORM ${list} REPLACE "RuntimeManagerTargets-[a-z]+\\.cmake$"
             "RuntimeManagerTargets-BUILDTYPE.cmake")
    endforeach()
    list(SORT actual)
    list(SORT expected)
    if(NOT actual STREQUAL expected)
        list(JOIN actual "\n  " got)
        list(JOIN expected "\n  " want)
        message(FATAL_ERROR "${what}:\n  ${got}\nexpected:\n  ${want}")
    endif()
endfunction()

# Runs a command and fails the test with its output when it exits non-zero; the output is left
# in OUT, with CR LF line ends made LF.
function(run_checked)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${WORK_DIR})
    endif()
    execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        list(JOIN ARG_COMMAND " " shown)
        message(FATAL_ERROR "failed (${status}): ${shown}\n${out}\n${err}")
    endif()
    string(REPLACE "\r\n" "\n" out "${out}")
    set(OUT "${out}" PARENT_SCOPE)
endfunction()

# Builds the C host against the package in `prefix` twice, through its CMake package and by
# linking RuntimeManager.lib directly, in folders below `work`, and runs both under Wine with the
# package's DLL beside them.
function(check_host_builds_and_runs prefix work)
    # The toolchain confines package search to the MinGW sysroot
    # (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY), which would re-root CMAKE_PREFIX_PATH, so the
    # package folder is named directly.
    set(host_build ${work}/host-build)
    run_checked(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${host_build} -G ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
                        -DRuntimeManager_DIR=${prefix}/lib/cmake/RuntimeManager
                        -DRTM_START_MARKER_SOURCE=${START_MARKER_SOURCE})
    # The package's version is the header's, which the host prints below.
    if(NOT OUT MATCHES "RuntimeManager package version ${PROJECT_VERSION}\n")
        message(FATAL_ERROR "the package in ${prefix} is not version ${PROJECT_VERSION}:\n${OUT}")
    endif()
    run_checked(COMMAND ${CMAKE_COMMAND} --build ${host_build} --verbose)
    # The host links the package's import library and compiles with the package's header.
    if(NOT OUT MATCHES "${prefix}/lib/libRuntimeManager\\.dll\\.a" OR
       NOT OUT MATCHES "-isystem ${prefix}/include")
        message(FATAL_ERROR "the host did not build against ${prefix}:\n${OUT}")
    endif()

    # The same host linked with the Visual C++ import library instead, by the cross linker,
    # which reads that format too: proves RuntimeManager.lib resolves every export to the DLL.
    set(lib_host ${work}/lib-host)
    file(MAKE_DIRECTORY ${lib_host})
    run_checked(COMMAND ${C_COMPILER} -Wall -Werror -I${prefix}/include ${HOST_SOURCE_DIR}/host.c
                        ${START_MARKER_SOURCE} ${prefix}/lib/RuntimeManager.lib
                        -o ${lib_host}/host.exe)

    foreach(folder ${host_build} ${lib_host})
        expect_host_runs(${prefix} ${folder})
    endforeach()
endfunction()

# Runs `folder`/host.exe under Wine with the DLL of the package in `prefix` beside it, and fails
# unless it prints what the C host prints against this version's DLL.
function(expect_host_runs prefix folder)
    set(expected_output "header version ${PROJECT_VERSION}\n")
    string(APPEND expected_output [=[switch on load: 1
GetZBVersion(NULL): ""
LoadExactRTE: null, error 1157
LoadLatestCompatibleRTE: null, error 1157
switch after SetBackwardCompatibleLoadEnabled(0): 0
switch after a missing INI file: 1
]=])
    file(COPY ${prefix}/bin/RuntimeManager.dll DESTINATION ${folder})
    run_checked(COMMAND ${WINE_RUN} host.exe WORKING_DIRECTORY ${folder})
    if(NOT OUT STREQUAL expected_output)
        message(FATAL_ERROR "${folder}/host.exe printed:\n${OUT}\nexpected:\n${expected_output}")
    endif()
endfunction()

# Builds the C host as an MSYS2 or other MinGW user does, with the flags that
# `pkg-config --cflags --libs RuntimeManager` gives for the package in `prefix` (found through
# its lib/pkgconfig alone), in a folder below `work`, and runs it under Wine.
function(check_host_builds_with_pkg_config prefix work)
    set(pkg_env ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR
                PKG_CONFIG_LIBDIR=${prefix}/lib/pkgconfig)
    run_checked(COMMAND ${pkg_env} ${PKG_CONFIG} --modversion RuntimeManager)
    if(NOT OUT STREQUAL "${PROJECT_VERSION}\n")
        message(FATAL_ERROR "RuntimeManager.pc in ${prefix} gives version ${OUT}")
    endif()
    run_checked(COMMAND ${pkg_env} ${PKG_CONFIG} --cflags --libs RuntimeManager)
    string(STRIP "${OUT}" flags_text)
    separate_arguments(flags UNIX_COMMAND "${flags_text}")
    # The folders it names are the unpacked package's, wherever that lies.
    set(folders "")
    foreach(flag IN LISTS flags)
        if(flag MATCHES "^-[IL](.+)$")
            get_filename_component(folder "${CMAKE_MATCH_1}" ABSOLUTE)
            list(APPEND folders ${folder})
        endif()
    endforeach()
    list(FIND flags -lRuntimeManager library)
    if(NOT folders STREQUAL "${prefix}/include;${prefix}/lib" OR library EQUAL -1)
        message(FATAL_ERROR "pkg-config for ${prefix} gives: ${flags_text}")
    endif()
    set(pc_host ${work}/pkg-config-host)
    file(MAKE_DIRECTORY ${pc_host})
    run_checked(COMMAND ${C_COMPILER} -std=c89 -Wall -Wextra -Wpedantic -Werror
                        ${HOST_SOURCE_DIR}/host.c ${START_MARKER_SOURCE} ${flags}
                        -o ${pc_host}/host.exe)
    expect_host_runs(${prefix} ${pc_host})
endfunction()
