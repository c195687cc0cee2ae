#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The mutation check: applies each single-line change of tools/mutants.txt,
# one at a time, to a scratch copy of the sources (never this tree) and
# runs there what is to catch it, as its row says:
#
#   fuzz   fuzz_run rebuilt in the copy (tools/fuzz_campaign.sh replay) and
#          the corpus tests/fuzz/corpus/run replayed on it; caught when the
#          replay fails;
#   tests  the release build of the copy rebuilt, and the release tests
#          that cover the changed file run on it; caught when one fails.
#
# The tests that cover a file are those whose executable the build makes
# from it: the file is among the executable's inputs in the build graph
# (ninja -t inputs, its order-only ones too, which are the programs that a
# test runs) or among the headers its objects were compiled with (ninja -t
# deps). Tests that a script runs (the packages, Wine's scripts, the
# bounded fuzzing) have no such executable and are left out. Before the
# first mutant, every test that any row will run is run once on the
# unchanged copy; only those that pass there count. A mutant's tests run
# the quick ones first (under 5 s in the unchanged run), then the rest,
# each group 8 at a time and ended at its first failure.
#
# Ends with "mutants: N caught of M" and fails unless all are.
#   tools/mutants.sh [TABLE]
# MUTANTS_ONLY=REGEX runs only the rows whose description matches (grep
# -E); MUTANTS_DIR puts the scratch copy elsewhere (default build/mutants).
set -euo pipefail
cd "$(dirname "$0")/.."
table=${1:-tools/mutants.txt}
scratch=$(realpath -m "${MUTANTS_DIR:-build/mutants}")
started=$(date +%s)

files=() finds=() replacements=() descriptions=() kinds=()
while IFS=$'\t' read -r file find replacement description kind; do
    [[ -z "$file" || "$file" == \#* ]] && continue
    [[ -z "${MUTANTS_ONLY:-}" ]] || grep -qE -- "$MUTANTS_ONLY" <<<"$description" || continue
    kind=${kind:-fuzz}
    [[ "$kind" == fuzz || "$kind" == tests ]] || {
        echo "$table: \"$kind\" is neither fuzz nor tests ($description)" >&2
        exit 2
    }
    files+=("$file") finds+=("$find") replacements+=("$replacement")
    descriptions+=("$description") kinds+=("$kind")
done <"$table"

mkdir -p "$scratch"
rm -rf "$scratch/source"
mkdir -p "$scratch/source"
git ls-files -z | xargs -0 cp --parents -t "$scratch/source"
source=$scratch/source
release=$source/build/release

# The release tests of each file that a "tests" row changes, run once on
# the unchanged copy: $scratch/tests/FILE lists, one a line, the number and
# the unchanged run's seconds of each that passed there.
tested_files=()
for i in "${!files[@]}"; do
    [ "${kinds[$i]}" = tests ] && tested_files+=("${files[$i]}")
done
if [ ${#tested_files[@]} -ne 0 ]; then
    echo "mutants: building the release tree of the copy"
    cmake -S "$source" --preset release >"$scratch/release-configure.log" 2>&1
    cmake --build "$release" -j8 >"$scratch/release-build.log" 2>&1
    rm -rf "$scratch/tests" && mkdir -p "$scratch/tests"
    python3 - "$release" "$source" "$scratch/tests" "${tested_files[@]}" <<'PY'
import json, os, subprocess, sys
build, source, out, *changed = sys.argv[1:]
listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build,
                                    capture_output=True, check=True, text=True).stdout)
def ninja(*arguments):
    return subprocess.run(["ninja", "-C", build, "-t", *arguments], capture_output=True,
                          check=True, text=True).stdout.splitlines()
inputs = {}  # executable: every file it is made from, headers too
tests = {}   # file changed: the numbers of its tests
for number, test in enumerate(listing["tests"], 1):
    command = (test.get("command") or [""])[0]
    if not command.startswith(build + "/"):
        continue
    executable = os.path.relpath(command, build)
    if executable not in inputs:
        made_from = ninja("inputs", executable)
        objects = [path for path in made_from if path.endswith(".o")]
        headers = [line.strip() for line in (ninja("deps", *objects) if objects else [])
                   if line.startswith("    ")]
        inputs[executable] = {os.path.realpath(os.path.join(build, path))
                              for path in made_from + headers}
    for file in changed:
        if os.path.realpath(os.path.join(source, file)) in inputs[executable]:
            tests.setdefault(file, []).append(number)
for file in changed:
    numbers = tests.get(file, [])
    with open(os.path.join(out, file.replace("/", "%")), "w") as listed:
        listed.write("".join(f"{n}\n" for n in numbers))
every = sorted({n for numbers in tests.values() for n in numbers})
with open(os.path.join(out, "all"), "w") as listed:
    listed.write("0,0,0," + ",".join(map(str, every)) + "\n")
PY
    echo "mutants: the unchanged run of $(tr ',' '\n' <"$scratch/tests/all" | tail -n +4 | wc -l) release tests"
    (cd "$release" && env -u CI ctest -I "$scratch/tests/all" -j8 --timeout 300 \
        --output-junit "$scratch/tests/unchanged.xml" >"$scratch/tests/unchanged.log" 2>&1) || true
    python3 - "$release" "$scratch/tests" <<'PY'
import json, os, subprocess, sys
import xml.etree.ElementTree as tree
build, out = sys.argv[1:]
listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build,
                                    capture_output=True, check=True, text=True).stdout)
