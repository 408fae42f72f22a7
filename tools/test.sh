#!/usr/bin/env bash
# Builds the three trees and runs every test: natively (sanitizers, fuzzing smoke, static checks)
# and under Wine, for the MinGW GCC build and for the release build (clang and lld, the one the
# release archive ships). Prints the phases, one line per test program with its counts, the
# figures tests mark, each tree's counts with the starts the Wine runner repeated and the Wine
# exit faults it saw, each failure with its output in full, and a last line
# "summary: N passed, M failed"; everything else goes to build/test.log. Exits non-zero on any
# failure, a build that fails or a tool that is missing included, and when Wine repeated more
# than 3 starts or broke more than 3 programs at their exit: a broken Wine must not hide.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mkdir -p build
log=build/test.log
: >"$log"

jobs=$(nproc)
passed=0
failed=0
started=$SECONDS
# What the Wine runner (build/<tree>/wine-run) saw, over the run, and how much of it is allowed.
wine_repeated=0
wine_exit_faults=0
wine_allowed=3

elapsed() {
    local seconds=$(($SECONDS - $1))
    if ((seconds >= 60)); then
        echo "$((seconds / 60)) min $((seconds % 60)) s"
    else
        echo "$seconds s"
    fi
}

finish() {
    if [ "$wine_repeated" -gt "$wine_allowed" ] || [ "$wine_exit_faults" -gt "$wine_allowed" ]; then
        echo "--- FAILED: Wine repeated $wine_repeated starts and broke $wine_exit_faults programs" \
            "at their exit, more than $wine_allowed of either: Wine is not working on this machine" \
            "(each is named in $log)"
        failed=$((failed + 1))
    fi
    echo "wine: $wine_repeated starts repeated, $wine_exit_faults Wine exit faults" \
        "(at most $wine_allowed of either)"
    echo "time: $(elapsed "$started") on $jobs cores; full output: $log"
    echo "summary: $passed passed, $failed failed"
    [ "$failed" -eq 0 ] && exit 0
    exit 1
}

# Runs one phase with its output in the log; a failed phase is shown in full and ends the run.
phase() {
    local title=$1
    shift
    local begun=$SECONDS output
    printf '== %s ... ' "$title"
    echo "== $title" >>"$log"
    output=$(mktemp)
    if "$@" >"$output" 2>&1; then
        cat "$output" >>"$log"
        rm -f "$output"
        echo "$(elapsed "$begun")"
        return
    fi
    cat "$output" >>"$log"
    echo "FAILED"
    cat "$output"
    rm -f "$output"
    failed=$((failed + 1))
    finish
}

build() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

# Runs one tree's tests and reports them: results from what ctest prints, outputs from its log.
run_ctest() {
    local tree=$1 begun=$SECONDS stream report rc
    local testlog=build/$tree/Testing/Temporary/LastTest.log
    printf '== test %s ... ' "$tree"
    echo "== test $tree" >>"$log"
    local events=build/$tree/wine-run-events.log
    stream=$(mktemp)
    rm -f "$testlog"
    : >"$events"
    ctest --preset "$tree" -j "$jobs" >"$stream" 2>&1
    rc=$?
    cat "$stream" >>"$log"
    echo "$(elapsed "$begun")"
    [ -f "$testlog" ] || : >"$testlog"
    report=$(awk -v tree="$tree" -v build="$root/build/$tree" -v logfile="$log" \
        -f tools/test-report.awk "$stream" "$testlog")
    grep -v '^counts ' <<<"$report"
    local counts tree_passed=0 tree_failed=0 total
    counts=$(grep '^counts ' <<<"$report")
    if [ -n "$counts" ]; then
        read -r _ tree_passed tree_failed <<<"$counts"
    fi
    # What the log does not show (no tests found, a test that never ran) is a failure too.
    total=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$stream" |
        sed -E 's/.*out of ([0-9]+).*/\1/' | tail -n 1)
    if [ -z "$total" ] || [ "$total" -ne $((tree_passed + tree_failed)) ] ||
        { [ "$rc" -ne 0 ] && [ "$tree_failed" -eq 0 ]; }; then
        echo "--- FAILED ($tree): ctest (exit $rc) ran other tests than its log shows:"
        grep -v -E '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$)' \
            "$stream"
        tree_failed=$((tree_failed + 1))
    fi
    rm -f "$stream"
    # The Wine runner's events: starts it made again, and programs Wine broke at their exit
    # after they had reported success (those pass), each with its message.
    local repeated exit_faults
    repeated=$(grep -c '^repeated-start ' "$events")
    exit_faults=$(grep -c '^exit-fault ' "$events")
    local wine=""
    if [ -x "build/$tree/wine-run" ]; then
        wine="; Wine: $repeated starts repeated, $exit_faults exit faults"
    fi
    echo "   $tree: $tree_passed passed, $tree_failed failed$wine"
    grep '^exit-fault ' "$events" | sed 's/^exit-fault /      Wine exit fault: /'
    passed=$((passed + tree_passed))
    failed=$((failed + tree_failed))
    wine_repeated=$((wine_repeated + repeated))
    wine_exit_faults=$((wine_exit_faults + exit_faults))
    {
        echo "== wine-run events ($tree)"
        cat "$events"
        cat "$testlog"
    } >>"$log" 2>/dev/null
}

echo "test: building and running every test; the full output goes to $log"
phase "setup" tools/setup.sh
phase "build native" build native
phase "build windows" build windows
phase "build release" build release
run_ctest native
run_ctest windows
run_ctest release
finish
