#!/usr/bin/env bash
# The Wine runner's verdicts, told by a probe program that ends each way a start can end: the
# runner's exit status, how many times it started the program, and what it wrote to its events
# file, per case.
# Usage: WineRunTest.sh WINE_RUN PROBE_EXE WORK_DIR
set -uo pipefail
wine_run=$1
probe=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

# mode | passes | starts | events: repeated starts, Wine exit faults, faults at exit, unreached
cases=(
    "pass|yes|1|0 0 0 0"
    "fail|no|1|0 0 0 0"
    "silent|no|1|0 0 0 0"
    "unreached|no|3|2 0 0 1"
    "unreached-once|yes|2|1 0 0 0"
    "wine-exit|yes|1|0 1 0 0"
    "exit-fault|no|1|0 0 1 0"
    "fail-wine-exit|no|1|0 0 0 0"
)
# Lines of FILE that begin with TEXT; 0 for a file that was never written.
count() {
    local n
    n=$(grep -c "^$1" "$2" 2>/dev/null)
    echo "${n:-0}"
}
failures=0
for case in "${cases[@]}"; do
    IFS='|' read -r mode passes starts events <<<"$case"
    folder=$work/$mode
    mkdir -p "$folder"
    RTM_PROBE_MODE=$mode RTM_PROBE_STARTS="Z:${folder//\//\\}\\starts.txt" \
        RTM_WINE_RUN_EVENTS=$folder/events.log \
        "$wine_run" "$probe" --gtest_filter=Probe.endsAsItIsTold >"$folder/out.txt" 2>&1
    status=$?
    ran=$(count start "$folder/starts.txt")
    seen=""
    for kind in repeated-start exit-fault exit-failure unreached; do
        seen+="$(count "$kind " "$folder/events.log") "
    done
    seen=${seen% }
    passed=no
    [ "$status" -eq 0 ] && passed=yes
    if [ "$passed" != "$passes" ] || [ "$ran" != "$starts" ] || [ "$seen" != "$events" ]; then
        echo "FAILED $mode: passed $passed (expected $passes, status $status), started" \
            "$ran times (expected $starts), events $seen (expected $events); output:"
        cat "$folder/out.txt" "$folder/events.log" 2>/dev/null
        failures=$((failures + 1))
    else
        echo "ok $mode: passed $passed, started $ran times, events $seen"
    fi
done
# A Wine exit fault is told with Wine's message.
if ! grep -q "wine client error:2c" "$work/wine-exit/events.log" 2>/dev/null; then
    echo "FAILED wine-exit: the events file does not carry Wine's message"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
