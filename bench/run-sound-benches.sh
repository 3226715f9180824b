#!/bin/sh
# Every figure of the sound on both servers (PulseAudio and PipeWire), first on a quiet machine,
# then with two CPU-bound loops beside it (--spin 2):
#   - sound_bench, once per server: click to sound and click to silence, the program's and the
#     floor's (a bare client); its loops are left to sound_output_bench;
#   - sound_output_bench, both servers in one run: the window's waits (the surf and an hour-long
#     sound), idle wake-ups held silent, the position against what was heard, and the passes of
#     the loop beside pacat's.
# Each bench prints its SUMMARY lines; they are gathered at the end.
#
#   bench/run-sound-benches.sh [build folder] [passes]
# The build folder defaults to ./build, the passes of the loop to ten.
set -u
build=${1:-build}
passes=${2:-10}
log=$(mktemp /tmp/sound-benches-XXXXXX.log)
for spin in 0 2; do
    for server in pulseaudio pipewire; do
        echo "== sound_bench --server $server --spin $spin"
        "$build/bench/sound_bench" --server "$server" --spin "$spin" --loops 0
    done
    echo "== sound_output_bench --spin $spin --passes $passes"
    "$build/bench/sound_output_bench" --spin "$spin" --passes "$passes"
done 2>&1 | tee "$log"
echo "== every SUMMARY"
grep '^SUMMARY' "$log"
rm -f "$log"
