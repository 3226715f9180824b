// The click-to-sound and click-to-silence times of a sound button.
#include "bench/SwitchingTimes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestrovan::bench {

namespace {

// The first moment at or after `from` after which 20 ms stay silent, or NAN.
double SilenceFrom(const std::vector<std::int16_t>& samples, std::size_t from) {
    // A fiftieth of a second of samples makes the 20 ms that count as silence.
    const std::size_t quiet = kRate / 50;
    std::size_t run = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        // One sample louder than kSilence starts the count again, so a short dip within the sound
        // does not pass for its end.
        run = std::abs(samples[i]) > kSilence ? 0 : run + 1;
        if (run == quiet) {
            // The run ends at i, so its first sample is i + 1 - quiet: with a quiet of 4, a run
            // ending at 9 began at 6.
            return static_cast<double>(i + 1 - quiet);
        }
    }
    // The recording ended before a whole quiet run was found.
    return NAN;
}

}  // namespace

// Clicks through all the rounds first, keeping only their moments, and then looks each one up in a
// single copy of the recording.
Switching MeasureSwitching(const Setup& setup, ClickWatcher& releases, Recorder& recorder,
                           int times, double playing) {
    std::vector<std::pair<double, double>> clicks;
    Switching result;
    for (int i = 0; i < times; ++i) {
        double took = 0;
        const double on = Click(setup, releases, &took);
        result.xdotool.push_back(took * 1000);
        Sleep(playing);
        const double off = Click(setup, releases, &took);
        result.xdotool.push_back(took * 1000);
        // SilenceFrom does not stop at the next switch-on, so the sound needs this pause to die
        // away within its own round.
        Sleep(0.8);
        clicks.emplace_back(on, off);
    }
    recorder.WaitUntilRecorded(Now() - 0.1);
    const std::vector<std::int16_t> samples = recorder.Samples();
    for (const auto& [on, off] : clicks) {
        const double first = FirstSound(samples, recorder.SampleAt(on));
        const double silent = SilenceFrom(samples, recorder.SampleAt(off));
        // NAN is tested first, as it must not be cast to an index. A sound later than the
        // switch-off belongs to another round, so the whole pair is dropped.
        if (std::isnan(first) || recorder.TimeOf(static_cast<std::size_t>(first)) > off) {
            std::printf("  a switch-on was not heard before its switch-off\n");
            continue;
        }
        result.on.push_back((recorder.TimeOf(static_cast<std::size_t>(first)) - on) * 1000);
        // A switch-on still counts when its silence was not found, so `off` can be shorter than
        // `on`.
        if (!std::isnan(silent)) {
            result.off.push_back((recorder.TimeOf(static_cast<std::size_t>(silent)) - off) * 1000);
        }
    }
    return result;
}

void PrintSwitching(const char* who, const Switching& s, ClickWatcher& releases) {
    std::printf(
        "%s: click to sound median %.1f ms, max %.1f ms; click to silence median %.1f ms, "
        "max %.1f ms (%zu switch-ons; xdotool ran for a median %.1f ms); load %s\n",
        who, Median(s.on), Max(s.on), Median(s.off), Max(s.off), s.on.size(), Median(s.xdotool),
        LoadAverage().c_str());
    std::printf("  (X server stamp to this process: median %.1f ms)\n", releases.MedianArrivalMs());
    std::printf("  on:");
    for (double v : s.on) {
        std::printf(" %.0f", v);
    }
    std::printf("\n  off:");
    for (double v : s.off) {
        std::printf(" %.0f", v);
    }
    std::printf("\n");
}

}  // namespace kestrovan::bench
