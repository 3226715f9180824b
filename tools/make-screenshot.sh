#!/usr/bin/env bash
# Takes packaging/screenshot.png, the picture of the main window that the AppStream metadata
# shows: the program as it starts, the built-in negative picture on the black background.
# Runs the built program on a virtual X server, so it works without a desktop.
# Usage: tools/make-screenshot.sh [build folder, default build]
# Needs xvfb (xvfb-run), xdotool and imagemagick (import).
set -euo pipefail
cd "$(dirname "$0")/.."
project_dir=$PWD
build_dir=$(realpath "${1:-build}")
[ -x "$build_dir/app/kestrovan" ] || { echo "build the program first: $build_dir/app/kestrovan"; exit 1; }

shoot() {
    cd "$build_dir/app"  # the program opens sound.mp3 from here
    PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server QT_QPA_PLATFORM=xcb ./kestrovan >/dev/null 2>&1 &
    program=$!  # global: the exit trap runs after this function has returned
    trap 'kill "$program" 2>/dev/null || true' EXIT
    local window=""
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --name '^Kestrovan 1\.23' 2>/dev/null | head -n 1 ||
            true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the main window did not appear"; exit 1; }
    sleep 1  # the first paint decodes the picture
    import -window "$window" -depth 8 "$project_dir/packaging/screenshot.png"
}

# xvfb-run is a dash script, which drops exported bash functions: the function goes as text.
export build_dir project_dir
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "set -euo pipefail; $(declare -f shoot); shoot"
identify packaging/screenshot.png
