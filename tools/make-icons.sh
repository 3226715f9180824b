#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/example.kestrovan.Kestrovan.svg, into the PNG sizes
# desktops look up in the hicolor theme: packaging/icons/hicolor/<N>x<N>/apps/<id>.png.
# The PNGs are kept in the project, so building and packaging never need the renderer.
# Needs rsvg-convert (Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

readonly app_id=example.kestrovan.Kestrovan
readonly source=packaging/icons/$app_id.svg
readonly sizes=(16 24 32 48 64 128 256)

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)"; exit 1; }

for size in "${sizes[@]}"; do
    folder=packaging/icons/hicolor/${size}x${size}/apps
    mkdir -p "$folder"
    rsvg-convert --width "$size" --height "$size" --format png --output "$folder/$app_id.png" "$source"
done
ls -l packaging/icons/hicolor/*/apps/
