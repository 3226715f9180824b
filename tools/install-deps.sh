#!/usr/bin/env bash
# Installs the Debian packages the program needs to build, run and test.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libjpeg62-turbo-dev libjpeg-turbo-progs
    libpulse-dev libasound2-dev libmpg123-dev
    libgtest-dev libbenchmark-dev
    fonts-liberation2 xdg-utils
    xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox libxi-dev
    clang libclang-rt-14-dev llvm
    desktop-file-utils appstream lintian
    pulseaudio pulseaudio-utils
    pipewire pipewire-pulse wireplumber
    qt6-translations-l10n qt6-l10n-tools qt6-tools-dev qt6-tools-dev-tools
    at-spi2-core python3-pyatspi dbus-x11
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
