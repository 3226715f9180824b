#!/usr/bin/env bash
# Opens pictures by typing their names into the picture dialog with real X key presses, so that
# the name box shows its completion list, and Enter: the picture loads and nothing of the dialog
# stays behind. The very next Space opens the dialog again, and after the next typed load the
# very next click on the manual button works.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

dialog=""
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1)
    [ -n "$dialog" ]
}
no_dialog() { ! find_dialog; }

# Windows of the program besides the main window and the dialog: the completion list.
other_windows() {
    xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -v -x -e "$window" -e "${dialog:-none}"
}
list_shown() { other_windows >/dev/null; }
list_gone() { ! other_windows >/dev/null; }

# Types a picture's full name into the open dialog's name box and presses Enter on the
# completion list. The list comes only for a folder that has been read, and for a name the box
# really holds: on a loaded machine the first keys may come before the click has moved the focus
# into the box (the dialog opened again keeps the last name there, and the rest of the typing lands
# behind it). So each try clicks into the box, selects what it holds and types the whole name
# again, as a person would, until the list shows.
type_name_and_enter() {
    # A click into the name box, as a person would before typing, on the row above the file
    # types at the dialog's bottom.
    local info dx dy dh
    info=$(xwininfo -id "$dialog")
    dx=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    dy=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    dh=$(awk '/Height:/ {print $NF}' <<<"$info")
    local tries=10
    until {
        xdotool mousemove $((dx + 300)) $((dy + dh - 54)) click 1
        sleep 0.2
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 20 "$1"
        wait_until 3 list_shown
    }; do
        ((--tries > 0)) || fail "the completion list did not show for $1"
    done
    xdotool key Return
    wait_until 5 no_dialog || { echo "the dialog did not close"; exit 1; }
}

run_on_display() {
    local pictures="$work/pictures"
    mkdir -p "$pictures"
    convert -size 80x60 xc:'#FF0000' "BMP3:$pictures/beach.bmp"
    convert -size 80x60 xc:'#0000FF' "BMP3:$pictures/beach2.bmp"
    start_program
    local strip=$((469 - 85))

    click_at 44 $((strip + 12))  # the open-photo button
    wait_until 10 find_dialog || { echo "the dialog did not open"; exit 1; }
    type_name_and_enter "$pictures/beach.bmp"
    expect_pixel 60 50 = '#FF0000'
    list_gone || { echo "$1: the completion list stayed up"; exit 1; }

    xdotool key space  # the focus stayed on the open-photo button
    wait_until 10 find_dialog || { echo "$1: Space did not open the dialog again"; exit 1; }
    type_name_and_enter "$pictures/beach2.bmp"
    expect_pixel 60 50 = '#0000FF'

    click_at $((288 + 65)) $((strip + 56 + 12))  # the manual button hides the picture
    expect_pixel 60 50 = '#FFFFFF'
    expect_pixel 500 200 = '#FFFFFF'
    echo "$1: typed names load and leave nothing behind"
}

x11_main "$@"
