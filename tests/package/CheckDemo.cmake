# tools/demo.sh runs to its end: the hosts' calls, the sample engine's lines saying they are the
# sample engine's, rtm check --host finding the one problem planted, and the copyable "Next:"
# lines. Run with cmake -P -DSOURCE_DIR=...
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "CheckDemo.cmake needs -DSOURCE_DIR=...")
endif()
set(ENV{RTM_JOBS} 3)
execute_process(COMMAND ${SOURCE_DIR}/tools/demo.sh WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "tools/demo.sh ended with ${status}:\n${out}")
endif()
set(failures "")
foreach(expected
        "(printed by the sample engine zbrt.dll 18.0: the library told it backward-compatible"
        "== rtm check --host C:\\RuntimeManagerDemo\\stale\\host.exe"
        "problem: C:\\RuntimeManagerDemo\\stale\\zbrt.dll (version 18.0, the host executable's folder)"
        "1 problem, 0 warnings"
        "\nNext:"
        "rtm.exe check --host 'C:\\RuntimeManagerDemo\\stale\\host.exe'\n"
        "rtm.exe explain --host 'C:\\RuntimeManagerDemo\\stale\\host.exe' zbrt.dll 21.0\n")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
        string(APPEND failures "\n  does not say: ${expected}")
    endif()
endforeach()
if(out MATCHES "\n    \\(engine ")
    string(APPEND failures "\n  an engine line does not say it is the sample engine's")
endif()
if(failures)
    message(FATAL_ERROR "tools/demo.sh:${failures}\n\n${out}")
endif()
