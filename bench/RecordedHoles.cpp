// The holes in a recording of what a sound server played.
#include "bench/RecordedHoles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrovan::bench {

// The holes of a long stretch of playing: the longest run of consecutive 50 ms windows below
// 10 % of the median window level (and, with `listFrom` set, every run at least that long with
// where it falls), and every run of silent samples longer than 2 ms.
Holes PrintHoles(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
                 double startedAt, Recorder& recorder, double listFrom) {
    Holes holes;
    // A twentieth of a second of samples. A remainder at the end too short for a full window is
    // left out of the levels.
    const std::size_t window = kRate / 20;
    std::vector<double> levels;
    for (std::size_t at = from; at + window <= to; at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        // The root mean square of the window. A window otherwise at the median level must be more
        // than 99 % silent to fall below a tenth of it.
        levels.push_back(std::sqrt(sum / window));
    }
    const double median = Median(levels);
    std::size_t run = 0;
    std::size_t longest = 0;
    std::string listed;
    // Goes one step past the last window, so that a run reaching the end of the recording is
    // closed and counted too.
    for (std::size_t i = 0; i <= levels.size(); ++i) {
        if (i < levels.size() && levels[i] < 0.1 * median) {
            ++run;
            continue;
        }
        longest = std::max(longest, run);
        // Strictly longer: 10 windows are 500 ms and do not count, 11 do. A run of 17, 850 ms,
        // counts in both figures.
        holes.over500 += run * 50 > 500 ? 1 : 0;
        holes.over800 += run * 50 > 800 ? 1 : 0;
        if (listFrom > 0 && static_cast<double>(run) * 50 >= listFrom * 1000) {
            // Here i is the first window after the run. For a run over windows 4 to 9, i is 10 and
            // run is 6, so it starts 4 windows, 200 ms, after from.
            const std::size_t start = from + (i - run) * window;
            char entry[64];
            std::snprintf(entry, sizeof entry, " %.1f s: %zu ms;",
                          recorder.TimeOf(start) - startedAt, run * 50);
            listed += entry;
        }
        run = 0;
    }
    holes.longestMs = static_cast<double>(longest) * 50;
    std::printf(
        "loops: %.1f s played, median level %.0f, longest stretch below 10 %% of it: "
        "%zu ms (50 ms windows); load %s\n",
        static_cast<double>(to - from) / kRate, median, longest * 50, LoadAverage().c_str());
    if (listFrom > 0) {
        std::printf(
            "  stretches below 10 %% of at least %.0f ms (seconds after the click: "
            "length):%s\n",
            listFrom * 1000, listed.empty() ? " none" : listed.c_str());
    }
    std::printf("  silent gaps over 2 ms (seconds after the click: length):");
    // The second search goes sample by sample, because short gaps hardly show in the levels: 5 ms
    // of silence in a 50 ms window still leaves about 95 % of its level.
    std::size_t gapStart = 0;
    std::size_t gapLength = 0;
    int gaps = 0;
    double longestGap = 0;
    // As with the windows, the extra step at to closes a last gap; i < to is tested first, so
    // samples[to] is not read.
    for (std::size_t i = from; i <= to; ++i) {
        if (i < to && std::abs(samples[i]) <= kSilence) {
            // Only the first silent sample of a gap, when the length is still 0, sets its start.
            if (gapLength++ == 0) {
                gapStart = i;
            }
            continue;
        }
        if (gapLength > kRate / 500) {
            const double ms = 1000.0 * static_cast<double>(gapLength) / kRate;
            std::printf(" %.3f: %.1f ms;", recorder.TimeOf(gapStart) - startedAt, ms);
            longestGap = std::max(longestGap, ms);
            ++gaps;
        }
        gapLength = 0;
    }
    std::printf(" %d gaps, longest %.1f ms\n", gaps, longestGap);
    holes.gaps = gaps;
    holes.longestGapMs = longestGap;
    return holes;
}

std::optional<Holes> PrintHolesAfterFirstSound(const char* what, Recorder& recorder, double from,
                                               double to, std::string& summary,
                                               const std::string& heading) {
    // One copy serves both the search for the first sound and the measuring, so the index found
    // fits the samples measured.
    const std::vector<std::int16_t> samples = recorder.Samples();
    const double first = FirstSound(samples, recorder.SampleAt(from));
    // Must come before the cast to an index below, since converting NaN to an integer is
    // undefined.
    if (std::isnan(first)) {
        std::printf("%s: no sound\n", what);
        summary += std::string(" ") + what + "=no-sound";
        return std::nullopt;
    }
    std::printf("%s", heading.c_str());
    return PrintHoles(samples, static_cast<std::size_t>(first) + kRate / 10, recorder.SampleAt(to),
                      from, recorder, 0.3);
}

// Gives for instance " longest_below10_ms=350 over800=0 gaps=2 longest_gap_ms=12.5"; over500 is
// not among the figures.
std::string HoleFigures(const Holes& holes) {
    char figures[128];
    std::snprintf(figures, sizeof figures,
                  " longest_below10_ms=%.0f over800=%d gaps=%d longest_gap_ms=%.1f",
                  holes.longestMs, holes.over800, holes.gaps, holes.longestGapMs);
    return figures;
}

}  // namespace kestrovan::bench
