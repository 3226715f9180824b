#!/usr/bin/env bash
# Starting in a folder whose "sound.mp3" is missing, empty or no sound shows only the fatal
# "Application Error" box (no main window), writes the same text to standard error, and exits
# with code 1 once the box is closed. The file is checked without the machine's sound output, so
# no SDL_AUDIODRIVER is set: the outcome must not depend on the machine's sound at all.
# The program runs as a copy outside the build tree, so that its own data folder has no sound
# either (the build tree's has one).
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

find_error_box() {
    box=$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n 1)
    [ -n "$box" ]
}

# One case: what it is called, what goes into sound.mp3 ("-" for no file at all), and a folder
# name for it.
run_case() {
    local name=$1 content=$2 folder="$work/$3"
    mkdir "$folder"
    cd "$folder"
    [ "$content" = "-" ] || printf '%s' "$content" >sound.mp3
    env -u SDL_AUDIODRIVER QT_QPA_PLATFORM=xcb "$work/bin/kestrovan" 2>"$work/err.log" &
    program=$!

    box=""
    wait_until 10 find_error_box || { echo "$name: no fatal error box"; cat "$work/err.log"; exit 1; }
    if xdotool search --name 'Kestrovan 1.23' >/dev/null 2>&1; then
        echo "$name: the main window exists although start-up failed"
        exit 1
    fi
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    xdotool key Return
    local code=0
    wait "$program" || code=$?
    program=""
    [ "$code" = 1 ] || { echo "$name: exit code $code, expected 1"; exit 1; }
    grep -q "Application Error: Exception EMCIDeviceError in module kestrovan." "$work/err.log" ||
        { echo "$name: standard error lacks the failure:"; cat "$work/err.log"; exit 1; }
    if [ "$content" = "-" ]; then
        grep -q "sound.mp3" "$work/err.log" || { echo "$name: the message does not name the file"; exit 1; }
    fi
    [ -z "$(ls -A "$folder" | grep -v '^sound.mp3$')" ] || { echo "$name: files were written"; exit 1; }
    echo "start-up with $name sound.mp3 fails as it should ($mode)"
}

run_on_display() {
    mode=$1
    mkdir "$work/bin"
    cp "$build_dir/app/kestrovan" "$work/bin/kestrovan"
    run_case "no" "-" missing
    run_case "an empty" "" empty
    run_case "a text file as" "this is not a sound, only a few words of text" text
}

x11_main "$@"
