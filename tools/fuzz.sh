#!/usr/bin/env bash
# The fuzzers of the picture readers and the sound's decoder (libFuzzer, clang, AddressSanitizer +
# UndefinedBehaviorSanitizer).
#
#   tools/fuzz.sh                 configure and build the fuzz tree, write the seeds
#   tools/fuzz.sh replay          ... then run every seed and every regression input once
#   tools/fuzz.sh run <seconds>   ... then fuzz each target that long, one after another
#
# Each picture target starts from small pictures made by the same fixture code as the reader tests
# and, where the shared picture corpus is present beside the project, from its files of that
# format, read in place. The sound target starts from pieces of the project's own MP3 files. The
# seeds, the grown corpora and any crash files stay in the build folder (FUZZ_BUILD_DIR, default
# build-fuzz). A crash, hang (10 s) or memory blow-up (2 GiB) fails the script; its input is left
# in <build>/fuzz-artifacts/<target>/ to be minimized with
#   <build>/fuzz/<target> -minimize_crash=1 -runs=10000 -exact_artifact_path=OUT INPUT
# and added to fuzz/regressions/<target>/.
set -euo pipefail

SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$SOURCE_DIR/build-fuzz}"
CORPUS_DIR="${KESTROVAN_CORPUS:-$SOURCE_DIR/../shared/corpus}"
TARGETS=(jpeg bmp ico emf wmf dispatch sound_decoder)
LIMITS=(-rss_limit_mb=2048 -timeout=10)

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$SOURCE_DIR/tests/lsan.supp:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

build() {
    CC=clang CXX=clang++ cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_FUZZ=ON >/dev/null
    cmake --build "$BUILD_DIR" --target fuzzers -j "${FUZZ_JOBS:-2}"
}

# The dispatch target reads its first byte as the extension: 0 jpg, 2 bmp, 3 ico, 4 emf, 5 wmf,
# 6 png (refused), 7 none. Its seeds are the other targets' seeds behind that byte.
dispatch_byte() {
    case "$1" in
        jpeg) printf '\x00' ;;
        bmp) printf '\x02' ;;
        ico) printf '\x03' ;;
        emf) printf '\x04' ;;
        wmf) printf '\x05' ;;
    esac
}

# Seeds are written anew each time: <build>/fuzz-seeds/<target>/.
write_seeds() {
    local seeds="$BUILD_DIR/fuzz-seeds"
    rm -rf "$seeds"
    mkdir -p "${TARGETS[@]/#/$seeds/}"
    "$BUILD_DIR/fuzz/fuzz_make_seeds" "$seeds"
    local format file n=0
    for format in jpeg bmp ico emf wmf; do
        if [[ -d "$CORPUS_DIR/$format" ]]; then
            while IFS= read -r -d '' file; do
                n=$((n + 1))
                cp "$file" "$seeds/$format/corpus-$n"
            done < <(find "$CORPUS_DIR/$format" -type f -print0)
        fi
        for file in "$seeds/$format"/*; do
            [[ -e "$file" ]] || continue
            { dispatch_byte "$format"; cat "$file"; } >"$seeds/dispatch/$format-$(basename "$file")"
        done
    done
    # A picture named with an extension the program does not read, and with none at all.
    for file in "$seeds/jpeg"/colour.jpg "$seeds/bmp"/rgb24.bmp; do
        { printf '\x06'; cat "$file"; } >"$seeds/dispatch/png-$(basename "$file")"
        { printf '\x07'; cat "$file"; } >"$seeds/dispatch/none-$(basename "$file")"
    done
    write_sound_seeds "$seeds/sound_decoder"
    echo "seeds: $(find "$seeds" -type f | wc -l) files in $seeds"
}

# Small sounds: the tests' short sound whole, bare and wrapped in tags; the surf's start with its
# Info frame (the gapless lengths) and without it.
write_sound_seeds() {
    local folder="$1" short="$SOURCE_DIR/tests/sound/fixtures/short.mp3"
    local surf="$SOURCE_DIR/assets/sound.mp3"
    cp "$short" "$folder/short.mp3"
    head -c 3000 "$surf" >"$folder/surf-start.mp3"
    head -c 3208 "$surf" | tail -c +209 >"$folder/surf-without-info.mp3"  # the Info frame is 208 bytes
    # An ID3v2.3 tag of 15 bytes (a title) in front, an ID3v1 tag at the end.
    {
        printf 'ID3\x03\x00\x00\x00\x00\x00\x0fTIT2\x00\x00\x00\x05\x00\x00\x00Surf'
        cat "$short"
        printf 'TAG%-125s' Surf
    } >"$folder/short-tagged.mp3"
}

# Every seed and regression input, once each; any failure fails the script.
replay() {
    local target inputs
    for target in "${TARGETS[@]}"; do
        inputs=("$BUILD_DIR/fuzz-seeds/$target")
        if [[ -d "$SOURCE_DIR/fuzz/regressions/$target" ]]; then
            inputs+=("$SOURCE_DIR/fuzz/regressions/$target")
        fi
        echo "== replay $target"
        "$BUILD_DIR/fuzz/${target}_fuzzer" "${LIMITS[@]}" -runs=0 "${inputs[@]}" \
            >"$BUILD_DIR/fuzz-replay-$target.log" 2>&1 || {
            tail -n 60 "$BUILD_DIR/fuzz-replay-$target.log"
            echo "FAILED: replay of $target" >&2
            return 1
        }
        grep -E '^(INFO: seed corpus|#[0-9]+[[:space:]]+(INITED|DONE))' \
            "$BUILD_DIR/fuzz-replay-$target.log" | tail -n 2
    done
}

# Fuzzes one target for <seconds>, growing <build>/fuzz-corpus/<target>.
fuzz_one() {
    local target="$1" seconds="$2"
    local corpus="$BUILD_DIR/fuzz-corpus/$target" artifacts="$BUILD_DIR/fuzz-artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    local inputs=("$corpus" "$BUILD_DIR/fuzz-seeds/$target")
    if [[ -d "$SOURCE_DIR/fuzz/regressions/$target" ]]; then
        inputs+=("$SOURCE_DIR/fuzz/regressions/$target")
    fi
    "$BUILD_DIR/fuzz/${target}_fuzzer" "${LIMITS[@]}" -max_total_time="$seconds" \
        -artifact_prefix="$artifacts" -print_final_stats=1 "${inputs[@]}"
}

run() {
    local seconds="$1" target failed=0
    for target in "${TARGETS[@]}"; do
        echo "== fuzz $target for ${seconds}s"
        if fuzz_one "$target" "$seconds" >"$BUILD_DIR/fuzz-run-$target.log" 2>&1; then
            grep -E '^stat::number_of_executed_units' "$BUILD_DIR/fuzz-run-$target.log" || true
        else
            tail -n 60 "$BUILD_DIR/fuzz-run-$target.log"
            echo "FAILED: fuzzing $target; the input is in $BUILD_DIR/fuzz-artifacts/$target/" >&2
            failed=1
        fi
    done
    return "$failed"
}

main() {
    local command="${1:-build}"
    build
    write_seeds
    case "$command" in
        build) ;;
        replay) replay ;;
        run)
            [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: $0 run <seconds>" >&2; exit 2; }
            replay
            run "$2"
            ;;
        one)
            # tools/fuzz.sh one <target> <seconds>: a single target, for long sessions.
            fuzz_one "$2" "$3"
            ;;
        *) echo "usage: $0 [build | replay | run <seconds> | one <target> <seconds>]" >&2; exit 2 ;;
    esac
}

main "$@"
