#!/usr/bin/env bash
# The tests that hand work between threads, again under ThreadSanitizer (gcc), in a tree of their
# own (TSAN_BUILD_DIR, default build-tsan). Not part of `make test`: the build takes as long as
# the normal one, and the programs run several times slower.
#
#   tools/tsan.sh                 build, then run the sound tests and the main window's tests
#   tools/tsan.sh <test> ...      build, then run those test programs only (names in <build>/tests)
#
# Qt is not built with the sanitizer: tests/tsan/tsan.supp hides reports with a frame in Qt (read
# its head). The test programs start sound servers, pactl and parec through QProcess, whose
# children the sanitizer would mistake for forks: tests/tsan/clone_passthrough.c is preloaded to
# keep them out of its sight. Any report fails the script.
set -euo pipefail

SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${TSAN_BUILD_DIR:-$SOURCE_DIR/build-tsan}"
DEFAULT_TESTS=(sound_output_open_test sound_output_test sound_server_test
    sound_server_identity_test sound_server_outage_test media_player_test
    media_player_playback_test mp3_decoder_test surf_loop_test alsa_output_test
    sound_loop_test sound_instruction_window_test main_window_test)

cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
tests=("$@")
((${#tests[@]} > 0)) || tests=("${DEFAULT_TESTS[@]}")
cmake --build "$BUILD_DIR" -j "${TSAN_JOBS:-2}" --target "${tests[@]}"
cc -O2 -shared -fPIC "$SOURCE_DIR/tests/tsan/clone_passthrough.c" -o "$BUILD_DIR/clone_passthrough.so" -ldl

export TSAN_OPTIONS="suppressions=$SOURCE_DIR/tests/tsan/tsan.supp:exitcode=66:${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
failed=()
for test in "${tests[@]}"; do
    echo "== $test"
    if ! (cd "$BUILD_DIR/tests" &&
        LD_PRELOAD="$BUILD_DIR/clone_passthrough.so" "./$test" --gtest_brief=1); then
        failed+=("$test")
    fi
done
if ((${#failed[@]} > 0)); then
    echo "failed under ThreadSanitizer: ${failed[*]}"
    exit 1
fi
echo "no report, every test passed"
