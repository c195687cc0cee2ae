#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The Windows program waits for a key before it ends only when its console
# was made for it alone, as for a double-click: under Wine, a program started
# straight from a terminal gets a console of its own. Started by cmd.exe, or
# with standard input or output redirected, it ends at once.
#   pause_test.py WINDOWS_BIN SCRATCH VERSION
# Wine is taken from the environment (VANTOREL_WINE, WINEPREFIX), as for the
# other Windows tests.
import os
import pty
import select
import shlex
import shutil
import sys
import time

PAUSE_LINE = b"Press any key to close this window."
VERSION_LINES = [b"151TO300 ", b"Copyright (c) 2026 the 151TO300 authors",
                 b"MIT License: you are free to change and redistribute it. There is NO WARRANTY."]
LIMIT = 90


def read_until(fd, pid, wanted, seconds):
    """Reads the terminal until `wanted` shows (or the program ends, or the
    time is up). Returns the output, and the exit status once it ended."""
    output = b""
    deadline = time.time() + seconds
    while time.time() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            output += data
        if ended:
            # What is still buffered in the terminal.
            while select.select([fd], [], [], 0.2)[0]:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    break
                if not data:
                    break
                output += data
            return output, os.waitstatus_to_exitcode(status)
        if wanted is not None and wanted in output:
            return output, None
    return output, None


def start(command, directory):
    """Runs the shell command on a terminal of its own."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execv("/bin/sh", ["sh", "-c", command])
    return pid, fd


def stop(pid):
    try:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    except OSError:
        pass


def main():
    bin_dir, scratch, version = sys.argv[1], sys.argv[2], sys.argv[3]
    VERSION_LINES[0] += version.encode()
    wine = os.environ["VANTOREL_WINE"]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    program = shlex.quote(os.path.join(bin_dir, "151TO300.EXE"))
    wine = shlex.quote(wine)
    problems = []

    # Alone on its console: its lines, then the pause line, then it waits.
    try:
        pid, fd = start(f"exec {wine} {program} --version", scratch)
    except OSError as error:
        if os.environ.get("CI") == "true":
            print(f"FAILED: no terminal can be opened for Wine: {error}")
            return 1
        print(f"SKIPPED: no terminal can be opened for Wine: {error}")
        return 0
    output, status = read_until(fd, pid, PAUSE_LINE, LIMIT)
    if status is not None or PAUSE_LINE not in output:
        stop(pid)
        problems.append(f"alone on its console: no pause line (status {status}): {output!r}")
    else:
        for line in VERSION_LINES:
            if line not in output.split(PAUSE_LINE)[0]:
                problems.append(f"alone on its console: {line!r} not before the pause line")
        more, status = read_until(fd, pid, None, 2)
        if status is not None:
            problems.append(f"alone on its console: ended with {status} without a key")
        else:
            os.write(fd, b"x")
            more, status = read_until(fd, pid, None, LIMIT)
            if status != 0:
                stop(pid)
                problems.append(f"alone on its console: after a key, status {status}, not 0")

    # Started by a shell, or redirected: it ends by itself, with no pause line.
    output_file = os.path.join(scratch, "output")
    for how, command in [
        ("started by cmd.exe", f"exec {wine} cmd /c {program} --version"),
        ("output redirected to a file", f"exec {wine} {program} --version >{output_file}"),
        ("input redirected from /dev/null", f"exec {wine} {program} --version </dev/null"),
    ]:
        # cmd.exe under a loaded machine now and then fails to start any
        # program at all ("ShellExecuteEx failed"): Wine's failure, not the
        # program's, and tried again.
        for attempt in range(3):
            pid, fd = start(command, scratch)
            output, status = read_until(fd, pid, None, LIMIT)
            if status is None or b"ShellExecuteEx failed" not in output:
                break
            time.sleep(1)
        if status is None:
            stop(pid)
            problems.append(f"{how}: still running after {LIMIT} s: {output!r}")
            continue
        if os.path.exists(output_file):
            with open(output_file, "rb") as f:
                output += f.read()
            os.remove(output_file)
        if status != 0 or PAUSE_LINE in output or VERSION_LINES[0] not in output:
            problems.append(f"{how}: status {status}, output {output!r}")

    for problem in problems:
        print(f"FAILED: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
