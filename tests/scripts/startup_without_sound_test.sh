#!/usr/bin/env bash
# Starting in a folder without "sound.mp3" shows only the fatal "Application Error" box (no main
# window), writes the same text to standard error, and exits with code 1 once the box is closed.
set -euo pipefail
build_dir=$(cd "$1" && pwd)

run_on_display() {
    empty=""
    empty=$(mktemp -d)
    trap 'rm -rf "${empty:-}"' EXIT
    cd "$empty"
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb "$build_dir/app/kestrovan" 2>"$empty/err.log" &
    local program=$!

    local box=""
    for _ in $(seq 1 100); do
        box=$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n 1 || true)
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || { echo "no fatal error box"; cat "$empty/err.log"; kill "$program"; exit 1; }
    if xdotool search --name 'Kestrovan 1.23' >/dev/null 2>&1; then
        echo "the main window exists although start-up failed"
        kill "$program"
        exit 1
    fi
    xdotool windowfocus --sync "$box" key Return
    local code=0
    wait "$program" || code=$?
    [ "$code" = 1 ] || { echo "exit code $code, expected 1"; exit 1; }
    grep -q "Application Error: Exception EMCIDeviceError in module kestrovan." "$empty/err.log" ||
        { echo "standard error lacks the failure:"; cat "$empty/err.log"; exit 1; }
    grep -q "sound.mp3" "$empty/err.log" || { echo "the message does not name the file"; exit 1; }
    [ -z "$(ls -A "$empty" | grep -v '^err.log$')" ] || { echo "files were written"; exit 1; }
    echo "start-up without sound.mp3 fails as it should"
}

if [[ "${3:-}" == "--on-display" ]]; then
    run_on_display
else
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build_dir" "${2:-}" --on-display
fi
