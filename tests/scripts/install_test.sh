#!/usr/bin/env bash
# Installs the program into a temporary prefix and checks it the way a desktop sees it: the files
# in their places, a valid desktop entry that opens the picture formats and AppStream metadata,
# the manual pages, copyright and changelog; the Debian package passes lintian (when it is
# installed) with no error, no warning and no information tag; and a start as the menu or a
# terminal does it (the entry's Exec, in a folder without "sound.mp3") that shows the main window
# with the program's icon: the program finds its sound in its own data folder. Only when neither
# the working directory nor the data folder has a usable sound does it stop with exit code 1.
# The prefix has a blank in its name, as a home folder may.
set -euo pipefail
build_dir=$(realpath "$1")
source_dir=$(realpath "$2")

readonly app_id=example.kestrovan.Kestrovan
readonly title='Kestrovan 1.23   ( Brightfold )'
readonly icon_sizes=(16 24 32 48 64 128 256)
readonly picture_types=(image/jpeg image/bmp image/x-bmp image/x-ms-bmp image/vnd.microsoft.icon
    image/x-icon image/emf image/x-emf image/wmf image/x-wmf)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# CTest counts this exit code as a skip (SKIP_RETURN_CODE in tests/CMakeLists.txt).
readonly skip_code=77
skipped=""

for tool in desktop-file-validate appstreamcli xvfb-run xdotool xprop od cmp gzip zgrep; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make deps installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/install root"
desktop_file="$prefix/share/applications/$app_id.desktop"
metainfo_file="$prefix/share/metainfo/$app_id.metainfo.xml"

# Width and height from a PNG's IHDR chunk, as "W H".
png_size() {
    local bytes
    read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
    [ ${#bytes[@]} -eq 8 ] || return 1
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3])) \
$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

# The value of a key in the [Desktop Entry] group (not in an action group after it).
desktop_value() {
    awk -v key="$1" '
        /^\[/ { in_entry = ($0 == "[Desktop Entry]"); next }
        in_entry && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
    ' "$desktop_file"
}

install_into_prefix() {
    cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
}

check_installed_files() {
    [ -x "$prefix/bin/kestrovan" ] || fail "bin/kestrovan is not an installed program"
    cmp -s "$prefix/share/kestrovan/sound.mp3" "$source_dir/assets/sound.mp3" ||
        fail "share/kestrovan/sound.mp3 is missing or differs from assets/sound.mp3"
    [ -f "$desktop_file" ] || fail "no desktop entry in share/applications"
    [ -f "$metainfo_file" ] || fail "no AppStream metadata in share/metainfo"
    local svg="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
    grep -q '<svg' "$svg" 2>/dev/null || fail "no scalable icon"
    local size png
    for size in "${icon_sizes[@]}"; do
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
        [ -f "$png" ] || fail "no ${size}x$size icon"
        [ "$(png_size "$png")" = "$size $size" ] ||
            fail "the ${size}x$size icon is $(png_size "$png" || echo 'not a PNG')"
    done
}

check_metadata_is_valid() {
    local report
    report=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop entry: $report"
    [ -z "$report" ] || fail "desktop entry has remarks: $report"
    appstreamcli validate --no-net "$metainfo_file" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "AppStream metadata is not valid"; }
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo_file" ||
        fail "the metadata does not name the installed desktop entry"
    grep -q "photosensitive epilepsy" "$metainfo_file" ||
        fail "the description does not warn about flashing"
}

check_desktop_entry() {
    [ "$(desktop_value Type)" = Application ] || fail "Type is not Application"
    [ "$(desktop_value Icon)" = "$app_id" ] || fail "Icon is not the installed icon's name"
    [[ ";$(desktop_value Categories)" == *";Education;"* ]] || fail "not in the Education category"
    local key
    for key in 'Name' 'Name[ru]' 'Name[en]' 'Comment' 'Comment[ru]' 'Comment[en]'; do
        [ -n "$(desktop_value "$key")" ] || fail "no $key"
    done
    # The program finds its data itself, and starts where the desktop starts it.
    [ -z "$(desktop_value Path)" ] || fail "the entry sets Path=$(desktop_value Path)"
    # "Open With" in a file manager: the five formats by their shared-mime-info names and the
    # older x- names file managers still send, and one file handed over.
    local type
    for type in "${picture_types[@]}"; do
        [[ ";$(desktop_value MimeType)" == *";$type;"* ]] || fail "MimeType does not list $type"
    done
    [[ $(desktop_value Exec) == *" %f" ]] || fail "Exec passes no file: $(desktop_value Exec)"
}

# The manual page in English and Russian, compressed, and the package's copyright and changelog.
check_documentation() {
    local page
    for page in share/man/man1/kestrovan.1.gz share/man/ru/man1/kestrovan.1.gz; do
        gzip -t "$prefix/$page" 2>/dev/null || fail "no manual page $page"
    done
    zgrep -q '^\.SH NAME$' "$prefix/share/man/man1/kestrovan.1.gz" || fail "the English page has no NAME"
    zgrep -q '^\.SH ИМЯ$' "$prefix/share/man/ru/man1/kestrovan.1.gz" || fail "the Russian page is not Russian"
    zgrep -q 'photosensitive epilepsy' "$prefix/share/man/man1/kestrovan.1.gz" ||
        fail "the manual page does not warn about flashing"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
        "$prefix/share/doc/kestrovan/copyright" || fail "no machine-readable copyright file"
    gzip -t "$prefix/share/doc/kestrovan/changelog.gz" 2>/dev/null || fail "no changelog"
}

