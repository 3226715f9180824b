#!/usr/bin/env bash
# Qt's own options on the command line: the program takes every one of them, hands it to Qt and
# starts with its window, instead of calling it unknown or answering on the terminal and ending.
# The options are those Qt itself lists for --help-all (on an X11 session it adds the X11 ones),
# and those QApplication documents without listing them there (-style, -stylesheet,
# -widgetcount, and -testability). An option Qt lists that this test has no value for fails the
# test, so a newer Qt's option gets a row too.
# Each option that every platform takes is tried without any display, on the offscreen platform:
# the program has started when its main window has been painted (Qt's painting log says so).
# The X11 ones are tried on a virtual X server, where the window appears; there -display,
# -title and -name are seen to take effect.
set -euo pipefail
build_dir=$(realpath "$1")
source_dir=$(realpath "$2")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# CTest counts this exit code as a skip (SKIP_RETURN_CODE in tests/CMakeLists.txt).
readonly skip_code=77

work=$(mktemp -d)
program=""
trap 'kill ${program:-} 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
mkdir -p "$work/home/.config" "$work/plugins"
echo 'QWidget { font-size: 12px; }' >"$work/style.qss"
readonly icon="$source_dir/packaging/icons/hicolor/64x64/apps/example.kestrovan.Kestrovan.png"
readonly title="Qt options"

# The value each option that takes one is given (the X11 display and visual are filled in on the
# server). An option without an entry here takes no value.
declare -A value=(
    [qmljsdebugger]="port:3768"
    [platform]="offscreen"
    [platformpluginpath]="$work/plugins"
    [platformtheme]="generic"
    [plugin]="evdevtablet"
    [qwindowgeometry]="400x300+20+20"
    [qwindowicon]="$icon"
    [qwindowtitle]="$title"
    [session]="kestrovan-options-test"
    [style]="Windows"
    [stylesheet]="$work/style.qss"
    [display]=""
    [geometry]="400x300+20+20"
    [icon]="$icon"
    [title]="$title"
    [name]="kestrovan-options"
    [visual]=""
)
readonly flags="reverse widgetcount testability nograb dograb"
readonly documented_unlisted="style stylesheet widgetcount testability"

# The names Qt lists for --help-all, the program's own options left out; the program answers it
# without a display. $1 is the session type Qt is told it runs in.
listed_by_qt() {
    (cd "$build_dir/app" &&
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=en \
            XDG_RUNTIME_DIR="$work/runtime" XDG_SESSION_TYPE="$1" ./kestrovan --help-all) |
        sed -n 's/^  -\{1,2\}\([a-z][a-z-]*\)\( <[^>]*>\)\{0,1\} .*/\1/p' |
        grep -v -x -e help -e help-all -e version | sort -u
}

everywhere=$(listed_by_qt wayland)
on_x11=$(comm -13 <(echo "$everywhere") <(listed_by_qt x11))
[ -n "$everywhere" ] && [ -n "$on_x11" ] || fail "Qt listed no options: $everywhere / $on_x11"
for name in $everywhere $on_x11; do
    [[ -v "value[$name]" ]] || [[ " $flags " == *" $name "* ]] ||
        fail "Qt lists -$name, which this test has no value for: add it to the table"
done
if [ "${3:-}" != --on-display ]; then
    echo "Qt lists:" $everywhere
    echo "Qt lists on X11:" $on_x11
fi

# The arguments of option $1: its name, and its value when it takes one.
arguments_of() {
    if [[ -v "value[$1]" ]]; then
        echo "-$1"
        echo "${value[$1]}"
    else
        echo "-$1"
    fi
}

# Waits until the command succeeds while the program runs; fails with what it wrote once the
# program has ended, or after two minutes of a machine too loaded to start it.
wait_for_start() {
    local option=$1 log=$2
    shift 2
    local tries=2400
    until "$@"; do
        if ! kill -0 "$program" 2>/dev/null; then
            local status=0
            wait "$program" || status=$?
            program=""
            fail "$option: the program ended with $status before its window showed: $(cat "$log")"
        fi
        ((tries-- > 0)) || fail "$option: no window after two minutes: $(cat "$log")"
        sleep 0.05
    done
}

stop_program() {
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

main_window_painted() {
    grep -q '^qt.widgets.painting: Flushing .* of kestrovan::TForm1' "$work/err"
}

# The options every platform takes, on the offscreen platform with no display at all. The
# -platform row itself gives no platform otherwise: only Qt reading it finds one.
offscreen() {
    local offscreen_rows=0 name
    for name in $everywhere $documented_unlisted; do
        platform=(QT_QPA_PLATFORM=offscreen)
        [ "$name" = platform ] && platform=()
        mapfile -t args < <(arguments_of "$name")
        : >"$work/err"
        (cd "$build_dir/app" &&
            exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=en \
                HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
                QT_LOGGING_RULES="qt.widgets.painting=true" "${platform[@]}" \
                ./kestrovan "${args[@]}" >/dev/null 2>"$work/err") &
        program=$!
        wait_for_start "${args[*]}" "$work/err" main_window_painted
        stop_program
        offscreen_rows=$((offscreen_rows + 1))
    done
    echo "offscreen: the program starts with each of $offscreen_rows options"
}

# The X11 options, on a virtual X server: run by this script again, with --on-display.
on_display() {
    local display=$DISPLAY
    value[display]=$display
    value[visual]=$(xdpyinfo | awk '/default visual id/ && !found {print $NF; found = 1}')
    local name window
    for name in $on_x11; do
        mapfile -t args < <(arguments_of "$name")
        # With -display the program is given no display otherwise: only Qt reading it finds one.
        local environment=(DISPLAY="$display")
        [ "$name" = display ] && environment=(DISPLAY=:no-such-display)
        (cd "$build_dir/app" &&
            exec env LANGUAGE=en QT_QPA_PLATFORM=xcb HOME="$work/home" \
                XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
                "${environment[@]}" ./kestrovan "${args[@]}" >"$work/x11.log" 2>&1) &
        program=$!
        window=""
        find_window() {
            window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1)
            [ -n "$window" ]
        }
        wait_for_start "${args[*]}" "$work/x11.log" find_window
        case $name in
            title)
                [ "$(xdotool getwindowname "$window")" = "$title" ] ||
                    fail "-title: the window is called $(xdotool getwindowname "$window")"
                ;;
            name)
                xprop -id "$window" WM_CLASS | grep -q '"kestrovan-options"' ||
                    fail "-name: $(xprop -id "$window" WM_CLASS)"
                ;;
        esac
        stop_program
    done
    echo "X11: the program starts with each of:" $on_x11
}

if [ "${3:-}" = --on-display ]; then
    on_display
    exit 0
fi
offscreen
for tool in xvfb-run xdotool xprop xdpyinfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing, the X11 options were not tried (the others passed)"
        exit $skip_code
    fi
done
xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-$((100 + RANDOM % 800))}" \
    -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$build_dir" "$source_dir" --on-display
echo "PASS"
