#pragma once
// The wake-ups of the sound output's threads while the sound is held silent, for
// sound_output_bench: a player that stays quiet should leave the processor alone.
#include <filesystem>
#include <string>

namespace kestrovan::bench {

// Opens the surf, counts the wake-ups of the output's threads over 10 s right after the open and
// again after a switch-on and off, prints both with every thread; their figures for the summary
// line.
std::string MeasureIdleWakeUps(const std::filesystem::path& surf);

}  // namespace kestrovan::bench
