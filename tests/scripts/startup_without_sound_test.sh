#!/usr/bin/env bash
# Starting in a folder whose "sound.mp3" is missing, empty or no sound shows only the fatal
# "Application Error" box (no main window), writes the same text to standard error, and exits
# with code 1 once the box is closed. The file is checked without the machine's sound output, so
# no SDL_AUDIODRIVER is set: the outcome must not depend on the machine's sound at all.
set -euo pipefail
build_dir=$(cd "$1" && pwd)

# One case: the name of the case, then what goes into sound.mp3 ("-" for no file at all).
run_case() {
    local name=$1 content=$2
    folder=$(mktemp -d)
    cd "$folder"
    [ "$content" = "-" ] || printf '%s' "$content" >sound.mp3
    env -u SDL_AUDIODRIVER QT_QPA_PLATFORM=xcb "$build_dir/app/kestrovan" 2>"$folder/err.log" &
    local program=$!

    local box=""
    for _ in $(seq 1 100); do
        box=$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n 1 || true)
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || { echo "$name: no fatal error box"; cat "$folder/err.log"; kill "$program"; exit 1; }
    if xdotool search --name 'Kestrovan 1.23' >/dev/null 2>&1; then
        echo "$name: the main window exists although start-up failed"
        kill "$program"
        exit 1
    fi
    xdotool windowfocus --sync "$box" key Return
    local code=0
    wait "$program" || code=$?
    [ "$code" = 1 ] || { echo "$name: exit code $code, expected 1"; exit 1; }
    grep -q "Application Error: Exception EMCIDeviceError in module kestrovan." "$folder/err.log" ||
        { echo "$name: standard error lacks the failure:"; cat "$folder/err.log"; exit 1; }
    if [ "$content" = "-" ]; then
        grep -q "sound.mp3" "$folder/err.log" || { echo "$name: the message does not name the file"; exit 1; }
    fi
    [ -z "$(ls -A "$folder" | grep -v -e '^err.log$' -e '^sound.mp3$')" ] ||
        { echo "$name: files were written"; exit 1; }
    cd /
    rm -rf "$folder"
    echo "start-up with $name sound.mp3 fails as it should"
}

run_on_display() {
    folder=""
    trap 'rm -rf "${folder:-}"' EXIT
    run_case "no" "-"
    run_case "an empty" ""
    run_case "a text file as" "this is not a sound, only a few words of text"
}

if [[ "${3:-}" == "--on-display" ]]; then
    run_on_display
else
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build_dir" "${2:-}" --on-display
fi
