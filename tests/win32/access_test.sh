#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# A read-only VANTOREL.CFG stays read-only: after a complete upgrade under
# Wine the new VANTOREL.CFG has the read-only attribute of the old one, and
# VANTOREL.OLD keeps it. Wine keeps the attribute as the file's Unix write
# permission (none for read-only), which is what is checked here.
#   access_test.sh WINDOWS_BIN SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
bin=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/run"
cd "$scratch/run"

# A plain 1.51 record with the fingerprint "QXJ" at byte 10, and a template
# of blanks; marked read-only the Windows way.
head -c 16777 /dev/zero >VANTOREL.CFG
printf '\x03QXJ' | dd of=VANTOREL.CFG bs=1 seek=10 conv=notrunc status=none
head -c 21482 /dev/zero | tr '\0' ' ' >UPGRADE.CFG
cp VANTOREL.CFG ../old-bytes
wine_run attrib +r VANTOREL.CFG </dev/null >/dev/null

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
read_only() {
    [ $((8#$(stat -c %a "$1") & 8#222)) -eq 0 ]
}

read_only VANTOREL.CFG || fail "attrib +r did not mark VANTOREL.CFG read-only (mode $(stat -c %a VANTOREL.CFG))"
status=0
wine_run "$bin/151TO300.EXE" >../output </dev/null || status=$?
hint=$'When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n\r\n'
[ "$status" -eq 0 ] || fail "exit status $status, want 0"
cmp -s <(tail -c ${#hint} ../output) <(printf '%s' "$hint") || { fail "no closing hint:"; od -c ../output | tail -8; }
[ "$(stat -c %s VANTOREL.CFG)" -eq 21482 ] || fail "VANTOREL.CFG is not the new record"
cmp -s VANTOREL.OLD ../old-bytes || fail "VANTOREL.OLD is not the old file"
read_only VANTOREL.CFG || fail "the new VANTOREL.CFG is not read-only (mode $(stat -c %a VANTOREL.CFG))"
read_only VANTOREL.OLD || fail "VANTOREL.OLD is not read-only (mode $(stat -c %a VANTOREL.OLD))"
[ "$(ls | tr '\n' ' ')" = "UPGRADE.CFG VANTOREL.CFG VANTOREL.OLD " ] || fail "files left: $(ls)"
echo "$failures failed checks"
exit "$failures"
