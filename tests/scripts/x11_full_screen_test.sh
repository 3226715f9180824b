#!/usr/bin/env bash
# Full screen under a window manager with real key presses and clicks: F11 fills the screen with
# the strip at its bottom and the background everywhere else, Space still runs the exercise,
# F11 comes back; a double-click on the picture area goes full screen, Escape comes back.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

screen_width=1280
screen_height=1024

has_size() {
    update_geometry
    [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]
}

# openbox may report the full size a moment before the move to the corner.
is_full_screen() {
    has_size $screen_width $screen_height && [ "$X" = 0 ] && [ "$Y" = 0 ]
}

expect_size() {
    wait_until $x11_hang_guard has_size "$1" "$2" || fail "window is ${WIDTH}x$HEIGHT, expected $1x$2"
}

run_on_display() {
    if [ "$1" = bare ]; then
        echo "bare: full screen is the window manager's to give; checked under openbox"
        return
    fi
    start_program
    xdotool key F11
    wait_until $x11_hang_guard is_full_screen ||
        fail "window is ${WIDTH}x$HEIGHT at $X,$Y, expected full screen at 0,0"
    local strip=$((screen_height - 85))
    expect_pixel $((288 + 65)) $((strip + 56 + 4)) != '#000000'  # the manual button
    expect_pixel 180 $((strip + 25)) = '#000000'
    expect_pixel 1200 500 = '#000000'

    xdotool key space  # on the show bar: hides the picture on white, across the whole screen
    expect_pixel 1200 500 = '#FFFFFF'
    expect_pixel 5 $((strip - 5)) = '#FFFFFF'
    expect_pixel 1200 $((strip + 40)) = '#000000'
    import -window root "$build_dir/x11_full_screen.png"
    xdotool key space
    expect_pixel 1200 500 = '#000000'

    xdotool key F11
    expect_size 697 469
    echo "$1: F11 switches full screen and back"

    xdotool mousemove $((X + 500)) $((Y + 200)) click --repeat 2 --delay 60 1
    expect_size $screen_width $screen_height
    xdotool key Escape
    expect_size 697 469
    echo "$1: double-click and Escape switch full screen and back"
}

x11_main "$@"
