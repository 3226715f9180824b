#!/usr/bin/env bash
# Full screen gives the picture its room, with real clicks and keys under openbox on a 1280x900
# screen: a photo opened fitted (540x360 in the window) is fitted again to the whole picture area,
# the position bars reach it all (Left up to 1103, Top up to 751) and centre the photo; back in
# the window the bars stop at 520 and 320 again, the picture staying as far as it fits, and it
# is fitted again to the room it has there.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"
x11_screen=1280x900x24

dialog=""
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
}
no_dialog() { ! find_dialog; }

has_size() {
    update_geometry
    [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]
}
expect_size() {
    wait_until 10 has_size "$1" "$2" || fail "window is ${WIDTH}x$HEIGHT, expected $1x$2"
}

# The picture's edges along a row: the photo is never black, the background is.
expect_picture_from_to() {  # left right row
    expect_pixel $(($1 + 2)) "$3" != '#000000'
    expect_pixel $(($2 - 3)) "$3" != '#000000'
    expect_pixel $(($2 + 3)) "$3" = '#000000'
    if (($1 > 30)); then
        expect_pixel $(($1 - 3)) "$3" = '#000000'
    fi
}

# Opens a file through the dialog with "уменьшить до окна" checked, by clicks and typing.
open_fitted() {
    click_at 44 $((469 - 85 + 12))  # the open-photo button
    wait_until 10 find_dialog || fail "the dialog did not open"
    local info dx dy dh
    info=$(xwininfo -id "$dialog")
    dx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    dy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    dh=$(awk '/Height:/ {print $NF}' <<<"$info")
    xdotool mousemove $((dx + 720)) $((dy + 242)) click 1  # the fit box's caption
    xdotool mousemove $((dx + 300)) $((dy + dh - 54)) click 1  # the name box
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
    wait_until 5 no_dialog || fail "the dialog did not close"
}

run_on_display() {
    if [ "$1" = bare ]; then
        echo "bare: full screen is the window manager's to give; checked under openbox"
        return
    fi
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    mkdir -p "$HOME"
    convert -size 1824x1216 gradient:'#C81E1E-#1E1EC8' -quality 92 "$work/photo.jpg"
    start_program
    open_fitted "$work/photo.jpg"
    expect_picture_from_to 24 $((24 + 540)) 200  # 540 x 360 in the window

    xdotool key F11
    expect_size 1280 900
    local strip=$((900 - 85))
    # Fitted again: 1186 x 791 from (24, 24), down to the strip.
    expect_picture_from_to 24 $((24 + 1186)) 400
    expect_pixel 600 $((strip - 3)) != '#000000'
    echo "$1: fitted again to the full screen"

    # Two arrow steps to the right centre it: 45 and 49 pixels of background either side.
    click_at 306 8
    click_at 306 8
    expect_picture_from_to 45 $((45 + 1186)) 400
    import -window root "$build_dir/x11_picture_room_centred.png"

    xdotool key End  # on the horizontal bar: the far end is 520 + 583
    expect_pixel 1100 400 = '#000000'
    expect_pixel 1106 400 != '#000000'
    click_at 8 250  # the vertical bar's lower arrow
    xdotool key End  # its far end is 320 + 431
    expect_pixel 1110 748 = '#000000'
    expect_pixel 1110 754 != '#000000'
    echo "$1: the bars reach the whole screen"

    xdotool key F11
    expect_size 697 469
    # Back at 520 and 320; fitted again into the 177 x 64 left there: 96 x 64.
    expect_pixel 522 322 != '#000000'
    expect_pixel $((520 + 96 - 3)) $((320 + 60)) != '#000000'
    expect_pixel $((520 + 96 + 3)) $((320 + 30)) = '#000000'
    click_at 8 30  # the vertical bar's upper arrow: ten up
    expect_pixel 522 312 != '#000000'
    xdotool key Home
    expect_pixel 522 28 != '#000000'
    expect_pixel 522 312 = '#000000'
    echo "$1: back in the window the bars stop at 520 and 320"
}

x11_main "$@"
