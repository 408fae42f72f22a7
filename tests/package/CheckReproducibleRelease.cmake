# Builds the release a second time from a copy of the source tree in a folder of another name and
# depth, as a second clone would, makes the release archives from both builds at different times,
# and fails naming the first file that differs, and where, unless the two releases are
# byte-identical. Run with cmake -P; the test's arguments name the first build, its source tree and
# a work folder.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HostChecks.cmake)
require_definitions(CheckReproducibleRelease.cmake BUILD_DIR SOURCE_DIR WORK_DIR PROJECT_VERSION)
include(${CMAKE_CURRENT_LIST_DIR}/StatedSize.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseChecks.cmake)

set(name RuntimeManager-${PROJECT_VERSION}-win64)
set(clone ${WORK_DIR}/a/second-clone-of-RuntimeManager)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${clone})

# 1. The second clone: the source tree without its build folder and git data.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
list(REMOVE_ITEM entries build .git)
foreach(entry IN LISTS entries)
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${clone})
endforeach()

# 2. Its release build, as the release command configures it; only what the archives ship.
run_checked(COMMAND ${CMAKE_COMMAND} --preset release -DBUILD_TESTING=OFF WORKING_DIRECTORY ${clone})
run_checked(COMMAND ${CMAKE_COMMAND} --build --preset release WORKING_DIRECTORY ${clone})

# 3. The archives of both builds, each made by its own tree's release step, seconds apart, and
#    compared. The first takes the time of the commit as the release command does; the copy,
#    which has no git data, is given that time.
unset(ENV{RELEASE_SIGN_PFX})
unset(ENV{SOURCE_DATE_EPOCH})
execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct RESULT_VARIABLE status
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0)
    # A source tree that is no git checkout: both are given one time.
    set(epoch 1700000000)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
run_checked(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUT_DIR=${WORK_DIR}/first
                    -P ${SOURCE_DIR}/cmake/ReleaseArchive.cmake)
# Whatever reads the clock instead of that time then writes another second.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
run_checked(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${clone}/build/release
                    -DOUT_DIR=${WORK_DIR}/second -P ${clone}/cmake/ReleaseArchive.cmake)
expect_same_release(${WORK_DIR}/first ${WORK_DIR}/second
                    ${name}.zip ${name}-symbols.zip SIGNER.txt SHA256SUMS)
file(REMOVE_RECURSE ${WORK_DIR}/a)
message(STATUS "two builds in ${SOURCE_DIR} and ${clone} gave the same release")
