# Helpers for the X11 tests: they start the real program on a virtual X server and drive it with
# real X input (xdotool), once without a window manager and once under openbox.
# A test script sources this file, defines run_on_display and ends with: x11_main "$@"

# CTest counts this exit code as a skip (SKIP_RETURN_CODE in tests/CMakeLists.txt), so a machine
# without the tools shows what did not run instead of a pass.
readonly x11_skip_code=77

# Ends the test as skipped, saying why.
x11_skip() {
    echo "SKIP: $*"
    exit $x11_skip_code
}

# Skips the whole test when the X tools are not installed.
x11_require_tools() {
    local tool
    for tool in xvfb-run dbus-run-session xdotool import xprop xwininfo xset; do
        command -v "$tool" >/dev/null || x11_skip "$tool is missing"
    done
}

# The waits below end as soon as what they wait for is there, which on a machine loaded by
# builds can take many times longer than on an idle one. This bound only stops a test that
# hangs: it is no measure of how long anything should take.
readonly x11_hang_guard=120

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
        # --startup true: none of the desktop's autostart programs (a sound server, the
        # accessibility bus...) start beside the program under test.
        openbox --sm-disable --startup true >"$work/openbox.log" 2>&1 &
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
    # A runtime folder of its own, as a desktop session gives: without one the sound server's
    # client library keeps its notes in the configuration folder that some tests check.
    mkdir -p -m 700 "$work/runtime"
    env -u LANGUAGE LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server \
        XDG_RUNTIME_DIR="$work/runtime" "${program_env[@]}" ./kestrovan "${program_args[@]}" >"$work/out.log" 2>&1 &
    program=$!
    window=""
    wait_until $x11_hang_guard main_window_shown || {
        echo "the main window did not appear in $x11_hang_guard s"
        describe_program
        exit 1
    }
    update_geometry
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    # The window is ready for input once it shows its picture on the black background.
    wait_until $x11_hang_guard pixel_is 500 200 = '#000000' || fail "the window did not paint"
}

# Whether the main window is on the screen (and then sets `window`). A program that has ended
# will never show it: the test fails at once, with its status and what it wrote.
main_window_shown() {
    window=$(xdotool search --onlyvisible --name 'Kestrovan 1.23' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    if ! kill -0 "$program" 2>/dev/null; then
        local status=0
        wait "$program" || status=$?
        program=""
        echo "the program ended with status $status before its main window appeared"
        cat "$work/out.log"
        exit 1
    fi
    return 1
}

# What a program that shows no window is doing: its output, its threads and where each waits,
# the windows it has, and the processes on this display.
describe_program() {
    echo "--- the program's output"
    cat "$work/out.log"
    echo "--- its threads"
    ps -L -o tid,stat,wchan:32,comm -p "$program" || true
    echo "--- its windows"
    local w
    for w in $(xdotool search --pid "$program" 2>/dev/null); do
        echo "$w $(xdotool getwindowname "$w" 2>/dev/null) $(xwininfo -id "$w" | grep 'Map State')"
    done
    echo "--- the processes of this display"
    ps -eo pid,stat,etime,args | grep -e "$DISPLAY" -e dbus -e openbox | grep -v grep || true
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

# Fails the test unless the point comes to show (=) or not to show (!=) the colour.
expect_pixel() {
    wait_until $x11_hang_guard pixel_is "$@" && return 0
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
    # Each display has a session bus of its own from the start: without one, every program that
    # asks for it (Qt does, at start) launches one for the display, and programs starting at
    # the same moment race to do so.
    local server="-screen 0 ${x11_screen:-1280x1024x24} -noreset"
    xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-$((100 + RANDOM % 800))}" -s "$server" \
        dbus-run-session -- bash "$0" "$build_dir" "${2:-}" --on-display bare
    if command -v openbox >/dev/null; then
        xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-$((100 + RANDOM % 800))}" -s "$server" \
            dbus-run-session -- bash "$0" "$build_dir" "${2:-}" --on-display openbox
    else
        x11_skip "openbox is missing, checked without a window manager only"
    fi
}
