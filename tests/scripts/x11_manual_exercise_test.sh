#!/usr/bin/env bash
# Starts the real program on an X server, presses Space with real X key events and checks what
# the window shows: the picture, then a white background without it, then the picture again.
# Then a preset and the cycle by real clicks.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

run_on_display() {
    start_program
    [ "$WIDTH" = 697 ] && [ "$HEIGHT" = 469 ] || { echo "client is ${WIDTH}x$HEIGHT"; exit 1; }

    local picture_x=90 picture_y=220 empty_x=500 empty_y=200  # the suit: neither black nor white
    expect_pixel $empty_x $empty_y = '#000000'
    expect_pixel $picture_x $picture_y != '#000000'

    xdotool key space
    expect_pixel $picture_x $picture_y = '#FFFFFF'
    expect_pixel $empty_x $empty_y = '#FFFFFF'

    xdotool key space
    expect_pixel $picture_x $picture_y != '#FFFFFF'
    expect_pixel $empty_x $empty_y = '#000000'
    echo "$1: manual exercise works with real key presses"

    # Preset "2" (200 ms both ways) by a real click, then the cycle by a click on "цикл вкл":
    # the picture must come and go on its own; "стоп цикл" leaves it shown on black.
    local strip_y=$((469 - 85))
    click_at $((240 + 8)) $((strip_y + 10))
    click_at $((544 + 37)) $((strip_y + 12))
    local seen_hidden=0 seen_shown=0 colour
    for _ in $(seq 1 60); do
        colour=$(pixel $empty_x $empty_y)
        [ "$colour" = '#FFFFFF' ] && seen_hidden=1
        [ "$colour" = '#000000' ] && [ "$seen_hidden" = 1 ] && seen_shown=1
        [ "$seen_shown" = 1 ] && break
        sleep 0.05
    done
    [ "$seen_hidden" = 1 ] && [ "$seen_shown" = 1 ] ||
        { echo "the cycle did not alternate (hidden $seen_hidden, shown $seen_shown)"; exit 1; }
    click_at $((624 + 37)) $((strip_y + 12))
    sleep 0.5
    expect_pixel $picture_x $picture_y != '#FFFFFF'
    expect_pixel $empty_x $empty_y = '#000000'
    for _ in $(seq 1 12); do  # over two phases' time: still stopped
        pixel_is $empty_x $empty_y = '#000000' || { echo "the cycle did not stop"; exit 1; }
        sleep 0.05
    done
    echo "$1: preset and cycle work with real clicks"

    # The white box reacts to a click right of its square; the focus then is on the manual
    # button. Two Tabs from there reach the vertical bar, where the Menu key opens no menu and
    # sends the focus back: the next Space hides the picture.
    click_at $((104 + 20)) $((strip_y + 2 + 8))
    expect_pixel $empty_x $empty_y = '#FFFFFF'
    click_at $((104 + 20)) $((strip_y + 2 + 8))
    expect_pixel $empty_x $empty_y = '#000000'
    xdotool key Tab Tab Menu
    sleep 0.3
    if xdotool search --onlyvisible --pid "$program" | grep -v -x "$window"; then
        echo "$1: the Menu key opened a menu"
        exit 1
    fi
    xdotool key space
    expect_pixel $picture_x $picture_y = '#FFFFFF'
    echo "$1: box rectangle and Menu key work"
}

x11_main "$@"
