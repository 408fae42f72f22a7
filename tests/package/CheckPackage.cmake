# Installs the build into a fresh prefix, checks what was installed, builds a C host against the
# installed CMake package and through its pkg-config file with the cross toolchain, and runs it
# and the installed rtm.exe under Wine; with README (and STRIP) given, checks the DLL sizes that
# README states for this build. Run with cmake -P; the test's arguments name the build, the tools
# and a work folder.

include(${CMAKE_CURRENT_LIST_DIR}/HostChecks.cmake)
require_definitions(CheckPackage.cmake BUILD_DIR WORK_DIR HOST_SOURCE_DIR TOOLCHAIN_FILE GENERATOR
                    C_COMPILER WINE_RUN NM PKG_CONFIG PROJECT_VERSION)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. Install, and check that exactly the package's files arrived: nothing of the tests, fixtures,
#    GoogleTest or the static core.
run_checked(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
expect_files("installed files" "${installed}" "${PACKAGE_FILES}")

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

# 3. and 4. A C host builds against the installed package, both ways, and runs under Wine.
check_host_builds_and_runs(${prefix} ${WORK_DIR})
check_host_builds_with_pkg_config(${prefix} ${WORK_DIR})

# 5. The installed rtm.exe runs on its own (everything it needs is linked in or in bin/).
file(WRITE ${WORK_DIR}/sample.ini "[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB = \"No\"\n")
run_checked(COMMAND ${WINE_RUN} ${prefix}/bin/rtm.exe ini sample.ini)
if(NOT OUT STREQUAL "result 0\n[ZBBackwardCompatibility]\nAllowLoadingBinariesInLatestCompatibleZB=No\n")
    message(FATAL_ERROR "installed rtm.exe ini printed:\n${OUT}")
endif()
# 6. The sizes README.md states for the DLL of this build, as installed and stripped.
if(README)
    include(${CMAKE_CURRENT_LIST_DIR}/StatedSize.cmake)
    file(READ ${README} text)
    set(dll ${prefix}/bin/RuntimeManager.dll)
    expect_stated_size("${text}" "the installed DLL"
                       "debug information in the binaries \\(about ([0-9.]+) (KB|MB) for the DLL\\)"
                       ${dll})
    run_checked(COMMAND ${STRIP} -o ${WORK_DIR}/stripped.dll ${dll})
    expect_stated_size("${text}" "the stripped DLL"
                       "stripped install \\(about ([0-9.]+) (KB|MB) for the `windows` build's DLL\\)"
                       ${WORK_DIR}/stripped.dll)
endif()
message(STATUS "package at ${prefix}: ${installed}")
