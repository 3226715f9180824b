#!/usr/bin/env bash
# Makes assets/sound.mp3, the surf the program plays during the exercise, and the short sound
# the player's tests play to its end (tests/sound/fixtures/short.mp3). Everything is synthesized
# from noise, so there is no recording of unknown origin in the project.
#
# The surf is two layers over 30 seconds:
#   - a low roar: brown noise, lowpassed, swelling slowly (a 10 s sine envelope);
#   - the breaking wash: pink noise, bandpassed, shaped by an exponential envelope that rises
#     fast and ebbs slowly, four waves of 7.5 s.
# Both periods divide the length, so the end joins the start and the sound loops without a
# seam; short fades at both ends hide the join of the noise itself.
#
# sox runs with -R (repeatable), which seeds its noise generators the same way on every run, so
# the same sox and lame versions make the same file. Needs sox, libsox-fmt-mp3 and lame.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly length=30    # seconds; 4 waves of 7.5 s and 3 swells of 10 s fit exactly
readonly rate=44100
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# synth ... amod multiplies the noise by the envelope; "exp" with its peak at 25 % of the period
# gives the quick rise and long fall of a breaking wave, the 20 % offset keeps a bed of hiss
# between waves.
sox -R -n -r "$rate" -c 1 -b 16 "$work/roar.wav" \
    synth "$length" brownnoise synth sine amod 0.1 30 gain -6 \
    lowpass 500 highpass 40 gain -n -3
sox -R -n -r "$rate" -c 1 -b 16 "$work/wash.wav" \
    synth "$length" pinknoise synth exp amod 0.133333 20 0 25 gain -6 \
    highpass 250 lowpass 5000 gain -n -3
sox -R -m -v 0.65 "$work/roar.wav" -v 0.45 "$work/wash.wav" "$work/surf.wav" \
    fade t 0.4 "$length" 0.4 gain -n -3

lame --quiet -m m -b 64 --resample 44.1 --noreplaygain "$work/surf.wav" assets/sound.mp3

# The tests' sound: 0.3 s of quiet pink noise, just long enough to decode as a few frames.
mkdir -p tests/sound/fixtures
sox -R -n -r "$rate" -c 1 -b 16 "$work/short.wav" synth 0.3 pinknoise gain -n -12
lame --quiet -m m -b 64 --noreplaygain "$work/short.wav" tests/sound/fixtures/short.mp3

soxi assets/sound.mp3 tests/sound/fixtures/short.mp3
