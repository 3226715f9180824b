/*
 * Decodes a sound file to mono samples and finds which part of it a recording holds.
 * PlaysFromTheStart ties the steps together: FirstLoud finds where each side stops being silent,
 * WhereInTheSound slides the recorded stretch along the decoded sound, and the offset it finds is
 * held against the sound's own start. The functions share no state, and a failure comes back as an
 * empty vector, an empty optional or false.
 */
#include "tests/sound/Recording.h"

#include "ui/sound/Mp3Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrovan::test {

namespace {

// The stretch compared: 100 ms at 44.1 kHz.
constexpr std::size_t kStretch = 4410;
constexpr double kCloseMatch = 0.9;

}  // namespace

std::vector<std::int16_t> DecodedMono(const QString& fileName, double seconds) {
    Mp3Decoder::Opened opened = Mp3Decoder::Open(fileName);
    std::vector<std::int16_t> mono;
    if (opened.decoder == nullptr) {
        return mono;
    }
    Mp3Decoder& decoder = *opened.decoder;
    const auto wanted = static_cast<std::size_t>(seconds * decoder.Rate());
    const auto channels = static_cast<std::size_t>(decoder.Channels());
    std::vector<std::int16_t> block(1024 * channels);
    // Blocks are whole, so the last may overshoot: 0.05 s at 44100 Hz wants 2205 frames, three
    // full reads give 3072, and the resize below trims them.
    while (mono.size() < wanted) {
        const std::size_t got = decoder.Read(block.data(), 1024);
        if (got == 0) {
            break;
        }
        for (std::size_t frame = 0; frame < got; ++frame) {
            long sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += block[frame * channels + channel];
            }
            // The divisor is cast to long because an unsigned one would turn a negative sum into a
            // huge positive number.
            mono.push_back(static_cast<std::int16_t>(sum / static_cast<long>(channels)));
        }
    }
    mono.resize(std::min(mono.size(), wanted));
    return mono;
}

std::optional<std::size_t> FirstLoud(const std::vector<std::int16_t>& samples, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > kSilence) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> WhereInTheSound(const std::vector<std::int16_t>& recorded,
                                           std::size_t at, const std::vector<std::int16_t>& sound) {
    if (at + kStretch > recorded.size() || sound.size() < kStretch) {
        return std::nullopt;
    }
    double recordedEnergy = 0;
    for (std::size_t i = 0; i < kStretch; ++i) {
        recordedEnergy += static_cast<double>(recorded[at + i]) * recorded[at + i];
    }
    double best = 0;
    std::size_t bestOffset = 0;
    // Tries each offset where a full stretch fits: 44100 samples give 39691 offsets of 4410
    // products each, so a long `sound` is slow.
    for (std::size_t offset = 0; offset + kStretch <= sound.size(); ++offset) {
        double product = 0;
        double soundEnergy = 0;
        for (std::size_t i = 0; i < kStretch; ++i) {
            product += static_cast<double>(recorded[at + i]) * sound[offset + i];
            soundEnergy += static_cast<double>(sound[offset + i]) * sound[offset + i];
        }
        // Dividing by both energies cancels a constant volume; the 1.0 avoids dividing zero by
        // zero when both stretches are silent.
        const double match = product / std::sqrt(recordedEnergy * soundEnergy + 1.0);
        if (match > best) {
            best = match;
            bestOffset = offset;
        }
    }
    if (best < kCloseMatch) {
        return std::nullopt;
    }
    return bestOffset;
}

bool PlaysFromTheStart(const std::vector<std::int16_t>& recorded, std::size_t from,
                       const std::vector<std::int16_t>& sound, std::size_t fadeSamples) {
    const std::optional<std::size_t> heard = FirstLoud(recorded, from);
    const std::optional<std::size_t> soundStarts = FirstLoud(sound, 0);
    if (!heard || !soundStarts) {
        return false;
    }
    // Also empty when fewer than 4410 samples follow the first loud one, so a recording read too
    // early gives false.
    const std::optional<std::size_t> offset = WhereInTheSound(recorded, *heard, sound);
    // A tenth of a second of slack: the recording's first loud sample may fall a little later
    // in the sound than the file's, as the server's mixing rounds.
    return offset && *offset <= *soundStarts + fadeSamples + kStretch;
}

}  // namespace kestrovan::test
