#!/usr/bin/env bash
# Runs every benchmark and prints one table: the INI reader natively (Release, no sanitizers,
# against inih and SimpleIni), then the setting read and the loaders under Wine. The Windows
# benchmarks write HKLM and Program Files, so they run in a Wine prefix of their own
# (build/bench/wineprefix), never in the one the tests use. Figures only; nothing is asserted.
# Usage: tools/bench.sh [extra Google Benchmark arguments for the native program]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/setup.sh

jobs=$(nproc)
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target ini_read_bench >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" \
    --target setting_bench loader_bench bench_engine_21 bench_engine_18 RuntimeManager >/dev/null

export WINEPREFIX="$root/build/bench/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/.rtm-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.rtm-ready"
fi

echo "Benchmarks on $(nproc) cores, $(date -u +%Y-%m-%d)"
echo
echo "| benchmark | library | compared with | its figure | library against it |"
echo "|---|---|---|---|---|"
build/bench/bench/ini_read_bench "$@"
wine build/windows/bin/setting_bench.exe </dev/null
wine build/windows/bin/loader_bench.exe </dev/null
wineserver -k || true
