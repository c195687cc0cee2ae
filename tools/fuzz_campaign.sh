#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Runs both fuzz targets at once for SECONDS, each on half of FUZZ_JOBS
# cores (default: all), in libFuzzer's fork mode, which goes on after a
# finding and keeps it under build/fuzz/findings. Then merges the new
# inputs into tests/fuzz/corpus, minimised (-merge=1), and prints for each
# target its executions, coverage and findings.
#   tools/fuzz_campaign.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:?seconds}
jobs=${FUZZ_JOBS:-$(nproc)}
half=$(((jobs + 1) / 2))
build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

declare -A max_len=([conversion]=40000 [run]=4096)
pids=()
for name in conversion run; do
    work=$build/campaign/$name
    findings=$build/findings/$name
    mkdir -p "$work" "$findings"
    (cd "$findings" && exec "$root/$build/tests/fuzz/fuzz_$name" -fork="$half" -ignore_crashes=1 \
        -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
        -max_len="${max_len[$name]}" -print_final_stats=1 \
        "$root/$work" "$root/tests/fuzz/corpus/$name") >"$build/campaign-$name.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for name in conversion run; do
    corpus=tests/fuzz/corpus/$name
    merged=$build/merged/$name
    rm -rf "$merged" && mkdir -p "$merged"
    "$build/tests/fuzz/fuzz_$name" -merge=1 -max_len="${max_len[$name]}" "$merged" "$corpus" \
        "$build/campaign/$name" >"$build/merge-$name.log" 2>&1
    # The corpus keeps its named seeds; what the merge added comes beside them.
    for file in "$merged"/*; do
        [ -e "$corpus/$(basename "$file")" ] || cp "$file" "$corpus/"
    done
    log=$build/campaign-$name.log
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    executions=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
    coverage=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
    found=$(find "$build/findings/$name" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' | wc -l)
    echo "fuzz_$name: ${executions:-0} executions, coverage ${coverage:-0} edges," \
        "corpus $(ls "$corpus" | wc -l) files, $found findings"
done
exit $status
