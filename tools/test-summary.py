#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
"""One summary of the test runs that tools/dev.sh made.

    test-summary.py STAGE=JUNIT_FILE...

Each JUNIT_FILE is ctest's JUnit report (--output-junit) of one stage
(release, asan, packages); a stage whose file is missing did not get to its
tests. Prints how many tests passed, failed and were skipped in each stage,
the skips grouped by reason (GoogleTest's GTEST_SKIP message, or a
script's "SKIPPED:" line), the cases that GoogleTest skipped inside a test
that ran as a whole (the batched DOSBox and Wine tables), the failures,
and last, alone on a line: "N passed, N failed, N skipped".
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from collections import defaultdict

# GoogleTest: "file:line: Skipped", the message, then "[  SKIPPED ] name (N ms)".
GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(.*?)\n?\[  SKIPPED \] (\S+) \(\d+ ms\)$",
                        re.MULTILINE | re.DOTALL)
SCRIPT_SKIP = re.compile(r"^SKIPPED:\s*(.*)$", re.MULTILINE)
MOST_NAMES = 6


def reason_of(output):
    """The reason a skipped test gives in its output."""
    found = GTEST_SKIP.search(output)
    if found:
        return " ".join(found.group(1).split()) or "(no reason given)"
    found = SCRIPT_SKIP.search(output)
    if found:
        return found.group(1).strip()
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else "(no reason in its output)"


def short_name(name):
    # gtest_discover_tests appends "  # GetParam() = ..." to parameterized tests.
    return name.split("  # ", 1)[0]


def show_group(title, groups):
    """Each reason with its count, then the tests, each named once with the
    stages it was skipped in when that is not every stage shown."""
    if not groups:
        return
    print(title)
    all_stages = sorted({stage for skipped in groups.values() for stage, _ in skipped})
    for reason, skipped in sorted(groups.items(), key=lambda item: (-len(item[1]), item[0])):
        print(f"  {len(skipped)} x {reason}")
        stages_of = defaultdict(list)
        for stage, name in skipped:
            stages_of[name].append(stage)
        names = [name if sorted(stages) == all_stages else f"{name} ({', '.join(stages)})"
                 for name, stages in stages_of.items()]
        shown = ", ".join(names[:MOST_NAMES])
        more = len(names) - MOST_NAMES
        print(f"      {shown}" + (f" and {more} more" if more > 0 else ""))


def main(arguments):
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    skips = defaultdict(list)
    inner_skips = defaultdict(list)
    failures = []
    stage_lines = []
    for argument in arguments:
        stage, _, path = argument.partition("=")
        try:
            suite = ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError):
            stage_lines.append(f"  {stage}: no test results (it stopped before its tests; see above)")
            failures.append(f"{stage}: did not get to its tests")
            continue
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for case in suite.iter("testcase"):
            name = short_name(case.get("name", "?"))
            output = case.findtext("system-out") or ""
            if case.find("skipped") is not None:
                counts["skipped"] += 1
                skips[reason_of(output)].append((stage, name))
                continue
            if case.get("status") == "run":
                counts["passed"] += 1
            else:
                counts["failed"] += 1
                failures.append(f"{stage}: {name}")
            for found in GTEST_SKIP.finditer(output):
                reason = " ".join(found.group(1).split()) or "(no reason given)"
                inner_skips[reason].append((stage, f"{name}: {found.group(2)}"))
        for key in totals:
            totals[key] += counts[key]
        stage_lines.append(f"  {stage}: {counts['passed']} passed, {counts['failed']} failed, "
                           f"{counts['skipped']} skipped")

    print()
    print("Test summary")
    for line in stage_lines:
        print(line)
    show_group("Skipped tests, by reason (what this machine did not cover):", skips)
    show_group("Cases skipped inside tests that ran (tables run in one go):", inner_skips)
    if failures:
        print("Failed:")
        for failure in failures:
            print(f"  {failure}")
    print(f"{totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped")


if __name__ == "__main__":
    main(sys.argv[1:])
