#!/usr/bin/env bash
# Makes assets/sound.mp3, the surf the program plays during the exercise, and the short sound
# the player's tests play to its end (tests/sound/fixtures/short.mp3). Everything is synthesized
# from noise, so there is no recording of unknown origin in the project.
#
# The surf is two layers:
#   - a low roar: brown noise, lowpassed, swelling slowly (three swells per loop);
#   - the breaking wash: pink noise, bandpassed, shaped by an exponential envelope that rises
#     fast and ebbs slowly (five waves per loop).
#
# The sound timer asks for play every 12 seconds and the player starts the sound over only once
# it has ended, so the surf is made to end a little before the third tick: then it starts over at
# that tick, again and again. The length is what the player plays of the file: the decoder drops
# lame's encoder delay and padding (the file carries them in its LAME tag), which the tests
# check against the tick.
#
# The seam is shaped the way surf sounds: the last wave draws back (the sound fades out over its
# last 1.2 s, slowly at first), a lull until the tick, and the next wave comes in (a 0.25 s
# fade-in). Both envelopes repeat exactly once per loop, so the wash is at its ebb at both ends.
# A seam like this needs no precision: the lull may grow or shrink by a few hundred milliseconds
# and still sounds like the sea, where a seamless join broke into a twelve-second hole whenever
# the output fell more than a few tens of milliseconds behind.
#
# sox runs with -R (repeatable), which seeds its noise generators the same way on every run, so
# the same sox and lame versions make the same file. Needs sox, libsox-fmt-mp3, lame and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly rate=44100
readonly tick_ms=12000
readonly ticks=3
# How long before the third tick the sound ends. The tick restarts the sound only if the mixer
# has already played it to its end, and a dropout of the sound server's chain makes the mixer
# fall behind real time by its length; the first loop's mixing also starts up to about 30 ms
# after the click. 350 ms lets the output fall behind by up to about 320 ms in one loop. The
# lull heard at the seam is this margin plus the output's buffering at the restart (about
# 50 ms) plus the quietest few tens of milliseconds of the two fades: under half a second.
readonly margin_ms=350
readonly recede_ms=1200 # the last wave drawing back
readonly arrive_ms=250  # the next wave coming in

readonly loop_samples=$(((tick_ms * ticks - margin_ms) * rate / 1000))
# synth counts samples at a rate of its own: its length is given in seconds.
readonly loop_seconds=$(awk -v n="$loop_samples" -v r="$rate" 'BEGIN { printf "%.6f", n / r }')
# Envelope frequencies that repeat exactly over the loop.
readonly swell_hz=$(awk -v n="$loop_samples" -v r="$rate" 'BEGIN { printf "%.9f", 3 * r / n }')
readonly wave_hz=$(awk -v n="$loop_samples" -v r="$rate" 'BEGIN { printf "%.9f", 5 * r / n }')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# synth ... amod multiplies the noise by the envelope; "exp" with its peak at 25 % of the period
# gives the quick rise and long fall of a breaking wave, the 20 % offset keeps a bed of hiss
# between waves.
sox -R -n -r "$rate" -c 1 -b 16 "$work/roar.wav" \
    synth "$loop_seconds" brownnoise synth sine amod "$swell_hz" 30 gain -6 \
    lowpass 500 highpass 40 gain -n -3
sox -R -n -r "$rate" -c 1 -b 16 "$work/wash.wav" \
    synth "$loop_seconds" pinknoise synth exp amod "$wave_hz" 20 0 25 gain -6 \
    highpass 250 lowpass 5000 gain -n -3
sox -R -m -v 0.65 "$work/roar.wav" -v 0.45 "$work/wash.wav" -b 16 "$work/mixed.wav" \
    trim 0 "${loop_samples}s" gain -n -3

# The seam's fades. Coming in: 1 - (1 - x)^4, a quick rise that eases into the full sound.
# Drawing back: 1 - (1 - r)^6 of the time r still left, which keeps most of the level until the
# last few hundred milliseconds and is below a tenth of it only for the last 2.5 %. Neither
# jumps: both start from silence with a finite slope.
python3 - "$work/mixed.wav" "$work/surf.wav" "$((arrive_ms * rate / 1000))" \
    "$((recede_ms * rate / 1000))" <<'SHAPE'
import array
import sys
import wave

source, target, arrive, recede = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with wave.open(source) as sound:
    params = sound.getparams()
    samples = array.array("h", sound.readframes(sound.getnframes()))
for i in range(arrive):
    samples[i] = round(samples[i] * (1 - (1 - i / arrive) ** 4))
last = len(samples) - 1
for i in range(recede):
    samples[last - i] = round(samples[last - i] * (1 - (1 - i / recede) ** 6))
with wave.open(target, "wb") as sound:
    sound.setparams(params)
    sound.writeframes(samples.tobytes())
SHAPE

lame --quiet -m m -b 64 --noreplaygain "$work/surf.wav" assets/sound.mp3

# The tests' sound: 0.3 s of quiet pink noise, just long enough to decode as a few frames.
mkdir -p tests/sound/fixtures
sox -R -n -r "$rate" -c 1 -b 16 "$work/short.wav" synth 0.3 pinknoise gain -n -12
lame --quiet -m m -b 64 --noreplaygain "$work/short.wav" tests/sound/fixtures/short.mp3

soxi -s "$work/surf.wav"
soxi assets/sound.mp3 tests/sound/fixtures/short.mp3
