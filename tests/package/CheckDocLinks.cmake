# Every link of the repository's documents resolves, and so does every link of the documents the
# release archive carries, laid out as the archive holds them (README.md made from the host
# developer's guide, docs/ beside it), which say nothing about this repository.
# Run with cmake -P -DSOURCE_DIR=... -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)
foreach(name SOURCE_DIR WORK_DIR)
    if(NOT ${name})
        message(FATAL_ERROR "CheckDocLinks.cmake needs -D${name}=...")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseChecks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/DocLinks.cmake)
include(${SOURCE_DIR}/cmake/SdkReadme.cmake)

file(GLOB docs ${SOURCE_DIR}/*.md ${SOURCE_DIR}/docs/*.md)
expect_links_resolve(${docs})

set(archive ${WORK_DIR}/archive)
file(REMOVE_RECURSE ${archive})
rtm_write_sdk_readme(${SOURCE_DIR}/docs/host-guide.md ${archive}/README.md 0.0.0)
rtm_write_archive_docs(${SOURCE_DIR} ${archive})
file(GLOB shipped ${archive}/*.md ${archive}/docs/*.md)
expect_links_resolve(${shipped})
expect_shipped_docs_speak_not_of_the_repository(${shipped})
message(STATUS "links resolve in ${docs} and, as the archive holds them, in ${shipped}")