number = {test["name"]: n for n, test in enumerate(listing["tests"], 1)}
passed = {}
for case in tree.parse(os.path.join(out, "unchanged.xml")).iter("testcase"):
    if case.get("status") == "run" and not any(
            child.tag in ("failure", "error", "skipped") for child in case):
        passed[number[case.get("name")]] = float(case.get("time") or 0)
for name in os.listdir(out):
    if "%" not in name:
        continue
    path = os.path.join(out, name)
    kept = [n for n in map(int, open(path).read().split()) if n in passed]
    with open(path, "w") as listed:
        listed.write("".join(f"{n} {passed[n]:.2f}\n" for n in kept))
PY
fi

# run_group NUMBERS TIMEOUT: the release tests of the copy with these
# numbers (",N,N..."), 8 at a time, each given TIMEOUT seconds unless it
# sets its own; fails at the first test that fails, whose line is then in
# $scratch/tests/failed. ctest waits for the tests under way before it
# stops, and a mutant that makes them hang would hold it up for their
# whole time: so at the first failure every test still under way is ended
# (SIGTERM, as a user's Ctrl-C in the terminal would, which each undoes
# what it mounted or set), and the cleanup of the scratch root runs again.
run_group() {
    local log=$scratch/tests/mutant.log pid status=0
    (cd "$release" && exec setsid env -u CI ctest -I "0,0,0$1" -j8 --timeout "$2" >"$log" 2>&1) &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if grep -qE '\*\*\*(Failed|Timeout|Exception)' "$log"; then
            kill -TERM -- "-$pid" 2>/dev/null || true
            for _ in 1 2 3 4 5 6 7 8 9 10; do
                kill -0 -- "-$pid" 2>/dev/null || break
                sleep 1
            done
            kill -KILL -- "-$pid" 2>/dev/null || true
            (cd "$release" && env -u CI ctest -R '^scratch\.leftovers$' >"$scratch/tests/cleanup.log" 2>&1) || true
            break
        fi
        sleep 1
    done
    wait "$pid" || status=$?
    grep -m1 -E '\*\*\*(Failed|Timeout|Exception)' "$log" |
        sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.*[^ .]) \.+ *\*\*\*([A-Za-z]+).*/\1 (\2)/' \
            >"$scratch/tests/failed" || true
    [ "$status" -eq 0 ] && [ ! -s "$scratch/tests/failed" ]
}

# run_tests FILE: the changed release tree rebuilt, then FILE's tests, the
# quick first; fails when one of them does.
run_tests() {
    local listed=$scratch/tests/${1//\//%} quick slow
    quick=$(awk '$2 < 5 { printf ",%s", $1 }' "$listed")
    slow=$(awk '$2 >= 5 { printf ",%s", $1 }' "$listed")
    ninja -C "$release" >"$scratch/build.log" 2>&1 || return 2
    : >"$scratch/tests/failed"
    if [ -n "$quick" ]; then run_group "$quick" 60 || return 1; fi
    if [ -n "$slow" ]; then run_group "$slow" 600 || return 1; fi
    return 0
}

caught=0
total=${#files[@]}
survivors=()
for i in "${!files[@]}"; do
    n=$((i + 1)) file=${files[$i]} description=${descriptions[$i]}
    cp "$file" "$source/$file"
    if ! python3 - "$source/$file" "${finds[$i]}" "${replacements[$i]}" <<'PY'; then
import sys
path, find, replacement = sys.argv[1:]
lines = open(path).read().split("\n")
hits = [i for i, line in enumerate(lines) if line == find]
if len(hits) != 1:
    sys.exit(f"{len(hits)} lines match: {find!r}")
lines[hits[0]] = replacement
open(path, "w").write("\n".join(lines))
PY
        echo "mutant $n: not applied ($description)" >&2
        survivors+=("$description (not applied)")
        continue
    fi
    if [ "${kinds[$i]}" = fuzz ]; then
        status=0
        FUZZ_REPLAY_ARGS="-artifact_prefix=$scratch/" timeout 600 \
            tools/fuzz_campaign.sh replay "$source" >"$scratch/replay-$n.log" 2>&1 || status=$?
        case $status in
            0) outcome=survived ;;
            3) outcome=unbuilt ;;
            *) outcome=$(grep -m1 -o 'promise broken.*' "$scratch/replay-$n.log" || echo 'a crash') ;;
        esac
    else
        status=0
        [ -s "$scratch/tests/${file//\//%}" ] || status=3
        [ "$status" -ne 0 ] || run_tests "$file" || status=$?
        case $status in
            0) outcome=survived ;;
            2) outcome=unbuilt ;;
            3) outcome=untested ;;
            *) outcome="release test $(cat "$scratch/tests/failed")" ;;
        esac
    fi
    case $outcome in
        survived)
            echo "mutant $n: SURVIVED: $description"
            survivors+=("$description")
            ;;
        unbuilt)
            echo "mutant $n: does not build ($description)" >&2
            survivors+=("$description (does not build)")
            ;;
        untested)
            echo "mutant $n: no release test that passes unchanged covers $file ($description)" >&2
            survivors+=("$description (no test)")
            ;;
        *)
            echo "mutant $n: caught: $description ($outcome)"
            caught=$((caught + 1))
            ;;
    esac
    cp "$file" "$source/$file"
done

echo "mutants: $caught caught of $total ($(($(date +%s) - started)) s)"
[ "$caught" -eq "$total" ]
