#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Another process holds VANTOREL.CFG or UPGRADE.CFG open for writing: the
# Windows program's open of that file fails as a sharing violation, the run
# stops with the message of that step (exit status 0) and no file changes.
#   sharing_test.sh WINDOWS_BIN SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
bin=$1 scratch=$2

# The inputs: a plain 1.51 record with the fingerprint "QXJ" at byte 10,
# and a template of blanks.
inputs="$scratch/inputs"
rm -rf "$inputs"
mkdir -p "$inputs"
head -c 16777 /dev/zero >"$inputs/VANTOREL.CFG"
printf '\x03QXJ' | dd of="$inputs/VANTOREL.CFG" bs=1 seek=10 conv=notrunc status=none
head -c 21482 /dev/zero | tr '\0' ' ' >"$inputs/UPGRADE.CFG"

banner=$'\n\nVantorel configfile updater from version 1.51 -> 3.00\n\r\n'
declare -A expected=(
    [VANTOREL.CFG]="${banner}VANTOREL.CFG could not be found"$'\r\n'
    [UPGRADE.CFG]="${banner}Reading old CFG"$'\r\n'"Reading defaults"$'\r\n'"Run VANTOREL /UPG first"$'\r\n'
)

failures=0
for held in VANTOREL.CFG UPGRADE.CFG; do
    dir="$scratch/$held"
    rm -rf "$dir"
    mkdir -p "$dir/run"
    cp "$inputs/VANTOREL.CFG" "$inputs/UPGRADE.CFG" "$dir/run/"
    cd "$dir/run"
    wine_run "$bin/hold_file.exe" hold "$held" ../HELD ../RELEASE &
    holder=$!
    for _ in $(seq 300); do [ -e ../HELD ] && break; sleep 0.1; done
    if [ ! -e ../HELD ]; then
        echo "FAILED: the helper never held $held"
        failures=$((failures + 1))
        kill "$holder" 2>/dev/null || true
        continue
    fi
    status=0
    wine_run "$bin/151TO300.EXE" >../output </dev/null || status=$?
    touch ../RELEASE
    wait "$holder" || { echo "FAILED: the helper holding $held ended with $?"; failures=$((failures + 1)); }
    cd "$dir"

    if ! cmp -s output <(printf '%s' "${expected[$held]}"); then
        echo "FAILED: output while $held was held:"
        od -c output | head -20
        failures=$((failures + 1))
    fi
    if [ "$status" -ne 0 ]; then
        echo "FAILED: exit status $status while $held was held, want 0"
        failures=$((failures + 1))
    fi
    if ! diff -r "$inputs" run >/dev/null || [ "$(ls run | tr '\n' ' ')" != "UPGRADE.CFG VANTOREL.CFG " ]; then
        echo "FAILED: files changed while $held was held:"
        ls -l run
        failures=$((failures + 1))
    fi
done
echo "$failures failed checks"
exit "$failures"
