#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The mutation check of the fuzz oracle: applies each single-line change of
# tools/mutants.txt, one at a time, to a scratch copy of the sources,
# rebuilds fuzz_run there (its own build directory) and replays the fuzz
# corpus (tests/fuzz/corpus/run) on it. A change is caught when the replay
# fails. Ends with "mutants: N caught of M" and fails unless all are.
#   tools/mutants.sh [TABLE]
set -euo pipefail
cd "$(dirname "$0")/.."
table=${1:-tools/mutants.txt}
scratch=${MUTANTS_DIR:-build/mutants}
started=$(date +%s)

mkdir -p "$scratch"
rm -rf "$scratch/source"
mkdir -p "$scratch/source"
git ls-files -z | xargs -0 cp --parents -t "$scratch/source"
source=$scratch/source
build=$source/build/fuzz
cmake --preset fuzz -S "$source" >/dev/null 2>&1 || (cd "$source" && cmake --preset fuzz >/dev/null)
corpus=$PWD/tests/fuzz/corpus/run

caught=0
total=0
survivors=()
while IFS=$'\t' read -r file find replacement description; do
    [[ -z "$file" || "$file" == \#* ]] && continue
    total=$((total + 1))
    cp "$file" "$source/$file"
    if ! python3 - "$source/$file" "$find" "$replacement" <<'PY'; then
import sys
path, find, replacement = sys.argv[1:]
lines = open(path).read().split("\n")
hits = [i for i, line in enumerate(lines) if line == find]
if len(hits) != 1:
    sys.exit(f"{len(hits)} lines match: {find!r}")
lines[hits[0]] = replacement
open(path, "w").write("\n".join(lines))
PY
        echo "mutant $total: not applied ($description)" >&2
        survivors+=("$description (not applied)")
        continue
    fi
    if ! cmake --build "$build" --target fuzz_run >"$scratch/build.log" 2>&1; then
        echo "mutant $total: does not build ($description)" >&2
        survivors+=("$description (does not build)")
    elif timeout 600 "$build/tests/fuzz/fuzz_run" -runs=0 -artifact_prefix="$scratch/" "$corpus" >"$scratch/replay-$total.log" 2>&1; then
        echo "mutant $total: SURVIVED: $description"
        survivors+=("$description")
    else
        echo "mutant $total: caught: $description ($(grep -m1 -o 'promise broken.*' "$scratch/replay-$total.log" || echo 'a crash'))"
        caught=$((caught + 1))
    fi
    cp "$file" "$source/$file"
done <"$table"
cmake --build "$build" --target fuzz_run >/dev/null 2>&1 || true

echo "mutants: $caught caught of $total ($(($(date +%s) - started)) s)"
[ "$caught" -eq "$total" ]
