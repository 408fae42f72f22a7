# Makes the release archives from a configured and built Windows tree:
#   RuntimeManager-VERSION-win64.zip          the stripped install (signed when a certificate is
#                                             given, see cmake/Authenticode.cmake), the SDK
#                                             README.md, docs/ (the administrator's guide, the
#                                             rtm reference and the JSON Schemas),
#                                             RELEASE-NOTES.md (the newest entry of
#                                             CHANGELOG.md), SIGNER.txt, LICENSE.txt and
#                                             SHA256SUMS of every other file in it
#   RuntimeManager-VERSION-win64-symbols.zip  the PDB files, in the same folders, so that both
#                                             archives unpack into one tree
#   SIGNER.txt                                who signed the images, or that they are unsigned
#                                             (the same file as in the archive)
#   SHA256SUMS                                of the two archives and SIGNER.txt
# The archives are reproducible: their entries are in a fixed order, with fixed permissions, no
# owner, and the time SOURCE_DATE_EPOCH (from the environment, else the time of the source
# tree's commit), which is also the images' time stamp.
# Usage: cmake -DBUILD_DIR=build/release -DOUT_DIR=build/dist -P cmake/ReleaseArchive.cmake
cmake_minimum_required(VERSION 3.25)
foreach(name BUILD_DIR OUT_DIR)
    if(NOT ${name})
        message(FATAL_ERROR "ReleaseArchive.cmake needs -D${name}=...")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/HeaderVersion.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SdkReadme.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Authenticode.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SignerRecord.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseNotes.cmake)
rtm_read_header_version(version)
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
get_filename_component(out_dir ${OUT_DIR} ABSOLUTE)
set(name RuntimeManager-${version}-win64)
set(archive ${name}.zip)
set(symbols_archive ${name}-symbols.zip)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "failed (${status}): ${shown}\n${out}")
    endif()
endfunction()

# The time of every archive entry, as seconds since 1970.
function(read_source_date_epoch out)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "")
        execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
                        RESULT_VARIABLE status OUTPUT_VARIABLE epoch ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "set SOURCE_DATE_EPOCH: ${source_dir} is no git checkout to take "
                                "the commit time from")
        endif()
    endif()
    # Zip entries hold DOS times, which begin in 1980.
    if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
        message(FATAL_ERROR "SOURCE_DATE_EPOCH '${epoch}' is not a time after 1980 in seconds")
    endif()
    set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# Writes `folder`/SHA256SUMS in the format that sha256sum -c reads: one "HASH  PATH" line for
# each of the files named (paths relative to `folder`, with / between folders), sorted.
function(write_sums folder)
    set(files ${ARGN})
    list(SORT files)
    set(text "")
    foreach(file IN LISTS files)
        file(SHA256 ${folder}/${file} hash)
        string(APPEND text "${hash}  ${file}\n")
    endforeach()
    file(WRITE ${folder}/SHA256SUMS "${text}")
endfunction()

# Zips `folder` of `stage` as `zip`, the folder's name leading every path inside: the files in
# sorted order and no folder entries; programs rwxr-xr-x and the rest rw-r--r--; the time
# `epoch`, written in UTC; and no extra fields (owner, access times).
function(zip stage folder zip epoch)
    find_program(RTM_ZIP zip)
    if(NOT RTM_ZIP)
        message(FATAL_ERROR "the release archives need zip (Debian package zip)")
    endif()
    file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/${folder}/*)
    list(SORT files)
    foreach(file IN LISTS files)
        if(file MATCHES "\\.(exe|dll)$")
            set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
        else()
            set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
        file(CHMOD ${stage}/${file} PERMISSIONS ${mode})
    endforeach()
    list(TRANSFORM files PREPEND ${stage}/ OUTPUT_VARIABLE paths)
    run(touch -d @${epoch} ${paths})
    list(JOIN files "\n" list)
    file(WRITE ${stage}.list "${list}\n")
    file(REMOVE ${zip})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${RTM_ZIP} -X -D -q -9 ${zip} -@
                    WORKING_DIRECTORY ${stage} INPUT_FILE ${stage}.list
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    file(REMOVE ${stage}.list)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "zip failed (${status}) for ${zip}:\n${out}")
    endif()
endfunction()

read_source_date_epoch(epoch)
# The tools below read it too: strip writes it as the images' time stamp (in place of lld's hash
# of the contents), where it would otherwise write the time of the day.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(stage ${out_dir}/stage)
set(symbols_stage ${out_dir}/symbols-stage)
file(REMOVE_RECURSE ${stage} ${symbols_stage})
file(REMOVE ${out_dir}/${archive} ${out_dir}/${symbols_archive} ${out_dir}/SIGNER.txt
            ${out_dir}/SHA256SUMS)
file(MAKE_DIRECTORY ${out_dir})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}/${name} --strip)
# Signed before anything is summed or the symbols are packed: the signature does not change
# what the debug directory says, so each PDB still matches its signed image.
rtm_signing_requested(sign)
if(sign)
    rtm_sign_images(${epoch} ${stage}/${name}/bin/RuntimeManager.dll ${stage}/${name}/bin/rtm.exe)
else()
    message(STATUS "RELEASE_SIGN_PFX is not set: RuntimeManager.dll and rtm.exe are not signed")
endif()
rtm_write_signer_record(${stage}/${name}/SIGNER.txt ${version} ${sign} ${out_dir})
file(COPY ${stage}/${name}/SIGNER.txt DESTINATION ${out_dir})
rtm_write_sdk_readme(${source_dir}/docs/host-guide.md ${stage}/${name}/README.md ${version})
rtm_write_archive_docs(${source_dir} ${stage}/${name})
rtm_write_release_notes(${source_dir}/CHANGELOG.md ${stage}/${name}/RELEASE-NOTES.md ${version})
file(COPY ${source_dir}/LICENSE.txt DESTINATION ${stage}/${name})
file(GLOB_RECURSE packed RELATIVE ${stage}/${name} ${stage}/${name}/*)
write_sums(${stage}/${name} ${packed})
zip(${stage} ${name} ${out_dir}/${archive} ${epoch})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${symbols_stage}/${name} --component symbols)
file(GLOB pdbs ${symbols_stage}/${name}/bin/*.pdb)
if(NOT pdbs)
    message(FATAL_ERROR "${BUILD_DIR} installs no PDB files: make the archives from the release "
                        "preset's tree (cmake --preset release)")
endif()
zip(${symbols_stage} ${name} ${out_dir}/${symbols_archive} ${epoch})

file(REMOVE_RECURSE ${stage} ${symbols_stage})
write_sums(${out_dir} ${archive} ${symbols_archive} SIGNER.txt)
message(STATUS "wrote ${out_dir}/${archive}, ${out_dir}/${symbols_archive}, "
               "${out_dir}/SIGNER.txt and ${out_dir}/SHA256SUMS")
