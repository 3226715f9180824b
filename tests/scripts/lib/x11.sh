# Helpers for the X11 tests: they start the real program on a virtual X server and drive it with
# real X input (xdotool), once without a window manager and once under openbox.
# A test script sources this file, defines run_on_display and ends with: x11_main "$@"

# Skips the whole test when the X tools are not installed.
x11_require_tools() {
    local tool
    for tool in xvfb-run xdotool import xprop xwininfo xset; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing"
            exit 0
        fi
    done
}

# Waits until a command succeeds, polling; fails after the given number of seconds.
wait_until() {
    local seconds=$1
    shift
    local tries=$((seconds * 20))
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts openbox on this display and waits until it manages windows. On a loaded machine it
# sometimes gives up at once on opening the display: it is started again then.
start_window_manager() {
    local attempt
    for attempt in 1 2 3; do
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
        wm=$!
        wait_until 10 wm_running && return 0
        kill "$wm" 2>/dev/null || true
        echo "openbox did not start (attempt $attempt): $(cat "$work/openbox.log")"
    done
    exit 1
}

# Starts the program from the build folder and sets `window` and its client area's X, Y, WIDTH,
# HEIGHT (screen coordinates).
start_program() {
    cd "$build_dir/app"
    # The texts are the program's own Russian, whatever the machine's locale, unless the test
    # asks for a language in `program_env` (LANGUAGE=en, say). `program_args` go on its command line.
    env -u LANGUAGE LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server \
        "${program_env[@]}" ./kestrovan "${program_args[@]}" >"$work/out.log" 2>&1 &
    program=$!
    window=""
    find_main_window() {
        window=$(xdotool search --onlyvisible --name 'Kestrovan 1.23' 2>/dev/null | head -n 1)
        [ -n "$window" ]
    }
    wait_until 30 find_main_window || { echo "the main window did not appear"; cat "$work/out.log"; exit 1; }
    update_geometry
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    # The window is ready for input once it shows its picture on the black background.
    wait_until 30 pixel_is 500 200 = '#000000' || { echo "the window did not paint"; exit 1; }
}

# xwininfo, not xdotool, reports the client's place correctly inside a window manager's frame.
update_geometry() {
    local info
    info=$(xwininfo -id "$window")
    X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    WIDTH=$(awk '/Width:/ {print $NF}' <<<"$info")
    HEIGHT=$(awk '/Height:/ {print $NF}' <<<"$info")
}

# The colour at a point of the main window's client area, as #RRGGBB.
pixel() {
    import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- 2>/dev/null |
        tail -n 1 | grep -o '#[0-9A-F]\{6\}'
}

pixel_is() {
    local got
    got=$(pixel "$1" "$2")
    [ "$got" "$3" "$4" ]
}

# Ends the test with a message and a screenshot of the screen, kept in the build folder.
fail() {
    echo "$*"
    import -window root "$build_dir/x11_failure.png" 2>/dev/null || true
    exit 1
}

# Fails the test unless the point shows (=) or does not show (!=) the colour within 5 seconds.
expect_pixel() {
    wait_until 5 pixel_is "$@" && return 0
    fail "at ($1,$2): got $(pixel "$1" "$2"), expected $3 $4"
}

# A real click at a point of the client area.
click_at() {
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

# Runs run_on_display on a fresh virtual screen, first bare, then under openbox. A script may set
# x11_screen (default 1280x1024x24); KESTROVAN_X11_DISPLAY picks the first display number tried.
x11_main() {
    build_dir=$1
    if [[ "${3:-}" == "--on-display" ]]; then
        work=$(mktemp -d)
        program=""
        wm=""
        program_env=()
        program_args=()
        trap 'kill ${program:-} ${wm:-} 2>/dev/null || true; rm -rf "$work"' EXIT
        # A loaded machine can hold a key down long enough for the server to repeat it.
        xset r off
        [ "${4:-}" = openbox ] && start_window_manager
        run_on_display "${4:-bare}"
        return
    fi
    x11_require_tools
    # xvfb-run -a takes the first free display from its start number; tests running at the same
    # time race for it, so each run starts from a number of its own.
    # -noreset: the server would otherwise reset whenever its last client leaves (after xset,
    # say), and a client connecting meanwhile is refused.
    local server="-screen 0 ${x11_screen:-1280x1024x24} -noreset"
    xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-$((100 + RANDOM % 800))}" -s "$server" \
        bash "$0" "$build_dir" "${2:-}" --on-display bare
    if command -v openbox >/dev/null; then
        xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-$((100 + RANDOM % 800))}" -s "$server" \
            bash "$0" "$build_dir" "${2:-}" --on-display openbox
    else
        echo "SKIP: openbox is missing, checked without a window manager only"
    fi
}