# The Debian package as `make package` makes it, checked by lintian: no error, no warning and no
# information tag.
check_package_with_lintian() {
    if ! command -v lintian >/dev/null; then
        skipped="lintian is missing, the package was not checked"
        echo "SKIP: $skipped"
        return
    fi
    (cd "$build_dir" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    local deb
    deb=$(ls "$work"/package/kestrovan_*.deb)
    # A sanitizer build leaves out the hardening flags on purpose; its package is never shipped,
    # so only its errors and warnings count.
    local fail_on=error,warning,info
    grep -q '^KESTROVAN_SANITIZE:BOOL=ON$' "$build_dir/CMakeCache.txt" && fail_on=error,warning
    lintian --display-info --fail-on "$fail_on" "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log"; fail "lintian finds errors, warnings or information tags in $(basename "$deb")"; }
    echo "lintian passes $(basename "$deb")"
}

# The program Exec starts: its first argument, unquoted; after it only field codes may follow.
exec_program() {
    local value rest
    value=$(desktop_value Exec)
    if [[ $value == \"* ]]; then
        value=${value#\"}
        rest=${value#*\"}
        value=${value%%\"*}
    else
        rest=${value#"${value%% *}"}
        value=${value%% *}
    fi
    [[ $rest =~ ^(\ +%[fFuUick])*\ *$ ]] || fail "unexpected arguments in Exec: $rest"
    if [[ $value != /* ]]; then
        value=$(PATH="$prefix/bin:$PATH" command -v "$value") || fail "Exec names no program"
    fi
    echo "$value"
}

# Runs on the X server: starts the program as the menu would, in a folder without the sound (a
# home folder, say), and looks at its main window.
start_like_the_menu() {
    mkdir -p "$work/anywhere"
    cd "$work/anywhere"
    PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server QT_QPA_PLATFORM=xcb KESTROVAN_NO_FATAL_BOX=1 \
        "$entry_program" >"$work/program.log" 2>&1 &
    program=$!  # global: the exit trap needs it after this function has returned
    trap 'kill "$program" 2>/dev/null || true' EXIT

    local window=""
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --name '^Kestrovan 1\.23' 2>/dev/null | head -n 1 ||
            true)
        [ -n "$window" ] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/program.log"; fail "the main window did not appear"; }
    [ "$(xdotool getwindowname "$window")" = "$title" ] ||
        fail "the window is called '$(xdotool getwindowname "$window")'"

    local icon
    icon=$(xprop -id "$window" _NET_WM_ICON)
    local size
    for size in 16 32 48 128; do  # X11 gets the sizes up to 128
        [[ $icon == *"Icon ($size x $size)"* ]] || fail "the window has no ${size}x$size icon"
    done
    local wm_class
    wm_class=$(xprop -id "$window" WM_CLASS)
    [[ $wm_class == *"\"$entry_wm_class\""* ]] ||
        fail "StartupWMClass $entry_wm_class does not match the window's $wm_class"
    echo "the installed program started from its desktop entry shows '$title'"
}

# Runs on the X server: the program stops at start with exit code 1 and the fatal error's text,
# which names $2.
expect_start_to_fail() {
    local status=0
    PULSE_SERVER=unix:/nonexistent/kestrovan-plays-to-no-server QT_QPA_PLATFORM=xcb KESTROVAN_NO_FATAL_BOX=1 \
        timeout 60 "$entry_program" >"$work/failed.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "$1: the program ended with $status"
    grep -q "^Application Error: Exception EMCIDeviceError in module kestrovan." \
        "$work/failed.log" || fail "$1: not the fatal error: $(cat "$work/failed.log")"
    grep -q "$2" "$work/failed.log" || fail "$1: no word of $2"
}

# Runs on the X server: a sound.mp3 in the working directory is the one used, even when it is no
# sound; without it and without the data folder's, the program stops.
start_without_a_usable_sound() {
    mkdir -p "$work/unusable"
    cd "$work/unusable"
    echo "not a sound" >sound.mp3
    expect_start_to_fail "started beside an unusable sound.mp3" "in module"
    cd "$work/anywhere"
    mv "$entry_data/sound.mp3" "$work/sound.mp3.kept"
    expect_start_to_fail "started with no sound.mp3 anywhere" "sound.mp3"
    mv "$work/sound.mp3.kept" "$entry_data/sound.mp3"
}

install_into_prefix
check_installed_files
check_metadata_is_valid
check_desktop_entry
check_documentation
check_package_with_lintian

entry_program=$(exec_program)
[ "$entry_program" = "$prefix/bin/kestrovan" ] || fail "Exec starts $entry_program"
entry_data="$prefix/share/kestrovan"
entry_wm_class=$(desktop_value StartupWMClass)
export work entry_program entry_data entry_wm_class title
# xvfb-run is a dash script, and dash drops exported bash functions from the environment: the
# functions travel in the command text instead.
on_display() {
    # -noreset: the server would otherwise reset when a client (xdotool) leaves before the program
    # has connected, and refuse the program.
    xvfb-run -a -n "${KESTROVAN_X11_DISPLAY:-99}" -s "-screen 0 1280x1024x24 -noreset" \
        bash -c "set -euo pipefail; $(declare -f fail expect_start_to_fail "$1"); $1"
}
on_display start_like_the_menu
on_display start_without_a_usable_sound
# Everything else has passed; a part that could not run still makes the whole a skip, not a pass.
if [ -n "$skipped" ]; then
    echo "SKIP: $skipped (everything else passed)"
    exit $skip_code
fi
echo "PASS"
