#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Another process holds one of the files open while the Windows program
# runs, over an earlier VANTOREL.OLD, and the run stops before any change,
# every file as it was:
# - VANTOREL.CFG or UPGRADE.CFG open for writing: the program's open of that
#   file fails as a sharing violation, and the run stops with the message of
#   that step (exit status 0);
# - VANTOREL.CFG open for reading without sharing delete, as a virus
#   scanner, a backup tool or DOSBox holds a file: it could not be replaced
#   while held, and the commit, which replaces the earlier VANTOREL.OLD
#   first, would have cost that backup. The run says "Error renaming old
#   config" and exits with the sharing violation's number, 32.
#   sharing_test.sh WINDOWS_BIN SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
bin=$1 scratch=$2

# The inputs: a plain 1.51 record with the fingerprint "QXJ" at byte 10, a
# template of blanks and the backup of an earlier upgrade.
inputs="$scratch/inputs"
rm -rf "$inputs"
mkdir -p "$inputs"
head -c 16777 /dev/zero >"$inputs/VANTOREL.CFG"
printf '\x03QXJ' | dd of="$inputs/VANTOREL.CFG" bs=1 seek=10 conv=notrunc status=none
head -c 21482 /dev/zero | tr '\0' ' ' >"$inputs/UPGRADE.CFG"
printf 'the backup of an earlier upgrade' >"$inputs/VANTOREL.OLD"

banner=$'\n\nVantorel configfile updater from version 1.51 -> 3.00\n\r\n'
up_to_renaming="${banner}Reading old CFG"$'\r\n'"Reading defaults"$'\r\n'"Converting"$'\r\n'
up_to_renaming+="Renaming VANTOREL.CFG -=> VANTOREL.OLD"$'\r\n'
# Each case: the file held, how hold_file holds it, the output and the exit
# status wanted.
cases=(
    "VANTOREL.CFG hold 0"
    "UPGRADE.CFG hold 0"
    "VANTOREL.CFG hold-read 32"
)
declare -A expected=(
    [VANTOREL.CFG hold]="${banner}VANTOREL.CFG could not be found"$'\r\n'
    [UPGRADE.CFG hold]="${banner}Reading old CFG"$'\r\n'"Reading defaults"$'\r\n'"Run VANTOREL /UPG first"$'\r\n'
    [VANTOREL.CFG hold-read]="${up_to_renaming}Error renaming old config"$'\r\n'
)

failures=0
for entry in "${cases[@]}"; do
    read -r held mode want_status <<<"$entry"
    name="$held $mode"
    dir="$scratch/$held.$mode"
    rm -rf "$dir"
    mkdir -p "$dir/run"
    cp "$inputs"/* "$dir/run/"
    cd "$dir/run"
    wine_run "$bin/hold_file.exe" "$mode" "$held" ../HELD ../RELEASE &
    holder=$!
    for _ in $(seq 300); do [ -e ../HELD ] && break; sleep 0.1; done
    if [ ! -e ../HELD ]; then
        echo "FAILED: the helper never held $held ($mode)"
        failures=$((failures + 1))
        kill "$holder" 2>/dev/null || true
        continue
    fi
    status=0
    wine_run "$bin/151TO300.EXE" >../output </dev/null || status=$?
    touch ../RELEASE
    wait "$holder" || { echo "FAILED: the helper holding $held ($mode) ended with $?"; failures=$((failures + 1)); }
    cd "$dir"

    if ! cmp -s output <(printf '%s' "${expected[$name]}"); then
        echo "FAILED: output while $held was held ($mode):"
        od -c output | head -20
        failures=$((failures + 1))
    fi
    if [ "$status" -ne "$want_status" ]; then
        echo "FAILED: exit status $status while $held was held ($mode), want $want_status"
        failures=$((failures + 1))
    fi
    if ! diff -r "$inputs" run >/dev/null || [ "$(ls run | tr '\n' ' ')" != "UPGRADE.CFG VANTOREL.CFG VANTOREL.OLD " ]; then
        echo "FAILED: files changed while $held was held ($mode):"
        ls -l run
        failures=$((failures + 1))
    fi
done
echo "$failures failed checks"
exit "$failures"
