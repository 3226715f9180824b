#!/usr/bin/env bash
# Clicks the instruction window's two links on a virtual X server and checks what reaches the
# desktop's opener. A recording xdg-open put first on PATH stands in for the browser and the mail
# program; the desktop variables are cleared so Qt hands both addresses to xdg-open.
set -euo pipefail
build_dir=$1

test_program="$build_dir/tests/instruction_links_test"
[ -x "$test_program" ] || { echo "missing $test_program: build instruction_links_test"; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
for argument in "$@"; do
    printf '%s\n' "$argument" >>"$KESTROVAN_OPENER_LOG"
done
OPENER
chmod +x "$work/bin/xdg-open"
: >"$work/opened.log"

unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
    BROWSER DEFAULT_BROWSER
export PATH="$work/bin:$PATH"
export KESTROVAN_OPENER_LOG="$work/opened.log"
export QT_QPA_PLATFORM=xcb

output=$(xvfb-run -a -s "-screen 0 1280x1024x24" "$test_program" --gtest_brief=0 2>&1) || {
    echo "$output"
    echo "recorded:"
    cat "$work/opened.log"
    exit 1
}
echo "$output"
# A skipped run proves nothing here: the X server and the opener were provided.
if grep -q '\[  SKIPPED \]' <<<"$output"; then
    echo "the link test skipped although it ran on an X server"
    exit 1
fi
expected=$'https://www.kestrovan.example\nmailto:author@kestrovan.example'
[ "$(cat "$work/opened.log")" = "$expected" ] || {
    echo "recorded:"
    cat "$work/opened.log"
    exit 1
}
echo "both links reached the opener with the author's addresses"
