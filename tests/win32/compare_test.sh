#!/usr/bin/env bash
# Runs the same scenarios with the Linux build and with the Windows build
# under Wine, each in a folder of its own prepared alike, and compares the
# standard output byte for byte, the exit status and every file left behind.
# Both use the test variant with the clock set, so that a scrambled new
# record is the same on both; the shipped programs, on the real clock, are
# compared on a plain upgrade.
#   compare_test.sh LINUX_BIN WINDOWS_BIN SAMPLE SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
linux_bin=$1 windows_bin=$2 sample=$3 scratch=$4
export VANTOREL_TEST_TIME=13:57:09.42

poke() {  # poke FILE OFFSET BYTES: overwrites bytes in place
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Each scenario fills the current folder.
scenario_complete() { cp "$sample"/*.CFG .; }
scenario_plain() { cp "$sample"/*.CFG .; poke VANTOREL.CFG 4 '\x00'; }
scenario_scrambled_flag_80() { cp "$sample"/*.CFG .; poke VANTOREL.CFG 4 '\x80'; }
scenario_fingerprint_mismatch() { cp "$sample"/*.CFG .; poke VANTOREL.CFG 11 'QXj'; }
scenario_no_config() { cp "$sample/UPGRADE.CFG" .; }
scenario_config_one_byte_short() { cp "$sample"/*.CFG .; truncate -s 16776 VANTOREL.CFG; }
scenario_config_empty() { cp "$sample"/*.CFG .; truncate -s 0 VANTOREL.CFG; }
scenario_config_is_folder() { cp "$sample/UPGRADE.CFG" .; mkdir VANTOREL.CFG; }
scenario_no_template() { cp "$sample/VANTOREL.CFG" .; }
scenario_template_short() { cp "$sample"/*.CFG .; truncate -s 100 UPGRADE.CFG; }
scenario_template_long() { cp "$sample"/*.CFG .; printf 'extra bytes' >>UPGRADE.CFG; }
scenario_old_exists() { cp "$sample"/*.CFG .; printf 'previous' >VANTOREL.OLD; }
scenario_old_is_folder() { cp "$sample"/*.CFG .; mkdir VANTOREL.OLD; }
scenario_stale_new_file() { cp "$sample"/*.CFG .; printf 'left over' >VANTOREL.NEW; }
scenario_second_run() { cp "$sample"/*.CFG .; "$linux_bin/151TO300" >/dev/null; }

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# compare NAME LINUX_PROGRAM WINDOWS_PROGRAM
compare() {
    local name=$1 dir="$scratch/$1" status
    rm -rf "$dir"
    mkdir -p "$dir/linux" "$dir/windows"
    (cd "$dir/linux" && "scenario_$name")
    cp -a "$dir/linux/." "$dir/windows/"
    status=0
    (cd "$dir/linux" && timeout 60 "$2" >../linux.out </dev/null) || status=$?
    echo "$status" >"$dir/linux.status"
    status=0
    (cd "$dir/windows" && wine_run "$3" >../windows.out </dev/null) || status=$?
    echo "$status" >"$dir/windows.status"

    cmp -s "$dir/linux.out" "$dir/windows.out" || fail "$name: output differs"
    cmp -s "$dir/linux.status" "$dir/windows.status" ||
        fail "$name: exit status $(cat "$dir/linux.status") on Linux, $(cat "$dir/windows.status") on Windows"
    diff -r "$dir/linux" "$dir/windows" >/dev/null || fail "$name: files differ"
    printf '%-28s exit %s, %s bytes of output\n' "$name" "$(cat "$dir/linux.status")" \
        "$(wc -c <"$dir/linux.out")"
}

for name in $(declare -F | sed -n 's/^declare -f scenario_//p'); do
    compare "$name" "$linux_bin/151TO300-fixedclock" "$windows_bin/151TO300-fixedclock.exe"
done
compare plain "$linux_bin/151TO300" "$windows_bin/151TO300.EXE"

echo "$failures failed checks"
exit "$failures"
