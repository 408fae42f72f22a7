# The README of the release archive, for the SDK user: the parts of the host developer's guide
# (docs/host-guide.md) between a line "<!-- sdk -->" and the next line "<!-- /sdk -->", in their
# order, under a title of its own. The guide is the one source; what is about this repository
# (building it, its tools and build folders) stays outside the marks. Beside it the archive
# carries, since it ships rtm.exe, docs/ with the administrator's guide, the rtm reference and
# the JSON Schemas (rtm_write_archive_docs); links between them are rewritten for that layout.

# The documents of docs/ the archive carries, with the JSON Schemas of docs/schema/.
set(RTM_ARCHIVE_DOCS administrator-guide.md rtm-reference.md)

# Writes the SDK README for `version` from `readme` into `out`.
function(rtm_write_sdk_readme readme out version)
    file(READ ${readme} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(sdk "# RuntimeManager ${version} for Windows x86-64\n")
    set(rest "${text}")
    set(parts 0)
    while(TRUE)
        string(FIND "${rest}" "\n<!-- sdk -->\n" begin)
        if(begin EQUAL -1)
            break()
        endif()
        math(EXPR begin "${begin} + 14")
        string(SUBSTRING "${rest}" ${begin} -1 rest)
        string(FIND "${rest}" "\n<!-- /sdk -->\n" end)
        if(end EQUAL -1)
            message(FATAL_ERROR "${readme}: a '<!-- sdk -->' part has no '<!-- /sdk -->' line")
        endif()
        string(SUBSTRING "${rest}" 0 ${end} part)
        if(part MATCHES "<!-- sdk -->")
            message(FATAL_ERROR "${readme}: '<!-- sdk -->' inside an SDK part")
        endif()
        string(APPEND sdk "\n${part}\n")
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${rest}" ${end} -1 rest)
        math(EXPR parts "${parts} + 1")
    endwhile()
    if(parts EQUAL 0)
        message(FATAL_ERROR "${readme} marks no part for the SDK README ('<!-- sdk -->')")
    endif()
    # In the archive the guide is README.md at the top, and the other documents are in docs/.
    foreach(doc IN LISTS RTM_ARCHIVE_DOCS)
        string(REPLACE "](${doc}" "](docs/${doc}" sdk "${sdk}")
    endforeach()
    file(WRITE ${out} "${sdk}")
endfunction()

# Copies the documents and schemas the archive carries from `source_dir`/docs into `stage`/docs,
# their links to the host developer's guide pointing to the archive's README.md.
function(rtm_write_archive_docs source_dir stage)
    foreach(doc IN LISTS RTM_ARCHIVE_DOCS)
        file(READ ${source_dir}/docs/${doc} text)
        string(REPLACE "](host-guide.md" "](../README.md" text "${text}")
        file(WRITE ${stage}/docs/${doc} "${text}")
    endforeach()
    file(GLOB schemas ${source_dir}/docs/schema/*.schema.json)
    file(COPY ${schemas} DESTINATION ${stage}/docs/schema)
endfunction()
