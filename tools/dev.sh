#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Sets up what the project needs on Debian, then builds and runs it.
#
#   tools/dev.sh demo   build the program and upgrade a scratch copy of the sample
#   tools/dev.sh test   build and run every test (release and sanitizer builds),
#                       then build the packages (tools/package.sh)
#   tools/dev.sh package  build the packages and check them
#   tools/dev.sh bench  build the release program and run the benchmarks and
#                       the whole-process measurement beside cp
set -euo pipefail
cd "$(dirname "$0")/.."

install_missing_packages() {
    local group=$1 wanted=() missing=()
    # Each line: a package name, then "demo" when the demo needs it too.
    mapfile -t wanted < <(sed -e 's/#.*//' tools/debian-packages.txt |
        awk -v group="$group" 'NF && (group == "test" || $2 == "demo") { print $1 }')
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

case "${1:-}" in
    demo)
        install_missing_packages demo
        cmake --workflow --preset demo
        ;;
    test)
        install_missing_packages test
        cmake --workflow --preset release
        cmake --workflow --preset asan
        tools/package.sh
        ;;
    package)
        install_missing_packages test
        tools/package.sh
        ;;
    bench)
        install_missing_packages test
        cmake --workflow --preset bench
        ;;
    *)
        echo "usage: $0 demo|test|package|bench" >&2
        exit 2
        ;;
esac
