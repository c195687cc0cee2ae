#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Ctrl-C reaches the Windows program as a console control event (Wine turns
# SIGINT into one): the handler records the request and the process goes on.
#   interrupt_test.sh WINDOWS_BIN SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
bin=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

"$VANTOREL_WINE" "$bin/os_services_test.exe" interrupt >output </dev/null &
program=$!
for _ in $(seq 300); do grep -q ready output && break; sleep 0.1; done
if ! grep -q ready output; then
    kill -KILL "$program" 2>/dev/null || true
    echo "FAILED: the program never got ready"
    exit 1
fi
kill -INT "$program"
status=0
wait "$program" || status=$?
cat output
if [ "$status" -ne 0 ] || ! grep -q "interrupt recorded" output; then
    echo "FAILED: want the request recorded and the process carried on (exit status 0); got status $status"
    exit 1
fi
