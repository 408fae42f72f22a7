# Reads the PDB files of the shipped images with llvm-pdbutil: each names the functions a
# debugger must find as procedures with full debug information (S_GPROC32, not just public
# names), and the source file that defines them. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)
foreach(name BIN_DIR PDBUTIL)
    if(NOT ${name})
        message(FATAL_ERROR "CheckPdbSymbols.cmake needs -D${name}=...")
    endif()
endforeach()

# Case: PDB | source file it must name | functions.
set(cases
    "RuntimeManager.pdb|source/RuntimeManager/RuntimeManager.cpp|GetZBVersion,IsBackwardCompatibleLoadEnabled,SetBackwardCompatibleLoadEnabled,SetBackwardCompatibleLoadEnabledFromConfigFileSetting,LoadExactRTE,LoadLatestCompatibleRTE"
    "rtm.pdb|tools/rtm/main.cpp|main,PrintToolVersions"
)
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 pdb)
    list(GET fields 1 source)
    list(GET fields 2 functions)
    string(REPLACE "," ";" functions "${functions}")
    execute_process(COMMAND ${PDBUTIL} dump -symbols -files ${BIN_DIR}/${pdb}
                    RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        string(APPEND failures "\n${pdb}: llvm-pdbutil failed (${status}): ${err}")
        continue()
    endif()
    foreach(function IN LISTS functions)
        if(NOT dump MATCHES "S_GPROC32 \\[size = [0-9]+\\] `${function}`")
            string(APPEND failures "\n${pdb}: no procedure ${function}")
        endif()
    endforeach()
    string(FIND "${dump}" "/${source}\n" at)
    if(at EQUAL -1)
        string(APPEND failures "\n${pdb}: the source file ${source} is not named")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "debug symbols:${failures}")
endif()
