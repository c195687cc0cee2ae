#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Runs the check of the Windows system services in a scratch folder.
#   services_test.sh WINDOWS_BIN SCRATCH
set -euo pipefail
source "$(dirname "$0")/wine.sh"
bin=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
wine_run "$bin/os_services_test.exe"
