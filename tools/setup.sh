#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing, and the ones
# named on its command line (what one tool needs beyond them, such as gcovr for tools/coverage.sh).
set -euo pipefail

packages=(
    cmake ninja-build g++ git
    g++-mingw-w64-x86-64 wine wine64
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev llvm lld clang-format clang-tidy cppcheck
    clang-16 lld-16 llvm-16
    libinih-dev libsimpleini-dev
    zip unzip osslsigncode openssl pkgconf
    python3 python3-jsonschema
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "setup: neither root nor sudo; as root, run: apt-get install ${missing[*]}"
            exit 1
        fi
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
