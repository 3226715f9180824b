// The sound output's position against what the recording says was heard.
#include "bench/PositionAgainstRecording.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace kestrovan::bench {

namespace {

// The stretch of the recording set against the surf: 2048 samples, 46 ms.
constexpr std::size_t kMatchWindow = 2048;

// The defaults mean "not found": a score of 0 is below the 0.7 that CompareWithRecording asks for,
// so the NAN frame goes no further.
struct Match {
    double frame = NAN;  // the surf's frame heard at the window's middle
    double score = 0;    // normalized correlation
};

// Where in the surf the recording's window that starts at `start` comes from, searched within
// `reach` frames either side of `expected` (the surf's frame at the window's start).
Match FindInSurf(const std::vector<std::int16_t>& recorded, std::size_t start,
                 const std::vector<float>& surf, double expected, std::size_t reach) {
    Match best;
    // Near the end of the recording a full window may not have arrived yet.
    if (start + kMatchWindow > recorded.size()) {
        return best;
    }
    double recordedEnergy = 0;
    for (std::size_t i = 0; i < kMatchWindow; ++i) {
        recordedEnergy += static_cast<double>(recorded[start + i]) * recorded[start + i];
    }
    // The sum of squares for a root mean square level of 100, in 16-bit sample units.
    if (recordedEnergy < kMatchWindow * 100.0 * 100.0) {
        return best;  // too quiet to place
    }
    const auto centre = static_cast<long>(std::lround(expected));
    // Clamped so that every window tried lies inside the surf, which must therefore be at least
    // one window long. The caller's margin of 0.3 s at either end sees to that at ordinary rates.
    const long from = std::max(0L, centre - static_cast<long>(reach));
    const long to =
        std::min(static_cast<long>(surf.size() - kMatchWindow), centre + static_cast<long>(reach));
    std::vector<float> window(recorded.begin() + static_cast<std::ptrdiff_t>(start),
                              recorded.begin() + static_cast<std::ptrdiff_t>(start + kMatchWindow));
    double energy = 0;  // of the surf's window at the offset, kept as the offset moves on
    for (std::size_t i = 0; i < kMatchWindow; ++i) {
        energy += static_cast<double>(surf[static_cast<std::size_t>(from) + i]) *
                  surf[static_cast<std::size_t>(from) + i];
    }
    for (long offset = from; offset <= to; ++offset) {
        const float* candidate = surf.data() + offset;
        if (offset > from) {
            const double left = candidate[-1];
            const double entered = candidate[kMatchWindow - 1];
            // Moving on by one frame drops one sample and adds one, so the energy need not be
            // summed afresh at every offset. Rounding could take it just below zero, hence the
            // max.
            energy = std::max(0.0, energy - left * left + entered * entered);
        }
        float product = 0;
        for (std::size_t i = 0; i < kMatchWindow; ++i) {
            product += window[i] * candidate[i];
        }
        // Dividing by both energies makes loudness cancel out: the surf recorded at half volume
        // scores about the same. The 1 avoids a division by zero over silence in the surf.
        const double score = product / std::sqrt(recordedEnergy * energy + 1);
        if (score > best.score) {
            best.score = score;
            best.frame = static_cast<double>(offset) + kMatchWindow / 2.0;
        }
    }
    return best;
}

}  // namespace

std::vector<float> Mono(const DecodedSound& sound) {
    // The sound must have been decoded: one that failed to open has 0 channels, which cannot be
    // divided by.
    std::vector<float> mono(sound.samples.size() / static_cast<std::size_t>(sound.channels));
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0;
        for (int channel = 0; channel < sound.channels; ++channel) {
            sum += sound.samples[frame * static_cast<std::size_t>(sound.channels) +
                                 static_cast<std::size_t>(channel)];
        }
        mono[frame] = sum / static_cast<float>(sound.channels);
    }
    return mono;
}

