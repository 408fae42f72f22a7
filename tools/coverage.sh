#!/usr/bin/env bash
# Line and branch coverage of the portable code (INI reader, bounded strings, compatibility
# map, rtm's INI command) by the native unit tests: a report, not a gate.
# Writes build/coverage/coverage.html and prints a summary with the lines never reached.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh gcovr

out=build/coverage
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRTM_SANITIZE=OFF -DRTM_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
cmake --build "$out" -j "$(nproc)" --target unit_tests
find "$out" -name '*.gcda' -delete
ctest --test-dir "$out" -j "$(nproc)" -E '^(StaticAnalysis|Fuzz)\.' --output-on-failure >/dev/null

filters=(--filter 'source/RuntimeManager/ini/' --filter 'source/RuntimeManager/locator/BoundedString'
         --filter 'source/RuntimeManager/RTECompatibilityMap' --filter 'tools/rtm/commands/IniCommand')
gcovr -r . "$out" "${filters[@]}" --html-details "$out/coverage.html" >/dev/null
gcovr -r . "$out" "${filters[@]}"
echo "branches:"
gcovr -r . "$out" "${filters[@]}" --branches | sed -n '/^File/,$p' | tail -n +3
echo "report: $out/coverage.html"
