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
# it has ended, so the surf is made to end just before the third tick: then it starts over at
# that tick, again and again, and the silence between two loops is only what the tick's timing
# and the output's buffering need. The length is what the player plays of the file: the decoder
# drops lame's encoder delay and padding (the file carries them in its LAME tag), which the
# tests check against the tick.
#
# The loop is seamless: both envelopes repeat exactly once per loop, and the noise is made a
# cross-fade longer than the loop; its tail is cross-faded into its head (equal power, as the
# two are unrelated noise), so the last sample flows into the first. Only a few milliseconds at
# either end ramp from and to silence: the player stops the sound for the short wait until the
# tick, and a hard stop or start of the noise would be heard as a click.
#
# sox runs with -R (repeatable), which seeds its noise generators the same way on every run, so
# the same sox and lame versions make the same file. Needs sox, libsox-fmt-mp3 and lame.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly rate=44100
readonly tick_ms=12000
readonly ticks=3
# How long before the third tick the sound ends, as bench/sound_bench measures it through
# PulseAudio. The tick restarts the sound only if the mixer has already played it to its end.
# The first loop's mixing starts when the output has opened after the click that enabled the
# timer (up to about 30 ms later); later loops start at the first output buffer after their
# tick (at most 17 ms); the tick itself comes within a few milliseconds. 50 ms covers these,
# and the wait heard at each loop is then 50 to 100 ms: this margin plus the output's
# buffering at the restart, less the buffering at the start.
readonly margin_ms=50
readonly crossfade_ms=3000 # tail into head
readonly declick_ms=5      # the ramps at both ends

readonly loop_samples=$(((tick_ms * ticks - margin_ms) * rate / 1000))
readonly crossfade_samples=$((crossfade_ms * rate / 1000))
readonly total_samples=$((loop_samples + crossfade_samples))
# synth counts samples at a rate of its own: its length is given in seconds.
readonly total_seconds=$(awk -v n="$total_samples" -v r="$rate" 'BEGIN { printf "%.6f", n / r }')
# Envelope frequencies that repeat exactly over the loop.
readonly swell_hz=$(awk -v n="$loop_samples" -v r="$rate" 'BEGIN { printf "%.9f", 3 * r / n }')
readonly wave_hz=$(awk -v n="$loop_samples" -v r="$rate" 'BEGIN { printf "%.9f", 5 * r / n }')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# synth ... amod multiplies the noise by the envelope; "exp" with its peak at 25 % of the period
# gives the quick rise and long fall of a breaking wave, the 20 % offset keeps a bed of hiss
# between waves.
sox -R -n -r "$rate" -c 1 -b 16 "$work/roar.wav" \
    synth "$total_seconds" brownnoise synth sine amod "$swell_hz" 30 gain -6 \
    lowpass 500 highpass 40 gain -n -3
sox -R -n -r "$rate" -c 1 -b 16 "$work/wash.wav" \
    synth "$total_seconds" pinknoise synth exp amod "$wave_hz" 20 0 25 gain -6 \
    highpass 250 lowpass 5000 gain -n -3
sox -R -m -v 0.65 "$work/roar.wav" -v 0.45 "$work/wash.wav" -b 32 "$work/long.wav"

# The loop: the head fades in (quarter sine) while the tail beyond the loop fades out (its
# cosine); from the end of the cross-fade on, the noise as it was.
sox -R "$work/long.wav" "$work/head.wav" trim 0 "${crossfade_samples}s" \
    fade q "${crossfade_samples}s"
sox -R "$work/long.wav" "$work/tail.wav" trim "${loop_samples}s" "${crossfade_samples}s" \
    fade q 0 "${crossfade_samples}s" "${crossfade_samples}s"
sox -R "$work/long.wav" "$work/rest.wav" trim "${crossfade_samples}s" \
    "$((loop_samples - crossfade_samples))s"
sox -R -m -v 1 "$work/head.wav" -v 1 "$work/tail.wav" "$work/joined.wav"
sox -R "$work/joined.wav" "$work/rest.wav" -b 16 "$work/surf.wav" gain -n -3 \
    fade h "$((declick_ms * rate / 1000))s" "${loop_samples}s" "$((declick_ms * rate / 1000))s"

lame --quiet -m m -b 64 --noreplaygain "$work/surf.wav" assets/sound.mp3

# The tests' sound: 0.3 s of quiet pink noise, just long enough to decode as a few frames.
mkdir -p tests/sound/fixtures
sox -R -n -r "$rate" -c 1 -b 16 "$work/short.wav" synth 0.3 pinknoise gain -n -12
lame --quiet -m m -b 64 --noreplaygain "$work/short.wav" tests/sound/fixtures/short.mp3

soxi -s "$work/surf.wav"
soxi assets/sound.mp3 tests/sound/fixtures/short.mp3
