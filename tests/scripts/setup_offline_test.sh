#!/usr/bin/env bash
# When apt cannot reach its package sources, the set-up stops at once with apt's own message and
# a non-zero status, so `make` never goes on to configure a build that lacks its packages.
# The set-up runs here as it is, in a network namespace with no network, with a list that names
# one package no system has.
set -uo pipefail
source_dir=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for a network namespace and apt"; exit 77; }
unshare -n true 2>/dev/null || { echo "SKIP: no network namespace can be made here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tools"
cp "$source_dir/tools/install-deps.sh" "$work/tools/"
echo "kestrovan-setup-test-no-such-package" >"$work/tools/debian-packages.txt"

status=0
unshare -n bash "$work/tools/install-deps.sh" >"$work/out.log" 2>&1 || status=$?
cat "$work/out.log"
fail() {
    echo "FAIL: $*"
    exit 1
}
[ $status -ne 0 ] || fail "the set-up ended with 0 without its sources"
grep -q '^E: ' "$work/out.log" || fail "apt's own error is not shown"
grep -q 'apt-get update failed' "$work/out.log" || fail "the set-up did not stop at the update"
echo "PASS: the set-up stopped with $status and apt's message"
