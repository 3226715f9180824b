#!/usr/bin/env bash
# The command line on a terminal with no display at all (no DISPLAY, no WAYLAND_DISPLAY, no
# QT_QPA_PLATFORM): --help and --version print and exit 0, in the user's language; an unknown
# option, or a second file, prints what is wrong and the usage, and exits 1; --help-all beside a
# Qt option leaves no temporary folder behind.
set -euo pipefail
build_dir=$(realpath "$1")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A terminal of a desktop session has its runtime folder; without one Qt warns on standard error.
mkdir -m 700 "$work/runtime"

# Runs the program without a display; sets `status`, `out` and `err`.
run() {
    status=0
    (cd "$build_dir/app" &&
        timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL -u LANG \
            XDG_RUNTIME_DIR="$work/runtime" "${language[@]}" ./kestrovan "$@" \
            >"$work/out" 2>"$work/err") || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

# Fails unless the last run ended with $1 and its output $2 has every line of text after it.
expect() {
    local code=$1 stream=$2
    shift 2
    [ "$status" -eq "$code" ] || fail "exit $status instead of $code: $out $err"
    local text
    for text in "$@"; do
        [[ $stream == *"$text"* ]] || fail "no '$text' in: $stream"
    done
}

language=(LANGUAGE=en)
run --version
expect 0 "$out" "kestrovan 1.23"
[ -z "$err" ] || fail "--version wrote to standard error: $err"
run --help
expect 0 "$out" "Usage: ./kestrovan [options] [file]" "Displays help" "-v, --version" \
    "A picture to open in place of the built-in one"
run --bogus
expect 1 "$err" "Unknown option 'bogus'" "Usage: ./kestrovan [options] [file]"
run one.jpg two.jpg
expect 1 "$err" "'two.jpg'" "Usage:"
echo "English: --help, --version, an unknown option and a second file"

language=(LANGUAGE=ru)
run -h
expect 0 "$out" "Картинка, которую открыть вместо встроенной" "[файл]"
run -v
expect 0 "$out" "kestrovan 1.23"
run -x
expect 1 "$err" "Неизвестный параметр «x»" "[файл]"
echo "Russian: the same"

# --help-all beside one of Qt's own options is answered by Qt's parser, which leaves through
# exit(): the run must not have made its temporary folder by then, or it would stay behind.
mkdir "$work/tmp"
language=(LANGUAGE=en TMPDIR="$work/tmp")
run -platform offscreen --help-all
expect 0 "$out" "Usage: ./kestrovan [options] [file]" "-platform"
leftover=$(ls -A "$work/tmp")
[ -z "$leftover" ] || fail "--help-all left behind in the temporary folder: $leftover"
echo "--help-all with a Qt option leaves nothing behind"
echo "PASS"
