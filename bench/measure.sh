#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Measures one complete scrambled upgrade beside two programs that do less:
# cp copying the 21,482-byte template into a new file, and the durable I/O
# floor (bench/io_floor.c), a static program of our own that does the
# upgrade's input and output with the least file calls that keep its
# promise, and none of its computation. All three
# run in the same run of this script, each in a fresh copy of the same
# scratch directory: instructions as callgrind counts them (the same count on
# a busy machine as on an idle one) and peak resident memory as
# /usr/bin/time reports it (the median of five runs). Also shows what each
# stage of the upgrade cost, per byte it covers.
#
#   bench/measure.sh PROGRAM MAKE_SAMPLE IO_FLOOR
#
# PROGRAM is the statically linked 151TO300 to measure (bin/151TO300-static),
# MAKE_SAMPLE the sample maker of the same build, which writes the scrambled
# VANTOREL.CFG and the UPGRADE.CFG that the runs work on, and IO_FLOOR the
# floor program of the same build. The commands run with the same
# environment, PATH and LANG alone, so that the counts do not depend on who
# runs the script. The locale is C.UTF-8 unless MEASURE_LANG gives another;
# it changes only cp's figures (cp loads its locale, the others load none):
# in the plain C locale cp takes about a quarter fewer instructions. Then
# the upgrade and the floor run 200 times each on tmpfs ($MEASURE_TMPFS,
# /dev/shm unless told), alternating, each run timed from its start to its
# end in a fresh directory: the median of the pairs' wall-time ratios, and
# the number of system calls of one run of each as strace counts them
# (strace -f -o, one line a call, the final exit among them). Ends with
# status 1 when the upgrade misses a target: at most 2 times the floor's
# instructions, 0.2 times cp's, 0.5 times cp's peak RSS, and 1.10 times the
# floor's wall time.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM MAKE_SAMPLE IO_FLOOR" >&2
    exit 2
fi
program=$(realpath "$1")
make_sample=$(realpath "$2")
io_floor=$(realpath "$3")
for tool in valgrind callgrind_annotate /usr/bin/time strace python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
locale_name=${MEASURE_LANG:-C.UTF-8}
run_env=(env -i PATH=/usr/bin:/bin LANG="$locale_name")

mkdir "$work/input"
"$make_sample" "$work/input"

# A fresh directory with the scrambled 1.51 file and the template.
fresh_run_dir() {
    rm -rf "$work/run"
    cp -r "$work/input" "$work/run"
}

# The upgrade must be complete, or its figures mean nothing; so must the
# floor's run, which must also print what the upgrade printed.
check_upgrade() {
    local status=$1 output=$2
    if [ "$status" -ne 0 ] || ! grep -q 'Decrypting old configfile' "$output" ||
        ! grep -q 'delete UPGRADE.BAT' "$output" ||
        [ "$(stat -c %s "$work/run/VANTOREL.CFG")" -ne 21482 ] ||
        ! cmp -s "$work/run/VANTOREL.OLD" "$work/input/VANTOREL.CFG"; then
        echo "$0: $output: the run did not complete (exit status $status):" >&2
        cat "$output" >&2
        exit 1
    fi
}

# Instructions of one run of the command under callgrind; the profile is
# kept in $work/NAME.callgrind.
count_instructions() {
    local name=$1
    shift
    local status=0
    (cd "$work/run" && "${run_env[@]}" valgrind --tool=callgrind \
        --callgrind-out-file="$work/$name.callgrind" --log-file="$work/$name.log" \
        "$@" >"$work/$name.stdout") || status=$?
    echo "$status" >"$work/$name.status"
    sed -n 's/^summary: *//p' "$work/$name.callgrind"
}

# Median peak RSS in KiB over five runs, each from a fresh directory.
peak_rss() {
    local samples=()
    for _ in 1 2 3 4 5; do
        fresh_run_dir
        (cd "$work/run" && "${run_env[@]}" /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null)
        samples+=("$(tail -n 1 "$work/rss")")
    done
    printf '%s\n' "${samples[@]}" | sort -n | sed -n 3p
}

fresh_run_dir
upgrade_instructions=$(count_instructions upgrade "$program")
check_upgrade "$(cat "$work/upgrade.status")" "$work/upgrade.stdout"
upgrade_rss=$(peak_rss "$program")

fresh_run_dir
floor_instructions=$(count_instructions floor "$io_floor")
check_upgrade "$(cat "$work/floor.status")" "$work/floor.stdout"
cmp -s "$work/floor.stdout" "$work/upgrade.stdout" ||
    { echo "$0: the I/O floor does not print what the upgrade prints" >&2; exit 1; }
floor_rss=$(peak_rss "$io_floor")

