#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Sets up what the project needs on Debian, then builds and runs it.
#
#   tools/dev.sh demo   build the program and upgrade a scratch copy of the sample
#   tools/dev.sh test   build and run every test (release and sanitizer builds),
#                       then build the packages (tools/package.sh), and end
#                       with one summary: passed, failed and skipped, the
#                       skips by reason; non-zero when anything failed
#   tools/dev.sh test STAGE...  only these of release, asan and packages
#   tools/dev.sh package  build the packages and check them
#   tools/dev.sh bench  build the release program and run the benchmarks and
#                       the whole-process measurement beside cp
#   tools/dev.sh fuzz SECONDS  run both fuzz targets for SECONDS on FUZZ_JOBS
#                       cores (default: all), most of them without the
#                       sanitizers, merge what they found into
#                       tests/fuzz/corpus (minimised) and print executions,
#                       coverage and findings (kept in build/fuzz/findings
#                       and build/fuzz-fast/findings)
#   tools/dev.sh fuzz-coverage  replay fuzz_run's corpus once for each system
#                       it models and print how much of
#                       src/upgrade/config_replacement.cpp each reaches
#   tools/dev.sh mutants  apply each single-line change of tools/mutants.txt
#                       to a scratch copy and run there what its row names:
#                       the fuzz corpus replayed on fuzz_run, or the release
#                       tests that cover the changed file; fails unless
#                       every change is caught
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

# run_stage NAME JUNIT COMMAND...: runs one stage of the tests, keeping
# ctest's JUnit report of it (JUNIT, written by the test presets) for the
# summary; a stage that fails does not stop the others.
results=build/test-results
summary_arguments=()
failed=0
run_stage() {
    local name=$1 junit=$2
    shift 2
    mkdir -p "$results"
    rm -f "$junit" "$results/$name.xml"
    "$@" || failed=1
    [ ! -f "$junit" ] || mv "$junit" "$results/$name.xml"
    summary_arguments+=("$name=$results/$name.xml")
}

case "${1:-}" in
    demo)
        install_missing_packages demo
        cmake --workflow --preset demo
        ;;
    test)
        install_missing_packages test
        shift
        stages=("$@")
        [ ${#stages[@]} -ne 0 ] || stages=(release asan packages)
        for stage in "${stages[@]}"; do
            case "$stage" in
                release | asan)
                    run_stage "$stage" "build/$stage/test-results.xml" \
                        cmake --workflow --preset "$stage"
                    ;;
                packages)
                    # Its package checks run through the release test preset.
                    run_stage packages build/release/test-results.xml tools/package.sh
                    ;;
                *)
                    echo "unknown stage: $stage (release, asan, packages)" >&2
                    exit 2
                    ;;
            esac
        done
        python3 tools/test-summary.py "${summary_arguments[@]}"
        exit $failed
        ;;
    package)
        install_missing_packages test
        tools/package.sh
        ;;
    bench)
        install_missing_packages test
        cmake --workflow --preset bench
        ;;
    fuzz)
        tools/fuzz_campaign.sh "${2:?seconds}"
        ;;
    fuzz-coverage)
        tools/fuzz_coverage.sh
        ;;
    mutants)
        tools/mutants.sh
        ;;
    *)
        echo "usage: $0 demo|test [STAGE...]|package|bench|fuzz SECONDS|fuzz-coverage|mutants" >&2
        exit 2
        ;;
esac
