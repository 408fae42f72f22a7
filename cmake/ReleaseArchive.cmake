# Makes the release archives from a configured and built Windows tree:
#   RuntimeManager-VERSION-win64.zip          the stripped install, README.md, LICENSE.txt and
#                                             SHA256SUMS of every other file in it
#   RuntimeManager-VERSION-win64-symbols.zip  the PDB files, in the same folders, so that both
#                                             archives unpack into one tree
#   SHA256SUMS                                of the two archives
# Usage: cmake -DBUILD_DIR=build/release -DOUT_DIR=build/dist -P cmake/ReleaseArchive.cmake
cmake_minimum_required(VERSION 3.25)
foreach(name BUILD_DIR OUT_DIR)
    if(NOT ${name})
        message(FATAL_ERROR "ReleaseArchive.cmake needs -D${name}=...")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/HeaderVersion.cmake)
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

# Zips `folder` of `stage` as `zip`, the folder's name leading every path inside.
function(zip stage folder zip)
    run(${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${folder})
endfunction()

set(stage ${out_dir}/stage)
set(symbols_stage ${out_dir}/symbols-stage)
file(REMOVE_RECURSE ${stage} ${symbols_stage})
file(REMOVE ${out_dir}/${archive} ${out_dir}/${symbols_archive} ${out_dir}/SHA256SUMS)
file(MAKE_DIRECTORY ${out_dir})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}/${name} --strip)
file(COPY ${source_dir}/README.md ${source_dir}/LICENSE.txt DESTINATION ${stage}/${name})
file(GLOB_RECURSE packed RELATIVE ${stage}/${name} ${stage}/${name}/*)
write_sums(${stage}/${name} ${packed})
zip(${stage} ${name} ${out_dir}/${archive})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${symbols_stage}/${name} --component symbols)
file(GLOB pdbs ${symbols_stage}/${name}/bin/*.pdb)
if(NOT pdbs)
    message(FATAL_ERROR "${BUILD_DIR} installs no PDB files: make the archives from the release "
                        "preset's tree (cmake --preset release)")
endif()
zip(${symbols_stage} ${name} ${out_dir}/${symbols_archive})

file(REMOVE_RECURSE ${stage} ${symbols_stage})
write_sums(${out_dir} ${archive} ${symbols_archive})
message(STATUS "wrote ${out_dir}/${archive}, ${out_dir}/${symbols_archive} and ${out_dir}/SHA256SUMS")
