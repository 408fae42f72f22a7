# Makes the release archives from the build, checks their contents, entries and checksums, that
# the binaries are stripped and name PDB files that the symbols archive holds, the SDK README and
# the documents beside it (whose links must resolve),
# then unpacks them into an empty folder, builds the C host against the unpacked CMake package and
# with pkg-config, and runs it and rtm.exe under Wine. Run with cmake -P; the test's arguments name the build, the
# tools and a work folder.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/HostChecks.cmake)
require_definitions(CheckReleaseArchive.cmake BUILD_DIR WORK_DIR RELEASE_SCRIPT HOST_SOURCE_DIR
                    TOOLCHAIN_FILE GENERATOR C_COMPILER WINE_RUN OBJDUMP READOBJ PDBUTIL
                    OSSLSIGNCODE PKG_CONFIG PROJECT_VERSION)
include(${CMAKE_CURRENT_LIST_DIR}/StatedSize.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseChecks.cmake)

set(name RuntimeManager-${PROJECT_VERSION}-win64)
set(dist ${WORK_DIR}/dist)
set(unpacked ${WORK_DIR}/unpacked)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${unpacked})

# 1. The release command's archives, and the checksums beside them; every entry has the time
#    given (an even one: zip entries hold DOS times), not the time of the files on disk.
set(ENV{SOURCE_DATE_EPOCH} 1700000000)
unset(ENV{RELEASE_SIGN_PFX})
run_checked(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUT_DIR=${dist}
                    -P ${RELEASE_SCRIPT})
file(GLOB made RELATIVE ${dist} ${dist}/*)
expect_files("release folder ${dist}" "${made}"
             "${name}.zip;${name}-symbols.zip;SIGNER.txt;SHA256SUMS")
expect_sums(${dist}/SHA256SUMS "${name}.zip;${name}-symbols.zip;SIGNER.txt")
expect_zip_entries(${dist}/${name}.zip)
expect_zip_entries(${dist}/${name}-symbols.zip)

# 2. The archive unpacks into one folder named after it, with the package, README, release notes,
#    signer record, licence and checksums of all the rest.
run_checked(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${name}.zip WORKING_DIRECTORY ${unpacked})
set(root ${unpacked}/${name})
file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
get_filename_component(source_dir ${RELEASE_SCRIPT}/../.. ABSOLUTE)
# Beside rtm.exe, the administrator's guide, the rtm reference and the JSON Schemas.
file(GLOB schema_files RELATIVE ${source_dir} ${source_dir}/docs/schema/*.schema.json)
set(package_files ${PACKAGE_FILES} README.md docs/administrator-guide.md docs/rtm-reference.md
    ${schema_files} RELEASE-NOTES.md SIGNER.txt LICENSE.txt)
expect_files("unpacked ${name}.zip" "${files}" "${package_files};SHA256SUMS")
list(REMOVE_ITEM files SHA256SUMS)
expect_sums(${root}/SHA256SUMS "${files}")

# 3. The binaries carry no debug sections but name their PDB file, by name only; the symbols
#    archive unpacks those PDBs beside them, and each is the one its image was linked with.
run_checked(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${name}-symbols.zip
            WORKING_DIRECTORY ${unpacked})
file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
expect_files("both archives unpacked together" "${files}"
             "${package_files};SHA256SUMS;bin/RuntimeManager.pdb;bin/rtm.pdb")
expect_images_match_their_pdbs(${root})

# 4. Without a certificate the images are not signed, their checksums are valid all the same, and
#    SIGNER.txt, in the archive and beside it, says that they are unsigned.
read_signer_record(${dist} ${root} signer)
if(NOT signer MATCHES "^RuntimeManager ${PROJECT_VERSION}: bin/RuntimeManager\\.dll and bin/rtm\\.exe are not signed\\."
   OR signer MATCHES "thumbprint")
    message(FATAL_ERROR "SIGNER.txt of a release made without a certificate:\n${signer}")
endif()
foreach(image RuntimeManager.dll rtm.exe)
    execute_process(COMMAND ${OSSLSIGNCODE} verify -in ${root}/bin/${image}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(status EQUAL 0 OR NOT out MATCHES "No signature found")
        message(FATAL_ERROR "bin/${image} of a release made without a certificate:\n${out}")
    endif()
    expect_valid_pe_checksum(bin/${image} "${out}")
endforeach()

# 5. A C host builds against the unpacked CMake package, and through pkg-config, and runs under
#    Wine.
check_host_builds_and_runs(${root} ${WORK_DIR})
check_host_builds_with_pkg_config(${root} ${WORK_DIR})

# 6. The unpacked rtm.exe reports itself and the DLL beside it.
run_checked(COMMAND ${WINE_RUN} ${root}/bin/rtm.exe --version)
if(NOT OUT MATCHES "^rtm\\.exe ${PROJECT_VERSION}\\.0 \\([^\n]*\\)\nRuntimeManager\\.dll ${PROJECT_VERSION}\\.0 \\([^\n]*\\)\n$")
    message(FATAL_ERROR "unpacked rtm.exe --version printed:\n${OUT}")
endif()
# 7. The README is the SDK user's, and the release notes are this version's changes.
expect_sdk_readme(${root}/README.md ${root}/bin/RuntimeManager.dll)
# Every link of the archive's documents resolves there, and none speaks of this repository.
include(${CMAKE_CURRENT_LIST_DIR}/DocLinks.cmake)
file(GLOB shipped_docs ${root}/*.md ${root}/docs/*.md)
expect_links_resolve(${shipped_docs})
expect_shipped_docs_speak_not_of_the_repository(${shipped_docs})
expect_release_notes(${root} ${source_dir}/CHANGELOG.md)
message(STATUS "${name}.zip and ${name}-symbols.zip: ${files}")
