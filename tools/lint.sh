#!/usr/bin/env bash
# Static checks of the sources: clang-tidy (.clang-tidy; the portable sources with the native
# tree's compile commands, the Windows-only ones with the windows tree's and the MinGW target),
# cppcheck over the library and rtm, and clang-format reporting no change. A missing tool fails.
# Usage: tools/lint.sh [all|clang-tidy|cppcheck|clang-format] [native build dir]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
native=${2:-$root/build/native}
windows=$root/build/windows
jobs=$(nproc)

# A tool and the Debian package that holds it: missing, the check ends at once saying so.
need() {
    command -v "$1" >/dev/null || {
        echo "lint: $1 is not installed: apt-get install $2 (tools/setup.sh installs every package the tests need)"
        exit 1
    }
}

# Source files of one compile database that belong to the library, rtm or the benchmarks.
files_of() {
    grep -o '"file": "[^"]*"' "$1/compile_commands.json" | sed 's/"file": "\(.*\)"/\1/' |
        grep -E "^$root/(source|tools/rtm|bench)/" | sort -u
}

run_clang_tidy() {
    need clang-tidy-14 clang-tidy-14
    [ -f "$native/compile_commands.json" ] || { echo "lint: no $native/compile_commands.json"; return 1; }
    if [ ! -f "$windows/compile_commands.json" ]; then
        cmake --preset windows >/dev/null || return 1
    fi
    need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
    # clang finds the MinGW C headers itself but not the cross libstdc++; hand it g++'s own paths.
    local cross=(--extra-arg=--target=x86_64-w64-mingw32)
    local dir
    for dir in $(echo | x86_64-w64-mingw32-g++-posix -xc++ -E -v - 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search list/p' |
        grep -E '^ .*(c\+\+|mingw32/include)' ); do
        cross+=("--extra-arg=-isystem$(realpath "$dir")")
    done
    local portable windows_only log status=0
    portable=$(files_of "$native")
    windows_only=$(comm -13 <(echo "$portable") <(files_of "$windows"))
    log=$(mktemp)
    echo "$portable" | xargs -P "$jobs" -n 1 clang-tidy-14 --quiet -p "$native" >"$log" 2>&1 || status=1
    echo "$windows_only" | xargs -P "$jobs" -n 1 clang-tidy-14 --quiet -p "$windows" "${cross[@]}" \
        >>"$log" 2>&1 || status=1
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' "$log"
    rm -f "$log"
    echo "clang-tidy: $(echo "$portable" | wc -l) portable and $(echo "$windows_only" | wc -l) Windows-only files, $([ $status -eq 0 ] && echo clean || echo FINDINGS)"
    return $status
}

run_cppcheck() {
    need cppcheck cppcheck
    # useStlAlgorithm is taste: a loop over a six-row constant table reads as plainly as
    # std::find_if. Everything cppcheck calls a warning, performance, portability or style
    # problem otherwise counts.
    cppcheck --quiet --std=c++17 --language=c++ --platform=win64 --library=windows \
        --enable=warning,performance,portability,style --inline-suppr --error-exitcode=1 \
        --suppress=missingIncludeSystem --suppress=useStlAlgorithm \
        -I include -I source/RuntimeManager -I tools/rtm -D_WIN32 \
        source/RuntimeManager tools/rtm
    local status=$?
    echo "cppcheck: $([ $status -eq 0 ] && echo clean || echo FINDINGS)"
    return $status
}

run_clang_format() {
    need clang-format-14 clang-format-14
    local files
    files=$(find source include tests tools bench -name '*.cpp' -o -name '*.h' | sort)
    # shellcheck disable=SC2086
    clang-format-14 --dry-run --Werror $files
    local status=$?
    echo "clang-format: $(echo "$files" | wc -l) files, $([ $status -eq 0 ] && echo unchanged || echo WOULD CHANGE)"
    return $status
}

status=0
case "$what" in
all) run_clang_format || status=1; run_cppcheck || status=1; run_clang_tidy || status=1 ;;
clang-tidy) run_clang_tidy || status=1 ;;
cppcheck) run_cppcheck || status=1 ;;
clang-format) run_clang_format || status=1 ;;
*) echo "usage: tools/lint.sh [all|clang-tidy|cppcheck|clang-format] [native build dir]"; exit 2 ;;
esac
exit $status