PositionErrors CompareWithRecording(const std::vector<Stamp>& stamps, Recorder& recorder,
                                    const std::vector<float>& surf, int rate, double loopStart,
                                    double passSeconds, Moments moments) {
    PositionErrors errors;
    // One copy for all the stamps. Samples that arrive later are not in it, and FindInSurf turns
    // down a window that reaches past its end. Windows are compared sample for sample, so the
    // surf's rate has to be the recorder's 44100.
    const std::vector<std::int16_t> recorded = recorder.Samples();
    const double length = static_cast<double>(surf.size());
    for (const Stamp& stamp : stamps) {
        // Away from the sound's ends, where the recording may hold silence or the next pass.
        if (!stamp.playing || stamp.frame < 0.3 * rate || stamp.frame > length - 0.3 * rate) {
            continue;
        }
        const std::size_t heardNow = moments == Moments::Arrival
                                         ? recorder.SampleAt(stamp.at)
                                         : recorder.SteadySampleAt(stamp.at);
        // No room for half a window before the moment. SteadySampleAt also gives 0 when no read
        // lies near it; such stamps are skipped without counting as unplaced.
        if (heardNow < kMatchWindow / 2) {
            continue;
        }
        const std::size_t windowStart = heardNow - kMatchWindow / 2;
        // Moved back half a window like the recording's start, so that the middle of both stands
        // for the stamp's moment.
        const double expected = stamp.frame - kMatchWindow / 2.0;
        Match match =
            FindInSurf(recorded, windowStart, surf, expected, static_cast<std::size_t>(rate / 5));
        // The first search covers 0.2 s either side, 8820 frames at 44100 Hz. Just when that finds
        // nothing convincing is the far slower search of 3 s either side made, for a position that
        // is badly off.
        if (match.score < 0.7) {
            match = FindInSurf(recorded, windowStart, surf, expected,
                               static_cast<std::size_t>(rate * 3));
        }
        if (match.score < 0.7) {
            ++errors.unplaced;
            continue;
        }
        // Positive when the output claims to be ahead of what was heard: frame 88200 against 86877
        // heard is 1323 frames, or +30 ms.
        const double error = (stamp.frame - match.frame) * 1000 / rate;
        errors.signed_.push_back(error);
        errors.absolute.push_back(std::abs(error));
        // Rounds down to the pass the stamp falls in: 80 s into a loop of 36 s passes is the third
        // pass, which began at 72 s. If 7.9 s of the surf is heard there, 8 s after the tick, the
        // entry below is -100 ms.
        const double passStart =
            loopStart + std::floor((stamp.at - loopStart) / passSeconds) * passSeconds;
        errors.againstClock.push_back(match.frame * 1000 / rate - (stamp.at - passStart) * 1000);
    }
    return errors;
}

std::string PrintPositionErrors(const char* what, const PositionErrors& errors,
                                const std::string& tag) {
    std::printf(
        "position against what was heard, %s: |position - heard| median %.1f ms, max %.1f ms; "
        "position - heard median %+.1f ms (%zu stamps placed, %d not); heard against the wall "
        "clock since the pass's tick median %+.0f ms, from %+.0f to %+.0f ms; load %s\n",
        what, Median(errors.absolute), Max(errors.absolute), Median(errors.signed_),
        errors.absolute.size(), errors.unplaced, Median(errors.againstClock),
        errors.againstClock.empty()
            ? NAN
            : *std::min_element(errors.againstClock.begin(), errors.againstClock.end()),
        Max(errors.againstClock), LoadAverage().c_str());
    std::fflush(stdout);
    char figures[256];
    // The stamps figure is placed/unplaced, so 400/3 means three stamps had no match. With no
    // stamp placed the medians and maxima are NAN, and figures longer than the buffer are cut off.
    std::snprintf(figures, sizeof figures,
                  " %s_ms=%.1f/%.1f %s_bias_ms=%+.1f %s_stamps=%zu/%d %s_heard_vs_clock_ms=%+.0f",
                  tag.c_str(), Median(errors.absolute), Max(errors.absolute), tag.c_str(),
                  Median(errors.signed_), tag.c_str(), errors.absolute.size(), errors.unplaced,
                  tag.c_str(), Median(errors.againstClock));
    return figures;
}

}  // namespace kestrovan::bench
