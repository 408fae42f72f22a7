# Checks of a made release shared by the release tests (cmake -P scripts): checksums, the PDB an
# image names, the zip entries, the SDK README, the release notes, SIGNER.txt, and the first
# difference between two releases.
# HostChecks.cmake and StatedSize.cmake are included first; READOBJ, OBJDUMP and PDBUTIL name the tools.

# Checks a SHA256SUMS file: every line's hash is its file's, and it names exactly `files`.
function(expect_sums sums_file files)
    get_filename_component(folder ${sums_file} DIRECTORY)
    file(STRINGS ${sums_file} lines)
    set(named "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
            message(FATAL_ERROR "${sums_file}: not a sha256sum line: ${line}")
        endif()
        set(hash ${CMAKE_MATCH_1})
        set(file ${CMAKE_MATCH_2})
        file(SHA256 ${folder}/${file} actual)
        if(NOT hash STREQUAL actual)
            message(FATAL_ERROR "${sums_file}: ${file} has hash ${actual}, the file says ${hash}")
        endif()
        list(APPEND named ${file})
    endforeach()
    expect_files("files named in ${sums_file}" "${named}" "${files}")
endfunction()

# The GUID and age of the PDB that an image's debug directory names, as llvm-pdbutil prints
# them ({F22FF057-D5DF-733F-4C4C-44205044422E} for the bytes 57 F0 2F F2 DF D5 3F 73 4C ...),
# and the PDB's file name.
function(read_debug_directory image out_guid out_age out_pdb)
    run_checked(COMMAND ${READOBJ} --coff-debug-directory ${image})
    if(NOT OUT MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)")
        message(FATAL_ERROR "${image} names no PDB:\n${OUT}")
    endif()
    string(REPLACE " " ";" b "${CMAKE_MATCH_1}")
    set(guid "")
    foreach(i 3 2 1 0 - 5 4 - 7 6 - 8 9 - 10 11 12 13 14 15)
        if(i STREQUAL "-")
            string(APPEND guid "-")
        else()
            list(GET b ${i} byte)
            string(APPEND guid ${byte})
        endif()
    endforeach()
    string(REGEX MATCH "PDBAge: ([0-9]+)" ignored "${OUT}")
    set(age "${CMAKE_MATCH_1}")
    string(REGEX MATCH "PDBFileName: ([^\n]+)" ignored "${OUT}")
    string(STRIP "${CMAKE_MATCH_1}" pdb)
    set(${out_guid} "{${guid}}" PARENT_SCOPE)
    set(${out_age} "${age}" PARENT_SCOPE)
    set(${out_pdb} "${pdb}" PARENT_SCOPE)
endfunction()

# The binaries in `root`/bin carry no debug sections but name their PDB file, by name only, and
# each PDB beside them is the one its image was linked with (GUID and age). OBJDUMP and PDBUTIL
# name the tools.
function(expect_images_match_their_pdbs root)
    foreach(image RuntimeManager.dll rtm.exe)
        run_checked(COMMAND ${OBJDUMP} -h ${root}/bin/${image})
        if(OUT MATCHES "\\.debug_")
            message(FATAL_ERROR "bin/${image} is not stripped:\n${OUT}")
        endif()
        string(REGEX REPLACE "\\.[a-z]+$" ".pdb" pdb_name ${image})
        read_debug_directory(${root}/bin/${image} guid age pdb)
        if(NOT pdb STREQUAL pdb_name)
            message(FATAL_ERROR "bin/${image} names the PDB '${pdb}', expected '${pdb_name}'")
        endif()
        run_checked(COMMAND ${PDBUTIL} dump -summary ${root}/bin/${pdb_name})
        if(NOT OUT MATCHES "GUID: ${guid}" OR NOT OUT MATCHES "Age: ${age}\n")
            message(FATAL_ERROR "bin/${pdb_name} is not the PDB of bin/${image} (GUID ${guid}, age "
                                "${age}):\n${OUT}")
        endif()
    endforeach()
endfunction()

# Fails unless the output of `osslsigncode verify` for `image`, `out`, shows the image's own
# checksum as set and equal to the one computed. osslsigncode 2.9 prints one checksum when they are
# equal and both (with a warning) when they differ; 2.5, Debian 12's own, always prints both.
function(expect_valid_pe_checksum image out)
    if(out MATCHES "Current PE checksum *: ([0-9A-F]+)\n")
        set(current ${CMAKE_MATCH_1})
        set(calculated "")
        if(out MATCHES "Calculated PE checksum *: ([0-9A-F]+)\n")
            set(calculated ${CMAKE_MATCH_1})
        endif()
    elseif(out MATCHES "PE checksum +: ([0-9A-F]+)\n")
        set(current ${CMAKE_MATCH_1})
        set(calculated ${CMAKE_MATCH_1})
    else()
        message(FATAL_ERROR "${image}: no image checksum is shown:\n${out}")
    endif()
    if(current MATCHES "^0+$" OR NOT current STREQUAL calculated OR
       out MATCHES "invalid PE checksum")
        message(FATAL_ERROR "${image}: the image checksum is not valid:\n${out}")
    endif()
endfunction()

# The entries of `zip` are the files of `folder` in sorted order, with no folder entries, no
# extra fields (owner, access times), the time SOURCE_DATE_EPOCH of the environment, and mode
# rwxr-xr-x for programs and rw-r--r-- for the rest.
function(expect_zip_entries zip)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    math(EXPR odd "${epoch} % 2")
    if(epoch STREQUAL "" OR odd)
        message(FATAL_ERROR "expect_zip_entries needs an even SOURCE_DATE_EPOCH (DOS times)")
    endif()
    # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
    string(TIMESTAMP stamp "%Y%m%d.%H%M%S" UTC)
    run_checked(COMMAND zipinfo -T ${zip})
    string(REGEX MATCHALL "[^\n]+" lines "${OUT}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^Archive:|^Zip file size:|^[0-9]+ files?, ")
            continue()
        endif()
        if(NOT line MATCHES "^(-[-rwx]+) +3\\.0 unx +[0-9]+ [tb]- [a-zA-Z0-9]+ ([0-9.]+) (.+)$")
            message(FATAL_ERROR "${zip}: an entry with extra fields or of another maker:\n${line}")
        endif()
        set(mode ${CMAKE_MATCH_1})
        set(time ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        set(expected_mode -rw-r--r--)
        if(name MATCHES "\\.(exe|dll)$")
            set(expected_mode -rwxr-xr-x)
        endif()
        if(NOT mode STREQUAL expected_mode OR NOT time STREQUAL stamp OR name MATCHES "/$")
            message(FATAL_ERROR "${zip}: ${name} has mode ${mode} and time ${time}, expected "
                                "${expected_mode} and ${stamp} (no folder entries)")
        endif()
        list(APPEND names "${name}")
    endforeach()
    set(sorted ${names})
    list(SORT sorted)
    if(NOT names STREQUAL sorted OR NOT names)
        message(FATAL_ERROR "${zip}: the entries are not in sorted order:\n${names}")
    endif()
endfunction()

# The GitHub anchor of a Markdown heading's text: lower case, punctuation dropped, spaces as -.
function(heading_anchor text out)
    string(TOLOWER "${text}" anchor)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
    string(REPLACE " " "-" anchor "${anchor}")
    set(${out} "${anchor}" PARENT_SCOPE)
endfunction()

# The archive's README is written for the SDK user: it covers what the archive holds, checking a
# download and its signer, the Windows it needs, linking with each toolchain (pkg-config too),
# loading at run time, the search, the INI settings, rtm and the trace; it says nothing about
# building this repository; every link inside it leads to one of its headings; and the size it states for the release build's DLL is the size of `dll` (to 10 %).
function(expect_sdk_readme readme dll)
    file(READ ${readme} text)
    set(failures "")
    foreach(topic "## What is in the archive" "## Using it from a host" "## Linking"
                  "MinGW-w64" "Visual C++" "find_package(RuntimeManager" "LoadLibraryA("
                  "## Where the library looks" "## INI settings" "## Diagnosing with `rtm`"
                  "RUNTIMEMANAGER_TRACE" "sha256sum -c" "Get-FileHash" "certutil -hashfile"
                  "SIGNER.txt" "Get-AuthenticodeSignature" "(Windows version " "pkg-config")
        string(FIND "${text}" "${topic}" at)
        if(at EQUAL -1)
            string(APPEND failures "\n  does not cover: ${topic}")
        endif()
    endforeach()
    string(REGEX MATCHALL "[^\n]*(tools/|build/|[Dd]emo|[Rr]epositor|--preset|ctest|<!--)[^\n]*"
           repository_lines "${text}")
    foreach(line IN LISTS repository_lines)
        string(APPEND failures "\n  speaks of this repository: ${line}")
    endforeach()

    string(REGEX MATCHALL "\n#+ [^\n]+" headings "\n${text}")
    set(anchors "")
    foreach(heading IN LISTS headings)
        string(REGEX REPLACE "^\n#+ " "" heading "${heading}")
        heading_anchor("${heading}" anchor)
        list(APPEND anchors "${anchor}")
    endforeach()
    # The "](" of a link is left out of the match: CMake lists do not split inside [ ].
    string(REGEX MATCHALL "\\(#[^)]+\\)" links "${text}")
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\(#|\\)$" "" target "${link}")
        if(NOT target IN_LIST anchors)
            string(APPEND failures "\n  links to no heading of its own: #${target}")
        endif()
    endforeach()

    if(failures)
        message(FATAL_ERROR "${readme}:${failures}")
    endif()
    expect_stated_size("${text}" "bin/RuntimeManager.dll"
                       "bin/RuntimeManager\\.dll +the library \\(the release build, about[ \n]+([0-9.]+) (KB|MB)\\)"
                       ${dll})
endfunction()

# The archive's RELEASE-NOTES.md in `root` is the entry of this version in `changelog`, under a
# title naming the version.
function(expect_release_notes root changelog)
    file(READ ${root}/RELEASE-NOTES.md notes)
    file(READ ${changelog} log)
    set(title "# Release notes: RuntimeManager ${PROJECT_VERSION}\n\n")
    string(FIND "${notes}" "${title}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "RELEASE-NOTES.md does not begin with '${title}':\n${notes}")
    endif()
    string(LENGTH "${title}" skip)
    string(SUBSTRING "${notes}" ${skip} -1 body)
    string(FIND "${log}" "\n## ${PROJECT_VERSION}\n\n${body}" entry)
    if(entry EQUAL -1 OR body STREQUAL "")
        message(FATAL_ERROR "RELEASE-NOTES.md is not the ${PROJECT_VERSION} entry of ${changelog}:"
                            "\n${notes}")
    endif()
endfunction()

# SIGNER.txt beside the archives in `dist` is the one in the unpacked archive `root`; sets `out`
# to its text.
function(read_signer_record dist root out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dist}/SIGNER.txt
                            ${root}/SIGNER.txt RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "SIGNER.txt beside the archives is not the one inside ${root}")
    endif()
    file(READ ${dist}/SIGNER.txt text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Compares the release files in `first` and `second` (folders that each hold the two archives
# and SHA256SUMS); when they differ, unpacks both and fails naming the first file that differs
# and the first differing byte in it.
function(expect_same_release first second)
    set(differing "")
    foreach(file IN LISTS ARGN)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/${file}
                                ${second}/${file} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            list(APPEND differing ${file})
        endif()
    endforeach()
    if(NOT differing)
        return()
    endif()
    set(report "the releases differ: ${differing}")
    set(found FALSE)
    foreach(side first second)
        file(REMOVE_RECURSE ${${side}}/unpacked)
        file(MAKE_DIRECTORY ${${side}}/unpacked)
        foreach(file IN LISTS ARGN)
            if(file MATCHES "\\.zip$")
                run_checked(COMMAND ${CMAKE_COMMAND} -E tar xf ${${side}}/${file}
                            WORKING_DIRECTORY ${${side}}/unpacked)
            endif()
        endforeach()
        file(GLOB_RECURSE ${side}_files RELATIVE ${${side}}/unpacked ${${side}}/unpacked/*)
        list(SORT ${side}_files)
    endforeach()
    # The checksum files last: they differ because another file does, which is the one to name.
    foreach(side first second)
        set(sums ${${side}_files})
        list(FILTER sums INCLUDE REGEX "(^|/)SHA256SUMS$")
        list(FILTER ${side}_files EXCLUDE REGEX "(^|/)SHA256SUMS$")
        list(APPEND ${side}_files ${sums})
    endforeach()
    if(NOT first_files STREQUAL second_files)
        string(APPEND report "\nthey hold other files:\n  ${first_files}\n  ${second_files}")
    endif()
    foreach(file IN LISTS first_files)
        if(NOT file IN_LIST second_files)
            continue()
        endif()
        execute_process(COMMAND cmp ${first}/unpacked/${file} ${second}/unpacked/${file}
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT status EQUAL 0)
            string(REGEX MATCH "byte [0-9]+" byte "${out}")
            string(APPEND report "\nthe first file that differs: ${file}, at ${byte}"
                                 " (cmp counts from 1)\n${out}")
            set(found TRUE)
            break()
        endif()
    endforeach()
    if(NOT found)
        # The same files, packed differently: name the archive and its first differing byte.
        list(GET differing 0 file)
        execute_process(COMMAND cmp ${first}/${file} ${second}/${file}
                        OUTPUT_VARIABLE out ERROR_VARIABLE out)
        string(APPEND report "\nthe unpacked files are the same; the first file that differs: "
                             "${file}\n${out}")
    endif()
    message(FATAL_ERROR "${report}")
endfunction()
