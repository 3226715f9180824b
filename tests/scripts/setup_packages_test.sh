#!/usr/bin/env bash
# The set-up's package list brings everything the build found, the built programs load and the
# test scripts run (tests/scripts/lib/setup_packages.py says how), so that `make test` on a fresh
# Debian 12 has it all and no package installed by hand hides a gap.
set -euo pipefail
build_dir=$1
source_dir=$2
command -v python3 >/dev/null || { echo "python3 is missing (tools/debian-packages.txt pulls it in)"; exit 1; }
exec python3 "$source_dir/tests/scripts/lib/setup_packages.py" "$build_dir" "$source_dir"
