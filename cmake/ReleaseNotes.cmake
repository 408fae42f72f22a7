# RELEASE-NOTES.md of a release: the newest entry of the repository's CHANGELOG.md, which must be
# the entry of the version released, so that no archive goes out with another version's notes.

# Writes the newest entry of `changelog` (from its first "## " heading to the next) into `out`,
# under a title naming the release as its heading does; fails unless that heading begins with `version`.
function(rtm_write_release_notes changelog out version)
    file(READ ${changelog} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(FIND "${text}" "\n## " begin)
    if(begin EQUAL -1)
        message(FATAL_ERROR "${changelog} has no entry (a line beginning \"## \")")
    endif()
    math(EXPR begin "${begin} + 1")
    string(SUBSTRING "${text}" ${begin} -1 entry)
    string(FIND "${entry}" "\n## " end)
    if(NOT end EQUAL -1)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${entry}" 0 ${end} entry)
    endif()
    string(STRIP "${entry}" entry)
    string(REGEX MATCH "^## [^\n]*" heading "${entry}")
    string(REPLACE "." "\\." escaped "${version}")
    if(NOT heading MATCHES "^## ${escaped}( |$)")
        message(FATAL_ERROR "${changelog}: the newest entry is '${heading}', not one for version "
                            "${version}: write the entry of this release first")
    endif()
    string(REGEX REPLACE "^## [^\n]*\n+" "" body "${entry}")
    string(REGEX REPLACE "^## " "" release "${heading}")
    file(WRITE ${out} "# Release notes: RuntimeManager ${release}\n\n${body}\n")
endfunction()
