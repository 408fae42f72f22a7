# Cross-compiles for Windows x86-64 with clang and lld of LLVM 16, against the MinGW-w64 headers,
# import libraries and posix-thread libstdc++ of the GCC cross toolchain. Debug information is
# CodeView, written by lld into one PDB file beside each DLL and executable.
# The target, resource compiler and sysroot are the GCC cross build's; only the compilers differ.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
# What cmake/Packaging.cmake installs as the symbols component.
set(RTM_DEBUG_SYMBOLS pdb)
# One LLVM version, named by its versioned programs: Debian's unversioned names are LLVM 14's,
# whose lld numbered exports from 0 and kept no unwind data for libstdc++'s std::string members.
find_program(RTM_CLANG_16 clang-16)
find_program(RTM_CLANGXX_16 clang++-16)
find_program(RTM_LLD_16 ld.lld-16)
if(NOT RTM_CLANG_16 OR NOT RTM_CLANGXX_16 OR NOT RTM_LLD_16)
    message(FATAL_ERROR "the release build needs clang-16, clang++-16 and ld.lld-16 (Debian "
                        "packages clang-16 and lld-16; tools/setup.sh installs them)")
endif()
set(CMAKE_C_COMPILER ${RTM_CLANG_16})
set(CMAKE_CXX_COMPILER ${RTM_CLANGXX_16})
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
# Reproducible images and PDBs: what a clone's folder would put into the debug information is
# replaced by fixed names, the source folder by /RuntimeManager and the build folder by its place
# under it. The launcher makes the command lines that clang and lld record relative; the prefix map
# then turns the relative source paths into the fixed name, and lld makes the relative paths it
# records absolute against the build folder's fixed name.
set(_rtm_fixed_source /RuntimeManager)
file(RELATIVE_PATH _rtm_build_in_source ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(_rtm_build_in_source MATCHES "^\\.\\.")
    set(_rtm_fixed_build /RuntimeManager-build)
else()
    set(_rtm_fixed_build ${_rtm_fixed_source}/${_rtm_build_in_source})
endif()
set(_rtm_launcher ${CMAKE_CURRENT_LIST_DIR}/relative-paths-launcher.sh ${CMAKE_SOURCE_DIR})
set(CMAKE_C_COMPILER_LAUNCHER ${_rtm_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_rtm_launcher})
set(CMAKE_C_LINKER_LAUNCHER ${_rtm_launcher})
set(CMAKE_CXX_LINKER_LAUNCHER ${_rtm_launcher})
set(_rtm_prefix_maps
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=${_rtm_fixed_source}/ -ffile-compilation-dir=${_rtm_fixed_build}")
string(APPEND CMAKE_C_FLAGS_INIT " ${_rtm_prefix_maps}")
string(APPEND CMAKE_CXX_FLAGS_INIT " ${_rtm_prefix_maps}")

# clang looks for ld.lld on the PATH before its own folder, which would find LLVM 14's, so lld 16
# is named by its path. lld names each PDB after its image (RuntimeManager.dll gets
# RuntimeManager.pdb) and records only the file name in the image, not this machine's build path;
# it derives the image's time stamp and the PDB's signature from their contents (-Brepro) rather
# than from the clock. libstdc++'s thread support and emutls need winpthreads, which the GCC driver
# adds by itself and clang does not; lld reads archives in any order, so naming it among the flags
# is enough.
set(_rtm_link_flags
    "-fuse-ld=lld --ld-path=${RTM_LLD_16} -L${_rtm_gcc_dir} -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB% -Wl,-Xlink=-Brepro -Wl,-Xlink=-pdbsourcepath:${_rtm_fixed_build} -lpthread -Wno-unused-command-line-argument")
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
unset(_rtm_fixed_source)
unset(_rtm_build_in_source)
unset(_rtm_fixed_build)
unset(_rtm_launcher)
unset(_rtm_prefix_maps)
