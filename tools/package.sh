#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Builds 151TO300 for every system whose tools are here and packages it:
#
#   build/packages/151to300_VERSION_ARCH.deb      Debian (the release build)
#   build/packages/151to300-VERSION-windows.zip   Windows (the windows preset)
#   build/packages/151to300-VERSION-dos.zip       DOS (the dos preset)
#
# then runs the package checks and says what it made and what it skipped,
# and why. A system whose preset is not in this tree is skipped. Under CI
# (CI=true) a missing tool is a failure, not a skip.
#
# Every file in the packages carries the time of SOURCE_DATE_EPOCH, which is
# the time of the last commit unless the caller set it, so that the same
# commit always gives the same packages, byte for byte.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$epoch
fi

out=build/packages
logs=$out/logs
rm -rf "$out"
mkdir -p "$logs"
made=()
skipped=()
failed=()
on_ci() { [ "${CI:-}" = true ]; }

# missing_tool SYSTEM REASON: a skip, or under CI a failure.
missing_tool() {
    if on_ci; then failed+=("$1: $2"); else skipped+=("$1: $2"); fi
}

# step LOG COMMAND...: runs the command with its output in LOG.
step() {
    local log=$1
    shift
    echo "+ $*" >>"$log"
    "$@" >>"$log" 2>&1
}

have_preset() {
    cmake --list-presets=configure 2>/dev/null | grep -q "^  \"$1\""
}

# The systems that are cross-built, each in build/SYSTEM.
zips=()
for system in windows dos; do
    log=$logs/$system.log
    if ! have_preset "$system"; then
        skipped+=("$system: no '$system' preset in CMakePresets.json")
        continue
    fi
    echo "Building $system (log: $log)"
    if ! step "$log" cmake --preset "$system"; then
        missing_tool "$system" "its configure failed, its compiler or tools are probably missing (see $log)"
        continue
    fi
    if ! step "$log" cmake --build "build/$system" -j 8; then
        failed+=("$system: the build failed (see $log)")
        continue
    fi
    zips+=("$system")
done

# The Linux build, then its checks: now that the other systems are built,
# the zip checks run too.
log=$logs/release.log
echo "Building release (log: $log)"
if step "$log" cmake --preset release && step "$log" cmake --build --preset release -j 8; then
    echo "Checking the packages"
    ctest --preset release -R '^package\.' || failed+=("the package checks failed")

    if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
        if step "$log" cpack --config build/release/CPackConfig.cmake -B "$out"; then
            made+=("$out/"*.deb)
        else
            failed+=("debian: cpack failed (see $log)")
        fi
    else
        missing_tool debian "dpkg-deb or dpkg-shlibdeps is not installed (package dpkg-dev)"
    fi
    for system in "${zips[@]}"; do
        if step "$log" cmake -DOUTPUT_DIR="$out" -P "build/release/packaging/zip-$system.cmake"; then
            made+=("$out/"*-"$system".zip)
        else
            failed+=("$system: the zip could not be made (see $log)")
        fi
    done
    rm -rf "$out/_CPack_Packages"
else
    failed+=("release: the build failed (see $log)")
fi

echo
for item in "${made[@]}"; do echo "made:    $item"; done
for item in "${skipped[@]}"; do echo "skipped: $item"; done
for item in "${failed[@]}"; do echo "FAILED:  $item"; done
[ ${#failed[@]} -eq 0 ]
