#!/usr/bin/env bash
# Builds the three trees and runs every test: natively (sanitizers, fuzzing smoke, static checks)
# and under Wine, for the MinGW GCC build and for the release build (clang and lld, the one the
# release archive ships). Exits non-zero on any failure and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh || exit 1

jobs=$(nproc)
status=0
build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
build native || exit 1
build windows || exit 1
build release || exit 1

passed=0
failed=0
run_ctest() {
    local log
    log=$(mktemp)
    ctest --preset "$1" -j "$jobs" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local total fails
        fails=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + total - fails))
        failed=$((failed + fails))
    else
        failed=$((failed + 1))
    fi
    rm -f "$log"
    [ "$rc" -eq 0 ] || status=1
}
run_ctest native
run_ctest windows
run_ctest release

echo
echo "summary: $passed passed, $failed failed"
exit $status
