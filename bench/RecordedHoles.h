#pragma once
// The holes in what a sound server played, found in a recording of its sink: stretches far below
// the sound's usual level and gaps of silence, printed with where they fall. Shared by the sound
// benches, which play the surf in loops and look for what a listener would hear missing.
#include "bench/PrivateSoundServer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::bench {

struct Holes {
    double longestMs = NAN;  // the longest stretch below 10 % of the median level
    int gaps = 0;            // silent runs over 2 ms
    double longestGapMs = 0;
    int over500 = 0;  // stretches below 10 % longer than 500 ms
    int over800 = 0;  // and longer than 800 ms
};

// The holes of a long stretch of playing: the longest run of consecutive 50 ms windows below
// 10 % of the median window level (and, with `listFrom` set, every run at least that long with
// where it falls), and every run of silent samples longer than 2 ms.
Holes PrintHoles(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
                 double startedAt, Recorder& recorder, double listFrom = 0);

// The holes of the recording from the first sound heard after `from` (its first 100 ms left
// out, where the sound sets in) up to `to`, every stretch of 300 ms or more listed with where it
// falls after `from`; `heading` is printed before them. When no sound came there are none: the
// bench says "<what>: no sound" and the summary takes " <what>=no-sound".
std::optional<Holes> PrintHolesAfterFirstSound(const char* what, Recorder& recorder, double from,
                                               double to, std::string& summary,
                                               const std::string& heading = "");

// The holes' figures for a summary line, each with a space before it.
std::string HoleFigures(const Holes& holes);

}  // namespace kestrovan::bench
