#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The one tool that builds and runs the fuzz targets, in three ways.
#
#   tools/fuzz_campaign.sh SECONDS
# Runs both fuzz targets at once for SECONDS, each on half of FUZZ_JOBS
# cores (default: all; FUZZ_RUN_JOBS gives fuzz_run another share, the
# rest going to fuzz_conversion, whose coverage levels off in seconds
# while each run of fuzz_run runs the whole program several times). A target's cores are shared by two builds of it:
# most run the build without the sanitizers (preset fuzz-fast), which makes
# several times the executions, and a quarter of them, at least one
# (FUZZ_SANITIZER_JOBS to choose), the build with the address and
# undefined-behaviour sanitizers (preset fuzz), so that a memory error
# still gets found. Each core runs one fuzzer process; all of a target's
# work on one corpus directory, which each rereads every second, so that
# what one build finds the other goes on from. A process that finds
# something keeps it under build/fuzz/findings or build/fuzz-fast/findings
# and stops; another takes its core until the campaign's end.
#
# Then it merges the new inputs into tests/fuzz/corpus, minimised
# (-merge=1), with the sanitizer build, so that every input it keeps has
# run under the sanitizers once too (one that fails there is kept as a
# finding of that build), and prints for each target its executions (of
# each build and in all), the edges its corpus covers, its corpus and its
# findings.
#
#   tools/fuzz_campaign.sh bounded SECONDS
# Builds the sanitizer build (preset fuzz) and runs each target in turn for
# SECONDS on a working copy of its corpus (build/fuzz/corpus/NAME), leaving
# tests/fuzz/corpus as it is; fails on the first finding. The release
# build's test fuzz_bounded runs this.
#
#   tools/fuzz_campaign.sh replay [SOURCE]
# Builds fuzz_run of the preset FUZZ_PRESET (default fuzz) in the source
# tree SOURCE (default this one, the build under SOURCE/build/PRESET) and
# runs every input of this tree's tests/fuzz/corpus/run once, with the
# arguments of FUZZ_REPLAY_ARGS before the inputs; the environment reaches
# fuzz_run as it is (FUZZ_RUN_SYSTEM, LLVM_PROFILE_FILE). Exits as the
# replay does, or with 3 when the build fails (its output is then in
# SOURCE/build/PRESET/replay-build.log). tools/mutants.sh and
# tools/fuzz_coverage.sh replay through this.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
declare -A max_len=([conversion]=40000 [run]=4096)

