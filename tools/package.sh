#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Builds 151TO300 for every system whose tools are here and packages it:
#
#   build/packages/151to300_VERSION_ARCH.deb      Debian (the release build)
#   build/packages/151to300-VERSION-windows.zip   Windows (the windows preset)
#   build/packages/151TO300.ZIP                   DOS, a FreeDOS package (the dos preset)
#   build/packages/151to300-VERSION.tar.gz        the sources (MANIFEST)
#
# then runs each package's checks and says what it made, what it skipped
# and why, and what failed. A package whose checks fail is not announced
# as made: it is moved to build/packages/rejected/. A system whose preset
# is not in this tree is skipped. Under CI (CI=true) a missing tool is a
# failure, not a skip.
#
# Every file in the packages carries the time of SOURCE_DATE_EPOCH, or when
# that is unset the release's (VANTOREL_RELEASE_EPOCH, cmake/install.cmake),
# and every mode in them is set by the packaging, so that the same sources
# give the same packages, byte for byte, whatever the umask, the path of the
# checkout, the time zone and whether git is there.
set -uo pipefail
cd "$(dirname "$0")/.."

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

# packaged NAME FILE CHECKS: FILE is announced as made when the package
# checks matching the ctest regular expression CHECKS pass; otherwise it is
# moved to rejected/ and reported as failed.
packaged() {
    local name=$1 file=$2 checks=$3
    echo "Checking $name: $(basename "$file")"
    if ctest --preset release -R "$checks"; then
        made+=("$file")
    else
        mkdir -p "$out/rejected"
        mv "$file" "$out/rejected/"
        failed+=("$name: its checks ($checks) failed; the package is in $out/rejected/")
    fi
}

# The Linux build makes every package; then each package's checks run.
log=$logs/release.log
echo "Building release (log: $log)"
if step "$log" cmake --preset release && step "$log" cmake --build --preset release -j 8; then
    # Checks that every package shares: the packaging is reproducible.
    echo "Checking that the packages are made the same twice"
    shared_ok=true
    ctest --preset release -R '^package\.reproducible$' || shared_ok=false

    # Each package made: its name, its file and the ctest regular
    # expression of its checks.
    names=()
    files=()
    checks=()
    add_package() { names+=("$1"); files+=("$2"); checks+=("$3"); }
    if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
        if step "$log" cpack --config build/release/CPackConfig.cmake -B "$out"; then
            add_package debian "$(ls "$out"/*.deb)" '^package\.(deb\..*|install|manual)$'
        else
            failed+=("debian: cpack failed (see $log)")
        fi
    else
        missing_tool debian "dpkg-deb or dpkg-shlibdeps is not installed (package dpkg-dev)"
    fi
    rm -rf "$out/_CPack_Packages"
    if step "$log" cmake -DOUTPUT_DIR="$out" -P build/release/packaging/source.cmake; then
        add_package source "$(ls "$out"/*.tar.gz)" '^package\.(source|reuse|manifest)$'
    else
        failed+=("source: the source release could not be made (see $log)")
    fi
    for system in "${zips[@]}"; do
        before=$(ls "$out")
        if step "$log" cmake -DOUTPUT_DIR="$out" -P "build/release/packaging/zip-$system.cmake"; then
            zip=$(comm -13 <(echo "$before") <(ls "$out"))
            add_package "$system" "$out/$zip" "^package\\.(zip\\.$system|manual)\$"
        else
            failed+=("$system: the zip could not be made (see $log)")
        fi
    done
    for i in "${!names[@]}"; do
        if $shared_ok; then
            packaged "${names[$i]}" "${files[$i]}" "${checks[$i]}"
        else
            mkdir -p "$out/rejected"
            mv "${files[$i]}" "$out/rejected/"
            failed+=("${names[$i]}: package.reproducible failed; the package is in $out/rejected/")
        fi
    done
else
    failed+=("release: the build failed (see $log)")
fi

echo
for item in "${made[@]}"; do echo "made:    $item"; done
for item in "${skipped[@]}"; do echo "skipped: $item"; done
for item in "${failed[@]}"; do echo "FAILED:  $item"; done
[ ${#failed[@]} -eq 0 ]
