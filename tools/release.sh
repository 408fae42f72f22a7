#!/usr/bin/env bash
# Makes the release: builds the release preset (clang and lld, PDB symbols), runs its Windows tests
# under Wine, and writes build/dist/RuntimeManager-VERSION-win64.zip, the matching -symbols.zip
# and SHA256SUMS (or into the folder given).
# Usage: tools/release.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/dist}
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# A release is made only from a build that passes its whole test suite.
ctest --preset release -j "$(nproc)" >build/release/release-tests.log 2>&1 || {
    tail -n 30 build/release/release-tests.log
    echo "release: the tests failed (build/release/release-tests.log); no archive made"
    exit 1
}
grep -E '[0-9]+% tests passed' build/release/release-tests.log
cmake -DBUILD_DIR=build/release -DOUT_DIR="$out" -P cmake/ReleaseArchive.cmake