fresh_run_dir
cp_instructions=$(count_instructions cp cp UPGRADE.CFG COPY.CFG)
cmp -s "$work/run/COPY.CFG" "$work/input/UPGRADE.CFG" || { echo "$0: cp failed" >&2; exit 1; }
cp_rss=$(peak_rss cp UPGRADE.CFG COPY.CFG)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "One complete scrambled upgrade beside the I/O floor and cp of the 21,482-byte template"
echo "(LANG=$locale_name):"
printf '  %-24s %14s %14s\n' "" "instructions" "peak RSS KiB"
printf '  %-24s %14s %14s\n' "151TO300" "$upgrade_instructions" "$upgrade_rss"
printf '  %-24s %14s %14s\n' "I/O floor (io_floor)" "$floor_instructions" "$floor_rss"
printf '  %-24s %14s %14s\n' "cp" "$cp_instructions" "$cp_rss"
printf '  %-24s %14s %14s   (target: at most 2.00)\n' "151TO300 / I/O floor" \
    "$(ratio "$upgrade_instructions" "$floor_instructions")" \
    "$(ratio "$upgrade_rss" "$floor_rss")"
printf '  %-24s %14s %14s   (targets: at most 0.20 and 0.50)\n' "151TO300 / cp" \
    "$(ratio "$upgrade_instructions" "$cp_instructions")" "$(ratio "$upgrade_rss" "$cp_rss")"

# Inclusive instructions of one function of the upgrade's profile.
callgrind_annotate --inclusive=yes --threshold=100 "$work/upgrade.callgrind" \
    >"$work/upgrade.functions" 2>/dev/null
stage_instructions() {
    awk -v name="$1(" 'index($0, ":" name) && !found { gsub(",", "", $1); print $1; found = 1 }' \
        "$work/upgrade.functions"
}

echo
echo "Stages within the upgrade's run:"
printf '  %-22s %14s %10s %10s\n' "" "instructions" "bytes" "per byte"
for stage in UnscrambleRecord151:16763 ApplyFieldMap:21482 ScrambleRecord300:21468 \
    StoreRecordChecksum:21478; do
    name=${stage%%:*}
    bytes=${stage##*:}
    count=$(stage_instructions "$name")
    if [ -n "$count" ]; then
        printf '  %-22s %14s %10s %10s\n' "$name" "$count" "$bytes" "$(ratio "$count" "$bytes")"
    else
        printf '  %-22s %14s\n' "$name" "(not in the profile)"
    fi
done

# System calls of one run: the lines of strace's log, but for the line
# that tells how the process ended.
count_calls() {
    fresh_run_dir
    (cd "$work/run" && "${run_env[@]}" strace -f -o "$work/calls" "$@" >/dev/null)
    grep -vc '^[0-9 ]*+++' "$work/calls"
}
upgrade_calls=$(count_calls "$program")
floor_calls=$(count_calls "$io_floor")

# Wall time in pairs on tmpfs: each run in a fresh copy of the input, made
# before its clock starts; within a pair the upgrade and the floor run one
# after the other, and which goes first alternates, so that a slower phase
# of the machine weighs on both.
tmpfs=${MEASURE_TMPFS:-/dev/shm}
wall_ratio=$(python3 - "$program" "$io_floor" "$work/input" "$tmpfs" "$locale_name" <<'PAIRS'
import os, shutil, statistics, sys, tempfile, time
program, floor, source, tmpfs, locale = sys.argv[1:6]
scratch = tempfile.mkdtemp(dir=tmpfs)
environment = {"PATH": "/usr/bin:/bin", "LANG": locale}
null = os.open(os.devnull, os.O_WRONLY)
def timed(command):
    run = os.path.join(scratch, "run")
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(source, run)
    os.chdir(run)
    start = time.perf_counter_ns()
    pid = os.posix_spawn(command, [command], environment,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    os.chdir(scratch)
    if status != 0:
        sys.exit(command + " failed")
    return elapsed
ratios = []
for pair in range(200):
    if pair % 2 == 0:
        upgrade = timed(program)
        lowest = timed(floor)
    else:
        lowest = timed(floor)
        upgrade = timed(program)
    ratios.append(upgrade / lowest)
shutil.rmtree(scratch)
print("%.3f" % statistics.median(ratios))
PAIRS
)

echo
echo "System calls of one run (strace -f), and wall time in 200 alternating pairs on $tmpfs:"
printf '  %-24s %14s\n' "151TO300" "$upgrade_calls"
printf '  %-24s %14s\n' "I/O floor (io_floor)" "$floor_calls"
printf '  %-24s %14s   (target: at most 1.10)\n' "wall time, median ratio" "$wall_ratio"

if awk -v a="$upgrade_instructions" -v f="$floor_instructions" -v b="$cp_instructions" \
    -v c="$upgrade_rss" -v d="$cp_rss" -v w="$wall_ratio" \
    'BEGIN { exit !(a <= 2 * f && a <= 0.2 * b && c <= 0.5 * d && w <= 1.10) }'; then
    echo
    echo "All targets met."
else
    echo
    echo "A target is missed." >&2
    exit 1
fi
