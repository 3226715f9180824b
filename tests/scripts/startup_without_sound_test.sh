#!/usr/bin/env bash
# Starting in a folder whose "sound.mp3" is missing or no sound (empty, text, random bytes, an ID3
# tag alone, cut short, a folder, a FIFO) shows only the fatal "Application Error" box (no main
# window), writes the same text to standard error, and exits with code 1 once the box is closed.
# It never hangs (a FIFO with no writer would block a reader that opened it). The file is checked
# before any sound output is looked for: the outcome must not depend on the machine's sound.
# The program runs as a copy outside the build tree, so that its own data folder has no sound
# either (the build tree's has one).
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"
source_dir=$2

find_error_box() {
    box=$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n 1)
    [ -n "$box" ]
}

# What goes in each folder's place of sound.mp3, one function a case.
no_file() { :; }
empty_file() { : >sound.mp3; }
text_file() { printf 'this is not a sound, only a few words of text' >sound.mp3; }
random_bytes() { head -c 65536 /dev/urandom >sound.mp3; }
# An ID3v2.3 tag with one title frame and nothing after it.
id3_tag_alone() {
    printf 'ID3\x03\x00\x00\x00\x00\x00\x11TIT2\x00\x00\x00\x07\x00\x00\x00surf!!' >sound.mp3
}
# The surf cut after its first 200 bytes: not one whole MPEG frame.
cut_short() { head -c 200 "$source_dir/assets/sound.mp3" >sound.mp3; }
a_folder() { mkdir sound.mp3; }
a_fifo() { mkfifo sound.mp3; }

# One case: what it is called, the function that makes it, and a folder name for it.
run_case() {
    local name=$1 make=$2 folder="$work/$3"
    mkdir "$folder"
    cd "$folder"
    "$make"
    QT_QPA_PLATFORM=xcb "$work/bin/kestrovan" 2>"$work/err.log" &
    program=$!

    box=""
    wait_until 30 find_error_box || { echo "$name: no fatal error box"; cat "$work/err.log"; exit 1; }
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
    grep -q "sound.mp3" "$work/err.log" || { echo "$name: the message does not name the file"; exit 1; }
    [ -z "$(ls -A "$folder" | grep -v '^sound.mp3$')" ] || { echo "$name: files were written"; exit 1; }
    echo "start-up with $name fails as it should ($mode)"
}

run_on_display() {
    mode=$1
    mkdir "$work/bin"
    cp "$build_dir/app/kestrovan" "$work/bin/kestrovan"
    run_case "no sound.mp3" no_file missing
    run_case "an empty sound.mp3" empty_file empty
    run_case "a text file as sound.mp3" text_file text
    run_case "random bytes as sound.mp3" random_bytes random
    run_case "an ID3 tag alone as sound.mp3" id3_tag_alone id3
    run_case "the surf cut short as sound.mp3" cut_short cut
    run_case "a folder named sound.mp3" a_folder folder
    run_case "a FIFO named sound.mp3" a_fifo fifo
}

x11_main "$@"
