#!/usr/bin/env bash
# Installs the Debian packages the program needs to build, run and test (tools/debian-packages.txt).
# Quiet and quick when everything is already there. As root it runs apt-get itself, otherwise
# through sudo; a user with neither is told what to run. When apt cannot reach its sources, it
# stops here with apt's own message instead of letting the build fail later for want of a package.
#
#   tools/install-deps.sh           install what is missing
#   tools/install-deps.sh --list    print the list, one package a line
set -euo pipefail

list_file="$(dirname "$0")/debian-packages.txt"
mapfile -t packages < <(sed -e 's/#.*//' "$list_file" | tr -s ' \t' '\n' | sed '/^$/d')

if [ "${1:-}" = --list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages; as root, run: apt-get update && apt-get install ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
apt_get() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}
# --error-on=any: a source that cannot be reached is an error, not a warning that leaves the old
# (on a fresh system: empty) package lists in place.
if ! apt_get update -qq --error-on=any; then
    echo "apt-get update failed (above): the packages were not installed" >&2
    exit 1
fi
if ! apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "apt-get install failed (above): the packages were not installed" >&2
    exit 1
fi
