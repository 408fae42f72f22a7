# Installs the build into a fresh prefix, checks what was installed, builds a C host against the
# installed CMake package with the cross toolchain, and runs it and the installed rtm.exe under
# Wine. Run with cmake -P; the test's arguments name the build, the tools and a work folder.
foreach(name BUILD_DIR WORK_DIR HOST_SOURCE_DIR TOOLCHAIN_FILE GENERATOR C_COMPILER WINE_RUN NM
             PROJECT_VERSION)
    if(NOT ${name})
        message(FATAL_ERROR "CheckPackage.cmake needs -D${name}=...")
    endif()
endforeach()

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

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. Install, and check that exactly the package's files arrived: nothing of the tests, fixtures,
#    GoogleTest or the static core.
run_checked(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
# The exported targets have one file per build type (RuntimeManagerTargets-relwithdebinfo.cmake).
list(TRANSFORM installed REPLACE "RuntimeManagerTargets-[a-z]+\\.cmake$"
     "RuntimeManagerTargets-BUILDTYPE.cmake")
list(SORT installed)
set(expected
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
)
list(SORT expected)
if(NOT installed STREQUAL expected)
    list(JOIN installed "\n  " got)
    list(JOIN expected "\n  " want)
    message(FATAL_ERROR "installed files:\n  ${got}\nexpected:\n  ${want}")
endif()

# 2. RuntimeManager.lib is an import library for RuntimeManager.dll with the six exports and
#    nothing else.
set(exports GetZBVersion IsBackwardCompatibleLoadEnabled LoadExactRTE LoadLatestCompatibleRTE
            SetBackwardCompatibleLoadEnabled SetBackwardCompatibleLoadEnabledFromConfigFileSetting)
run_checked(COMMAND ${NM} ${prefix}/lib/RuntimeManager.lib)
string(REGEX MATCHALL "RuntimeManager\\.dll:" members "${OUT}")
string(REGEX MATCHALL "__imp_[A-Za-z_0-9]+" imports "${OUT}")
list(REMOVE_DUPLICATES imports)
list(TRANSFORM imports REPLACE "^__imp_" "")
list(SORT imports)
if(NOT members OR NOT imports STREQUAL exports)
    message(FATAL_ERROR "RuntimeManager.lib: members naming RuntimeManager.dll: "
                        "${members}; imports [${imports}], expected [${exports}]\n${OUT}")
endif()

# 3. A host project finds the installed package and builds with the cross toolchain. The
#    toolchain confines package search to the MinGW sysroot (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE
#    ONLY), which would re-root CMAKE_PREFIX_PATH, so the package folder is named directly.
set(host_build ${WORK_DIR}/host-build)
run_checked(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${host_build} -G ${GENERATOR}
                    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
                    -DRuntimeManager_DIR=${prefix}/lib/cmake/RuntimeManager)
run_checked(COMMAND ${CMAKE_COMMAND} --build ${host_build} --verbose)
# The host links the installed import library and compiles with the installed header.
if(NOT OUT MATCHES "${prefix}/lib/libRuntimeManager\\.dll\\.a" OR NOT OUT MATCHES "-isystem ${prefix}/include")
    message(FATAL_ERROR "the host did not build against ${prefix}:\n${OUT}")
endif()

# The same host linked with the Visual C++ import library instead, by the cross linker, which
# reads that format too: proves RuntimeManager.lib resolves every export to the DLL.
set(lib_host ${WORK_DIR}/lib-host)
file(MAKE_DIRECTORY ${lib_host})
run_checked(COMMAND ${C_COMPILER} -Wall -Werror -I${prefix}/include ${HOST_SOURCE_DIR}/host.c
                    ${prefix}/lib/RuntimeManager.lib -o ${lib_host}/host.exe)

# 4. Both hosts run under Wine with the installed DLL beside them.
set(expected_output [=[switch on load: 1
GetZBVersion(NULL): ""
LoadExactRTE: null, error 1157
LoadLatestCompatibleRTE: null, error 1157
switch after SetBackwardCompatibleLoadEnabled(0): 0
switch after a missing INI file: 1
]=])
foreach(folder ${host_build} ${lib_host})
    file(COPY ${prefix}/bin/RuntimeManager.dll DESTINATION ${folder})
    run_checked(COMMAND ${WINE_RUN} host.exe WORKING_DIRECTORY ${folder})
    if(NOT OUT STREQUAL expected_output)
        message(FATAL_ERROR "${folder}/host.exe printed:\n${OUT}\nexpected:\n${expected_output}")
    endif()
endforeach()

# 5. The installed rtm.exe runs on its own (everything it needs is linked in or in bin/).
file(WRITE ${WORK_DIR}/sample.ini "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB = \"No\"\n")
run_checked(COMMAND ${WINE_RUN} ${prefix}/bin/rtm.exe ini sample.ini)
if(NOT OUT STREQUAL "result 0\n[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=No\n")
    message(FATAL_ERROR "installed rtm.exe ini printed:\n${OUT}")
endif()
message(STATUS "package at ${prefix}: ${installed}")
