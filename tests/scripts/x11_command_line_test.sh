#!/usr/bin/env bash
# A picture named on the command line, as a file manager's "Open With" starts the program: it
# shows in place of the built-in picture, whether named relative to the working directory or as
# a file:// URL; one that cannot be read leaves the built-in picture, and an error box comes up
# over the window. Bare and under openbox, with a HOME of its own (no photo kept for the start).
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

error_box=""
find_error_box() {
    error_box=$(xdotool search --onlyvisible --name '^Kestrovan$' 2>/dev/null | head -n 1)
    [ -n "$error_box" ]
}

stop_program() {
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

# The photo is 80 x 60 at (24, 24), where the built-in picture is 276 x 226.
expect_red_photo() {
    expect_pixel 60 50 = '#FF0000'
    expect_pixel 110 50 = '#000000'
}

run_on_display() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    mkdir -p "$HOME" "$work/photos"
    local photo="$work/photos/red photo.bmp"
    convert -size 80x60 xc:'#FF0000' "BMP3:$photo"

    program_args=("$(realpath --relative-to="$build_dir/app" "$photo")")
    start_program
    expect_red_photo
    find_error_box && fail "an error box for a good file"
    stop_program
    echo "$1: a file named relative to the working directory shows"

    program_args=("file://${photo// /%20}")
    start_program
    expect_red_photo
    stop_program
    echo "$1: a file:// URL shows"

    program_args=("$work/photos/gone.bmp")
    cd "$build_dir/app"
    QT_QPA_PLATFORM=xcb PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server ./kestrovan "${program_args[@]}" >"$work/out.log" 2>&1 &
    program=$!
    wait_until 30 find_error_box || fail "no error box for a missing file"
    window=$(xdotool search --onlyvisible --name 'Kestrovan 1.23' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || fail "the error box came without the window"
    # Made over the window once it was up and active, the box belongs to it; one made before
    # the window was up has no window to belong to.
    local owner
    owner=$(xprop -id "$error_box" WM_TRANSIENT_FOR 2>/dev/null | grep -o '0x[0-9a-f]*' || true)
    [ -n "$owner" ] && [ $((owner)) = $((window)) ] ||
        fail "the error box came before the window (it belongs to '${owner:-nothing}', the window is $window)"
    update_geometry
    xdotool windowactivate --sync "$error_box" 2>/dev/null || xdotool windowfocus --sync "$error_box"
    xdotool key Return
    wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Kestrovan\$' >/dev/null 2>&1" ||
        fail "the error box stayed"
    expect_pixel 290 240 != '#000000'  # the built-in picture
    stop_program
    echo "$1: a missing file leaves the built-in picture and an error box over the window"
}

x11_main "$@"
