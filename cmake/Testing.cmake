# GoogleTest for both builds, and the Wine runner that CTest uses for Windows programs.
include(GoogleTest)

if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest's sources; build them with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # Without debug information, as the test programs that link it (see tests/CMakeLists.txt).
    foreach(t gtest gtest_main gmock)
        target_link_options(${t} INTERFACE -static)
        target_compile_options(${t} PRIVATE -g0)
    endforeach()

    # The private prefix, created on first use: the tree's own unless the preset names one that
    # the windows and release trees share (a prefix takes some 700 MB). Tests that change its
    # machine state take a lock on it (see tools/wine-run.in) and each starts from a known state.
    set(RTM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
    configure_file(${CMAKE_SOURCE_DIR}/tools/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    # Every Windows program the tests start under wine-run writes its start marker.
    set(RTM_START_MARKER_SOURCE ${CMAKE_SOURCE_DIR}/tests/common/StartMarker.c)
else()
    find_package(GTest REQUIRED)
endif()

# Adds one GoogleTest program whose cases CTest lists one by one (under Wine for Windows).
# Extra arguments after PROPERTIES go to every discovered test.
function(rtm_add_gtest target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES} ${RTM_START_MARKER_SOURCE})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
    # tests/common/Figure.h: lines a test marks for tools/test.sh to show.
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${ARG_PROPERTIES})
endfunction()
