#pragma once

// Checks on what a sound output played: which part of the surf a recording holds.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovan::test {

// A sample louder than this is sound: a null sink or file plays exact zeros when nothing plays.
constexpr int kSilence = 64;

// The sound file decoded by the program's own decoder, its first `seconds`, both channels
// averaged as a mono recording mixes them.
std::vector<std::int16_t> DecodedMono(const QString& fileName, double seconds);

// The first sample at or after `from` louder than kSilence; none if all is silent.
std::optional<std::size_t> FirstLoud(const std::vector<std::int16_t>& samples, std::size_t from);

// Where in `sound` the stretch of `recorded` that starts at `at` comes from: the offset (in
// samples) that matches it best, if the match is close (a normalized correlation above 0.9,
// which also holds while the stretch is being faded in). Searches the first second of `sound`.
std::optional<std::size_t> WhereInTheSound(const std::vector<std::int16_t>& recorded,
                                           std::size_t at, const std::vector<std::int16_t>& sound);

// Whether the recording, from the first loud sample at or after `from`, holds the sound from
// its beginning: the match lies no further into the sound than its first loud sample plus
// `fadeSamples` (the part a fade-in keeps below kSilence).
bool PlaysFromTheStart(const std::vector<std::int16_t>& recorded, std::size_t from,
                       const std::vector<std::int16_t>& sound, std::size_t fadeSamples = 0);

}  // namespace kestrovan::test
