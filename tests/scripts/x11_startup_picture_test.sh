#!/usr/bin/env bash
# The picture at the next start, with real clicks and typing under openbox and a private HOME:
# a photo opened with "открывать при запуске" unchecked leaves no file behind at all; opened with
# it (and "инвертировать цвета") checked, the next start shows it, inverted, in place of the
# built-in picture; once the file is gone, the next start shows the built-in picture and an error
# box over the window. A remembered name that is a FIFO nobody writes to (whose read would block)
# is refused without a read: an error box over the window, which answers once it is closed, and
# the program ends normally; so does a FIFO typed into the picture dialog.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

dialog=""
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
}
no_dialog() { ! find_dialog; }
error_box=""
find_error_box() {
    error_box=$(xdotool search --onlyvisible --name '^Kestrovan$' 2>/dev/null | head -n 1)
    [ -n "$error_box" ]
}

# Opens a file through the dialog, first clicking the boxes named (invert, startup) by their
# captions.
open_with_boxes() {
    local file=$1
    shift
    click_at 44 $((469 - 85 + 12))  # the open-photo button
    wait_until 10 find_dialog || fail "the dialog did not open"
    local info dx dy dh box
    info=$(xwininfo -id "$dialog")
    dx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    dy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    dh=$(awk '/Height:/ {print $NF}' <<<"$info")
    for box in "$@"; do
        case $box in
            invert) xdotool mousemove $((dx + 720)) $((dy + 216)) click 1 ;;
            startup) xdotool mousemove $((dx + 720)) $((dy + 268)) click 1 ;;
        esac
    done
    xdotool mousemove $((dx + 300)) $((dy + dh - 54)) click 1  # the name box
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$file"
    xdotool key Return
    wait_until 5 no_dialog || fail "the dialog did not close"
}

# Closes the main window as a user does and waits for a normal end.
close_program() {
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key alt+F4
    local code=0
    wait "$program" || code=$?
    program=""
    [ "$code" = 0 ] || fail "the program ended with $code"
}

# True once the program has ended (it may wait as a zombie until it is waited for).
program_ended() {
    local state
    state=$(ps -o stat= -p "$program" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}

# What the program left in its HOME. D-Bus's own autolaunch, for a session without a bus (as
# here), keeps its address in ~/.dbus: that is the bus library's, not the program's.
files_in_home() {
    find "$HOME" -mindepth 1 -not -path "$HOME/.dbus" -not -path "$HOME/.dbus/*" | sort
}

# Waits for the error box that refuses a file, and closes it with Return.
close_error_box() {
    wait_until 30 find_error_box || fail "no error box for $1"
    xdotool windowactivate --sync "$error_box" 2>/dev/null || xdotool windowfocus --sync "$error_box"
    xdotool key Return
    wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Kestrovan\$' >/dev/null 2>&1" ||
        fail "the error box for $1 stayed"
}

# The built-in picture is 276 x 226 at (24, 24); the photo is 80 x 60 there.
expect_built_in_picture() {
    expect_pixel 290 240 != '#000000'
    expect_pixel 310 240 = '#000000'
}

# Starts the program with the remembered photo that the settings name, and waits for the error
# box that photo brings; the box must come once the window is there.
start_with_error_box() {
    cd "$build_dir/app"
    QT_QPA_PLATFORM=xcb PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server ./kestrovan >"$work/out.log" 2>&1 &
    program=$!
    wait_until 30 find_error_box || fail "no error box for $1"
    window=$(xdotool search --onlyvisible --name 'Kestrovan 1.23' 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "the error box came before the window"
    update_geometry
}

run_on_display() {
    if [ "$1" = bare ]; then
        echo "bare: closing the window is the window manager's; checked under openbox"
        return
    fi
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    mkdir -p "$HOME"
    local photo="$work/photos/red photo.bmp"
    mkdir -p "$work/photos"
    convert -size 80x60 xc:'#FF0000' "BMP3:$photo"

    start_program
    open_with_boxes "$photo" invert
    expect_pixel 60 50 = '#00FFFF'
    close_program
    [ -z "$(files_in_home)" ] || fail "files written with the box never checked: $(files_in_home)"
    echo "$1: nothing written while the box was never checked"

    start_program
    expect_built_in_picture
    open_with_boxes "$photo" invert startup
    expect_pixel 60 50 = '#00FFFF'
    close_program
    local settings="$XDG_CONFIG_HOME/kestrovan/kestrovan.conf"
    [ -f "$settings" ] || fail "nothing remembered: $(files_in_home)"
    [ "$(files_in_home)" = "$(printf '%s\n' "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME/kestrovan" "$settings")" ] ||
        fail "other files written: $(files_in_home)"

    start_program  # no click: the photo is there, inverted, in the built-in picture's place
    expect_pixel 60 50 = '#00FFFF'
    expect_pixel 110 50 = '#000000'
    find_error_box && fail "an error box at a good start"
    close_program
    echo "$1: the photo opened with the box checked shows at the next start"

    rm "$photo"
    start_with_error_box "the missing photo"
    xdotool windowactivate --sync "$error_box" 2>/dev/null || xdotool windowfocus --sync "$error_box"
    xdotool key Return
    wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Kestrovan\$' >/dev/null 2>&1" ||
        fail "the error box stayed"
    expect_built_in_picture
    close_program
    [ -f "$settings" ] || fail "the missing photo was forgotten"
    echo "$1: a remembered photo that is gone leaves the built-in picture and an error box"

    local fifo="$work/photos/stuck.jpg"
    mkfifo "$fifo"
    printf '[StartUp]\nfit=false\ninvert=false\npicture=%s\n' "$fifo" >"$settings"
    start_with_error_box "the remembered FIFO"
    close_error_box "the remembered FIFO"
    expect_built_in_picture
    click_at 110 $((469 - 85 + 10))  # "белый": the background turns white
    expect_pixel 500 200 = '#FFFFFF'
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    local closed
    closed=$(date +%s%3N)
    xdotool key alt+F4
    wait_until 10 program_ended || fail "the program did not end while its read was blocked"
    echo "$1: ended $(($(date +%s%3N) - closed)) ms after Alt+F4 (load $(cut -d" " -f1 /proc/loadavg))"
    local code=0
    wait "$program" || code=$?
    program=""
    [ "$code" = 0 ] || fail "the program ended with $code"
    echo "$1: a remembered FIFO is refused with an error box, and the window answers"

    # The same FIFO typed into the picture dialog: refused with an error box, the window answers,
    # and closing it ends the program at once.
    rm "$settings"
    start_program
    open_with_boxes "$fifo"
    close_error_box "the FIFO chosen in the dialog"
    expect_built_in_picture
    click_at 110 $((469 - 85 + 10))  # "белый": the background turns white
    expect_pixel 500 200 = '#FFFFFF'
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    closed=$(date +%s%3N)
    xdotool key alt+F4
    wait_until 10 program_ended || fail "the program did not end while the dialog's read was blocked"
    echo "$1: ended $(($(date +%s%3N) - closed)) ms after Alt+F4 (load $(cut -d" " -f1 /proc/loadavg))"
    code=0
    wait "$program" || code=$?
    program=""
    [ "$code" = 0 ] || fail "the program ended with $code"
    echo "$1: a FIFO chosen in the dialog is refused with an error box, and the window answers"
}

x11_main "$@"
