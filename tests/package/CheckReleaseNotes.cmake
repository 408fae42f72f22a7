# The release notes step on small changelogs: it packs the newest entry, up to the next one, when
# that entry is the version released, and refuses every other changelog, so that no archive goes
# out with another version's notes. Run with cmake -P -DSOURCE_DIR=... -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)
foreach(name SOURCE_DIR WORK_DIR)
    if(NOT ${name})
        message(FATAL_ERROR "CheckReleaseNotes.cmake needs -D${name}=...")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(older "## 1.1.0\n\nThe older entry.\n")
# Each case: a name, the changelog after its title, and the notes written, or "refused: " and
# what the failure must say.
set(cases
    "newest-of-two|## 1.2.0\n\n- Fixed a thing.\n- And another.\n\n${older}|# Release notes: RuntimeManager 1.2.0\n\n- Fixed a thing.\n- And another.\n"
    "only-entry|## 1.2.0\n\nThe first.\n|# Release notes: RuntimeManager 1.2.0\n\nThe first.\n"
    "dated-heading|## 1.2.0 (2027-01-15)\n\nDated.\n|# Release notes: RuntimeManager 1.2.0 (2027-01-15)\n\nDated.\n"
    "crlf-lines|## 1.2.0\r\n\r\nWindows lines.\r\n|# Release notes: RuntimeManager 1.2.0\n\nWindows lines.\n"
    "newest-is-older|${older}|refused: the newest entry is '## 1.1.0'"
    "version-prefix-only|## 1.2.01\n\nAnother version.\n|refused: the newest entry is '## 1.2.01'"
    "no-entry|Nothing yet.\n|refused: has no entry")

set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 log)
    list(GET parts 2 expected)
    set(changelog ${WORK_DIR}/${name}.md)
    set(notes ${WORK_DIR}/${name}-notes.md)
    file(WRITE ${changelog} "# Changes\n\nWhat changed.\n\n${log}")
    file(WRITE ${WORK_DIR}/${name}.cmake
         "include(${SOURCE_DIR}/cmake/ReleaseNotes.cmake)\n"
         "rtm_write_release_notes(${changelog} ${notes} 1.2.0)\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/${name}.cmake
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \n]+" " " out "${out}")
    if(expected MATCHES "^refused: (.*)$")
        set(reason "${CMAKE_MATCH_1}")
        string(FIND "${out}" "${reason}" at)
        if(status EQUAL 0 OR at EQUAL -1)
            string(APPEND failures "\n  ${name}: not refused with '${reason}' (${status}): ${out}")
        endif()
    elseif(NOT status EQUAL 0)
        string(APPEND failures "\n  ${name}: refused (${status}): ${out}")
    else()
        file(READ ${notes} written)
        if(NOT written STREQUAL expected)
            string(APPEND failures "\n  ${name}: wrote\n${written}\n  expected\n${expected}")
        endif()
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "release notes:${failures}")
endif()
message(STATUS "release notes: every case as expected")
