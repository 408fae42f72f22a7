#!/bin/sh
# Builds the INI reader's libFuzzer target with clang (outside the g++ trees) and runs it; the
# allocation hooks take the place of the reader's plain heap seam.
# Usage: tools/fuzz.sh [seconds]   (default 60; exits non-zero when the fuzzer finds a crash)
# Crash inputs land in build/fuzz/; replay one with: build/fuzz/ini_fuzz build/fuzz/crash-...
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
# clang with libFuzzer and the sanitizers' runtime (clang, libclang-rt-14-dev), installed when
# missing as for every build.
"$root/tools/setup.sh"
out=${RTM_FUZZ_DIR:-$root/build/fuzz}
mkdir -p "$out/corpus"

clang++ -std=c++17 -g -O1 -Wall -Wextra -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
    -I "$root/source/RuntimeManager" \
    $(ls "$root"/source/RuntimeManager/ini/*.cpp | grep -v '/IniAlloc\.cpp$') \
    "$root/tests/unit/IniAllocHooks.cpp" "$root/tests/fuzz/IniFuzz.cpp" \
    -o "$out/ini_fuzz"

# New inputs go to the scratch corpus; the corpus checked into the tree is only read.
status=0
"$out/ini_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$root/tests/fuzz/corpus" \
    2>"$out/last-run.log" || status=$?
cat "$out/last-run.log" >&2
# The run's size, as a figure tools/test.sh shows.
sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/[  FIGURE  ] INI reader fuzzing: \1 inputs in \2 s/p' \
    "$out/last-run.log"
exit "$status"
