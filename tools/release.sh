#!/usr/bin/env bash
# Makes the release: builds the release preset (clang and lld, PDB symbols), runs its Windows tests
# under Wine, and writes build/dist/RuntimeManager-VERSION-win64.zip, the matching -symbols.zip,
# SIGNER.txt and SHA256SUMS (or into the folder given). The archives are reproducible: the same
# commit gives the same bytes from any clone, at any time (entry times are the commit's, or
# SOURCE_DATE_EPOCH).
# Signs RuntimeManager.dll and rtm.exe with Authenticode when given a certificate:
#   RELEASE_SIGN_PFX=FILE.pfx RELEASE_SIGN_PASSWORD=... [RELEASE_TIMESTAMP_URL=URL]
# Usage: tools/release.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/dist}
tools/setup.sh
if [ -n "${RELEASE_SIGN_PFX:-}" ]; then
    if [ ! -f "$RELEASE_SIGN_PFX" ] || [ -z "${RELEASE_SIGN_PASSWORD+set}" ]; then
        echo "release: RELEASE_SIGN_PFX must name a .pfx file and RELEASE_SIGN_PASSWORD be set"
        exit 1
    fi
    signing="signed with $RELEASE_SIGN_PFX"
    if [ -n "${RELEASE_TIMESTAMP_URL:-}" ]; then
        signing+=", time-stamped by $RELEASE_TIMESTAMP_URL (a time-stamped release is not reproducible)"
    fi
else
    signing="unsigned: RELEASE_SIGN_PFX is not set"
fi
echo "release: $signing"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# A release is made only from a build that passes its whole test suite, under a Wine that works:
# the Wine runner (build/release/wine-run) repeated at most 3 starts and saw at most 3 programs
# broken by Wine at their exit after they had reported success.
events=build/release/wine-run-events.log
: >"$events"
ctest --preset release -j "$(nproc)" >build/release/release-tests.log 2>&1 || {
    tail -n 30 build/release/release-tests.log
    echo "release: the tests failed (build/release/release-tests.log); no archive made"
    exit 1
}
grep -E '[0-9]+% tests passed' build/release/release-tests.log
repeated=$(grep -c '^repeated-start ' "$events" || true)
exit_faults=$(grep -c '^exit-fault ' "$events" || true)
echo "release: Wine repeated $repeated starts and broke $exit_faults programs at their exit"
sed -n 's/^exit-fault /release: Wine exit fault: /p' "$events"
if [ "$repeated" -gt 3 ] || [ "$exit_faults" -gt 3 ]; then
    echo "release: more than 3 of either: Wine is not working on this machine ($events); no" \
        "archive made"
    exit 1
fi
cmake -DBUILD_DIR=build/release -DOUT_DIR="$out" -P cmake/ReleaseArchive.cmake
echo "release: RuntimeManager.dll and rtm.exe are $signing"
# Who signed, as written beside the archives and into them: what the vendor publishes apart.
sed 's/^/release: /' "$out/SIGNER.txt"
