# Cross-compiles for Windows x86-64 with clang and lld, against the MinGW-w64 headers, import
# libraries and posix-thread libstdc++ of the GCC cross toolchain. Debug information is CodeView,
# written by lld into one PDB file beside each DLL and executable.
# The target, resource compiler and sysroot are the GCC cross build's; only the compilers differ.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
# What cmake/Packaging.cmake installs as the symbols component.
set(RTM_DEBUG_SYMBOLS pdb)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
# The tests read import and export tables with the GNU cross objdump's output format.
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump)
set(CMAKE_STRIP x86_64-w64-mingw32-strip)

# clang does not recognise Debian's GCC folder names (12-posix beside 12-win32), so it finds no
# libstdc++ by itself: name the posix one, whose std::mutex GoogleTest needs.
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE _rtm_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _rtm_status)
if(NOT _rtm_status EQUAL 0 OR NOT EXISTS "${_rtm_libgcc}")
    message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is needed for its libstdc++ (g++-mingw-w64-x86-64)")
endif()
get_filename_component(_rtm_gcc_dir "${_rtm_libgcc}" DIRECTORY)
set(_rtm_cxx_include "${_rtm_gcc_dir}/include/c++")
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${_rtm_cxx_include} -isystem ${_rtm_cxx_include}/x86_64-w64-mingw32 -isystem ${_rtm_cxx_include}/backward")
string(APPEND CMAKE_C_FLAGS_INIT " -gcodeview")
string(APPEND CMAKE_CXX_FLAGS_INIT " -gcodeview")

# lld names each PDB after its image (RuntimeManager.dll gets RuntimeManager.pdb) and records only
# the file name in the image, not this machine's build path. libstdc++'s thread support and
# emutls need winpthreads, which the GCC driver adds by itself and clang does not; lld reads
# archives in any order, so naming it among the flags is enough.
set(_rtm_link_flags
    "-fuse-ld=lld -L${_rtm_gcc_dir} -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB% -lpthread -Wno-unused-command-line-argument")
# CMake asks the GNU linker whether it knows --push-state; lld for this target does not, so
# whole-archive linking must use the plain --whole-archive pair.
set(_CMAKE_LINKER_PUSHPOP_STATE_SUPPORTED FALSE CACHE INTERNAL "linker supports push/pop state")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_rtm_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_rtm_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_rtm_link_flags}")
unset(_rtm_libgcc)
unset(_rtm_status)
unset(_rtm_gcc_dir)
unset(_rtm_cxx_include)
unset(_rtm_link_flags)
