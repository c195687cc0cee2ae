#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# How much of the replacement of VANTOREL.CFG (src/upgrade/config_replacement.cpp)
# the corpus of fuzz_run reaches on each system it models. Builds fuzz_run
# with clang's source-based coverage (preset fuzz-coverage) and replays
# tests/fuzz/corpus/run once for each system (tools/fuzz_campaign.sh
# replay), with FUZZ_RUN_SYSTEM making fuzz_run pass over the inputs of
# the others, and prints for each system,
# and for all together, how many inputs it ran and the regions, functions,
# lines and branches of the file that they reached (llvm-cov report). The
# file annotated with the count of every line and branch is written for
# each system to build/fuzz-coverage/coverage/SYSTEM.txt, where what a
# system leaves unreached reads as 0 (or ^0 for a region of a line).
#   tools/fuzz_coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in llvm-profdata-14 llvm-cov-14; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: apt-get install llvm-14" >&2
        exit 1
    }
done
build=build/fuzz-coverage
out=$build/coverage
source=src/upgrade/config_replacement.cpp
target=$build/tests/fuzz/fuzz_run
rm -rf "$out" && mkdir -p "$out"

# The inputs of a system are those that pass the filter at the top of
# LLVMFuzzerTestOneInput: all that reached it less those it sent back.
harness=tests/fuzz/fuzz_run.cpp
reached=$(grep -n 'Plan plan = MakeSystem(in);' "$harness" | cut -d: -f1)
sent_back=$(awk -v from="$reached" 'NR > from && /return 0;/ { print NR; exit }' "$harness")
# line_count PROFILE LINE: how often LINE of the harness ran. The export
# is read to its end: a reader that left early would make llvm-cov fail on
# its next write.
line_count() {
    llvm-cov-14 export -format=lcov "$target" -instr-profile="$1" "$harness" |
        awk -F'[:,]' -v line="$2" '$1 == "DA" && $2 == line && count == "" { count = $3 }
            END { print count }'
}

printf '%-8s %7s %17s %17s %17s %17s\n' system inputs regions functions lines branches
for system in linux windows dos all; do
    profile=$out/$system.profdata
    if [ "$system" = all ]; then
        llvm-profdata-14 merge -sparse "$out"/{linux,windows,dos}.profdata -o "$profile"
    else
        LLVM_PROFILE_FILE=$out/$system.profraw FUZZ_RUN_SYSTEM=$system FUZZ_PRESET=fuzz-coverage \
            tools/fuzz_campaign.sh replay >"$out/$system.log" 2>&1
        llvm-profdata-14 merge -sparse "$out/$system.profraw" -o "$profile"
        llvm-cov-14 show "$target" -instr-profile="$profile" -show-branches=count \
            -show-line-counts-or-regions "$source" >"$out/$system.txt"
    fi
    inputs=$(($(line_count "$profile" "$reached") - $(line_count "$profile" "$sent_back")))
    [ "$system" = all ] || [ "$inputs" -gt 0 ] || {
        echo "no input of the corpus is one of $system's" >&2
        exit 1
    }
    # Regions, functions, lines and branches: each its count, missed and share.
    llvm-cov-14 report "$target" -instr-profile="$profile" "$source" |
        awk -v name="$system" -v inputs="$inputs" '$1 ~ /config_replacement/ {
            printf "%-8s %7d", name, inputs
            for (i = 2; i <= 13; i += 3)
                printf " %8s (%3d/%3d)", $(i + 2), $i - $(i + 1), $i
            printf "\n" }'
done
echo "annotated: $out/{linux,windows,dos}.txt"