case "${1:?SECONDS, bounded SECONDS or replay [SOURCE]}" in
    replay)
        source=$(realpath "${2:-.}")
        preset=${FUZZ_PRESET:-fuzz}
        build=$source/build/$preset
        corpus=$PWD/tests/fuzz/corpus/run
        read -r -a arguments <<<"${FUZZ_REPLAY_ARGS:-}"
        mkdir -p "$build"
        { cmake -S "$source" --preset "$preset" &&
            cmake --build "$build" --target fuzz_run; } >"$build/replay-build.log" 2>&1 || exit 3
        exec "$build/tests/fuzz/fuzz_run" "${arguments[@]}" "$corpus"/*
        ;;
    bounded)
        seconds=${2:?seconds}
        cmake --preset fuzz
        cmake --build build/fuzz -j8
        for name in conversion run; do
            work=build/fuzz/corpus/$name
            mkdir -p "$work"
            build/fuzz/tests/fuzz/fuzz_$name -max_total_time="$seconds" \
                -max_len="${max_len[$name]}" -print_final_stats=1 "$work" "tests/fuzz/corpus/$name"
        done
        exit 0
        ;;
esac

seconds=$1
jobs=${FUZZ_JOBS:-$(nproc)}
sanitized=build/fuzz
fast=build/fuzz-fast
for preset in fuzz fuzz-fast; do
    cmake --preset "$preset" >/dev/null
    cmake --build "build/$preset" -j"$jobs" >/dev/null
done

run_jobs=${FUZZ_RUN_JOBS:-$(((jobs + 1) / 2))}
declare -A cores=([run]=$run_jobs [conversion]=$((jobs - run_jobs > 0 ? jobs - run_jobs : 1)))
end=$(($(date +%s) + seconds))

# findings BUILD NAME [-newer FILE]: the inputs that BUILD's fuzz_NAME
# failed on (since FILE).
findings() {
    mkdir -p "$1/findings/$2"
    find "$1/findings/$2" -type f "${@:3}" \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' \
        -o -name 'timeout-*' \)
}

# fuzz_core BUILD NAME LOG: one core's fuzzing until the campaign's end,
# each process's output appended to LOG after a line "process". One that
# stops with a failure but no finding ends them (and the campaign fails).
fuzz_core() {
    local build=$1 name=$2 log=$3 left found last=
    local work=$sanitized/campaign/$name
    mkdir -p "$build/findings/$name"
    : >"$log"
    while left=$((end - $(date +%s))) && [ "$left" -ge 5 ]; do
        echo process >>"$log"
        touch "$log.start"
        "$build/tests/fuzz/fuzz_$name" -max_total_time="$left" -max_len="${max_len[$name]}" \
            -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
            "$work" "tests/fuzz/corpus/$name" >>"$log" 2>&1 && continue
        found=$(findings "$build" "$name" -newer "$log.start")
        [ -n "$found" ] || return 1
        # The same again: an input of tests/fuzz/corpus that fails here.
        if [ "$found" = "$last" ]; then
            echo "fuzz_$name of $build fails on a corpus input as it starts: $found" >&2
            return 1
        fi
        last=$found
        # A finding is named after its input's hash, as the corpus's files
        # are. An input that fails only under the sanitizers may be in the
        # corpus, put there by the fast build; it leaves, or every later
        # process of this build would stop on it as it starts.
        for file in $found; do rm -f "$work/${file##*-}"; done
    done
}

pids=()
for name in conversion run; do
    mkdir -p "$sanitized/campaign/$name"
    rm -f "$sanitized/campaign-$name"*.log "$fast/campaign-$name"*.log
    checked=${FUZZ_SANITIZER_JOBS:-$(((cores[$name] + 1) / 4))}
    checked=$((checked < 1 ? 1 : checked > cores[$name] ? cores[$name] : checked))
    for ((core = 1; core <= cores[$name]; core++)); do
        build=$fast
        [ "$core" -gt "$checked" ] || build=$sanitized
        fuzz_core "$build" "$name" "$build/campaign-$name-$core.log" &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

# executions BUILD NAME: the executions of all of BUILD's processes for
# fuzz_NAME, each counted by its final statistics (or, if it had none, by
# its last status line).
executions() {
    awk '/^process$/ { all += last; last = 0 }
         /^#[0-9]+/ { last = substr($1, 2) + 0 }
         /^stat::number_of_executed_units:/ { last = $2 }
         END { print all + last }' /dev/null "$1/campaign-$2"-*.log
}

for name in conversion run; do
    corpus=tests/fuzz/corpus/$name
    merged=$sanitized/merged/$name
    rm -rf "$merged" && mkdir -p "$merged"
    "$sanitized/tests/fuzz/fuzz_$name" -merge=1 -max_len="${max_len[$name]}" \
        -artifact_prefix="$sanitized/findings/$name/" "$merged" "$corpus" \
        "$sanitized/campaign/$name" >"$sanitized/merge-$name.log" 2>&1
    # The corpus keeps its named seeds; what the merge added comes beside them.
    for file in "$merged"/*; do
        [ -e "$corpus/$(basename "$file")" ] || cp "$file" "$corpus/"
    done
    fast_runs=$(executions "$fast" "$name")
    checked_runs=$(executions "$sanitized" "$name")
    fast_found=$(findings "$fast" "$name" | wc -l)
    checked_found=$(findings "$sanitized" "$name" | wc -l)
    edges=$(sed -nE 's/.* ([0-9]+) new coverage edges.*/\1/p' "$sanitized/merge-$name.log")
    echo "fuzz_$name: $((fast_runs + checked_runs)) executions ($fast_runs fast," \
        "$checked_runs sanitized), coverage ${edges:-0} edges, corpus $(ls "$corpus" | wc -l)" \
        "files, $((fast_found + checked_found)) findings ($fast_found fast, $checked_found sanitized)"
done
exit $status
