#!/usr/bin/env bash
# Starts the real program on an X server, presses Space with real X key events and checks what
# the window shows: the picture, then a white background without it, then the picture again.
set -euo pipefail
build_dir=$1

if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
    echo "SKIP: xvfb-run or xdotool is missing"
    exit 0
fi

run_on_display() {
    work=""; program=""
    work=$(mktemp -d)
    trap 'kill "${program:-}" 2>/dev/null || true; rm -rf "${work:-}"' EXIT
    cd "$build_dir/app"
    QT_QPA_PLATFORM=xcb ./kestrovan >"$work/out.log" 2>&1 &
    program=$!

    local window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name 'Kestrovan 1.23' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the main window did not appear"; cat "$work/out.log"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
    [ "$WIDTH" = 697 ] && [ "$HEIGHT" = 469 ] || { echo "client is ${WIDTH}x$HEIGHT"; exit 1; }
    xdotool windowfocus --sync "$window"
    sleep 0.5

    pixel() {  # colour at a point of the window's client area
        import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- |
            tail -n 1 | grep -o '#[0-9A-F]\{6\}'
    }
    local picture_x=90 picture_y=220 empty_x=500 empty_y=200  # the suit: neither black nor white
    expect() {
        local got
        for _ in $(seq 1 30); do
            got=$(pixel "$1" "$2")
            [ "$got" "$3" "$4" ] && return 0
            sleep 0.1
        done
        echo "at ($1,$2): got $got, expected $3 $4"
        exit 1
    }
    expect $empty_x $empty_y = '#000000'
    expect $picture_x $picture_y != '#000000'
    import -window root "$work/start.png"

    xdotool key space
    expect $picture_x $picture_y = '#FFFFFF'
    expect $empty_x $empty_y = '#FFFFFF'

    xdotool key space
    expect $picture_x $picture_y != '#FFFFFF'
    expect $empty_x $empty_y = '#000000'
    echo "manual exercise works with real key presses"

    # Preset "2" (200 ms both ways) by a real click, then the cycle by a click on "цикл вкл":
    # the picture must come and go on its own; "стоп цикл" leaves it shown on black.
    click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
    local strip_y=$((469 - 85))
    click $((240 + 8)) $((strip_y + 10))
    click $((544 + 37)) $((strip_y + 12))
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
    click $((624 + 37)) $((strip_y + 12))
    sleep 0.5
    expect $picture_x $picture_y != '#FFFFFF'
    expect $empty_x $empty_y = '#000000'
    sleep 0.6  # two phases' time: still stopped
    expect $empty_x $empty_y = '#000000'
    echo "preset and cycle work with real clicks"
}

# xvfb-run starts its command through sh, which drops exported bash functions: run this script
# again on the display instead.
if [[ "${3:-}" == "--on-display" ]]; then
    run_on_display
else
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build_dir" "${2:-}" --on-display
fi
