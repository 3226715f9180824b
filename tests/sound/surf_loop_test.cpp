// The surf as the player plays it, against the sound timer: the timer asks for play every 12
// seconds and the player starts the sound over only once it has ended, so a sound that ends
// before the third tick loops with only a short lull, and one that ends a moment after it waits
// twelve seconds more. A dropout of the output makes the sound end later than real time, so the
// sound ends far enough before the tick to ride out a few of them, and its seam is shaped so
// that the lull sounds like the sea. The file is decoded by the program's own decoder, as fast as
// the machine can: no waiting for real time.
#include "core/SoundLoop.h"
#include "ui/sound/Mp3Decoder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using test::SourceDir;

// How long before the third tick the sound must have ended: the output may fall behind real time
// by 300 ms in one loop, and it starts up to 30 ms after the click.
constexpr double kLeastMarginSeconds = 0.330;
// ... and at most: the wait until the tick is part of the lull.
constexpr double kMostMarginSeconds = 0.400;
// The lull a listener hears: what lies below a tenth of the median level at both ends, the wait
// until the tick, and the output's start at the restart (about 50 ms), in all at most...
constexpr double kMostLullSeconds = 0.500;
constexpr double kRestartBufferingSeconds = 0.050;

// The whole surf as the player gets it: its left channel (the surf is mono) and its rate.
struct Surf {
    std::vector<std::int16_t> left;
    int rate = 0;
    std::int64_t lengthFrames = 0;  // what the decoder says before reading
};

Surf DecodeSurf() {
    Surf surf;
    Mp3Decoder::Opened opened =
        Mp3Decoder::Open(QString::fromStdString((SourceDir() / "assets" / "sound.mp3").string()));
    EXPECT_NE(opened.decoder, nullptr) << opened.error.toStdString();
    if (opened.decoder == nullptr) {
        return surf;
    }
    Mp3Decoder& decoder = *opened.decoder;
    surf.rate = decoder.Rate();
    surf.lengthFrames = decoder.LengthFrames();
    const auto channels = static_cast<std::size_t>(decoder.Channels());
    std::vector<std::int16_t> block(4096 * channels);
    for (std::size_t got; (got = decoder.Read(block.data(), 4096)) > 0;) {
        for (std::size_t frame = 0; frame < got; ++frame) {
            surf.left.push_back(block[frame * channels]);
        }
    }
    EXPECT_FALSE(decoder.Failed());
    return surf;
}

double Level(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// What the player plays of the file (the decoder drops the encoder's delay and padding) ends
// a third of a second before the third tick of the sound timer.
TEST(SurfLoopTest, PlayedLengthEndsBeforeTheThirdTickWithRoomForDropouts) {
    const Surf surf = DecodeSurf();
    ASSERT_GT(surf.rate, 0);
    EXPECT_EQ(static_cast<std::int64_t>(surf.left.size()), surf.lengthFrames)
        << "the length the decoder states is not what it plays";
    const double played = static_cast<double>(surf.left.size()) / surf.rate;
    const double thirdTick = 3 * SoundLoop::kRetriggerMilliseconds / 1000.0;
    EXPECT_LE(played, thirdTick - kLeastMarginSeconds);
    EXPECT_GE(played, thirdTick - kMostMarginSeconds);
}

// Levels of consecutive windows of the given length.
std::vector<double> Levels(const std::vector<std::int16_t>& samples, std::size_t window) {
    std::vector<double> levels;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        levels.push_back(Level(samples, at, window));
    }
    return levels;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// How many windows from the start, or from the end, lie below the level.
std::size_t LeadingBelow(const std::vector<double>& levels, double level) {
    return static_cast<std::size_t>(
        std::find_if(levels.begin(), levels.end(), [&](double l) { return l >= level; }) -
        levels.begin());
}
std::size_t TrailingBelow(const std::vector<double>& levels, double level) {
    return static_cast<std::size_t>(
        std::find_if(levels.rbegin(), levels.rend(), [&](double l) { return l >= level; }) -
        levels.rbegin());
}

// Between its two ends the surf never falls silent: every 50 ms is at least a tenth as loud as
// the median, but for the quietest moments of the seam's fades.
TEST(SurfLoopTest, NeverFallsSilentBetweenItsEnds) {
    const Surf decoded = DecodeSurf();
    const std::vector<std::int16_t>& surf = decoded.left;
    const auto window = static_cast<std::size_t>(decoded.rate / 20);
    ASSERT_GT(surf.size(), 10 * window);
    const std::vector<double> levels = Levels(surf, window);
    const double median = Median(levels);
    const std::size_t seamWindows = 2;  // the fades' quiet ends, 100 ms
    for (std::size_t i = seamWindows; i + seamWindows < levels.size(); ++i) {
        EXPECT_GE(levels[i], 0.1 * median)
            << "quiet 50 ms at " << static_cast<double>(i) * 0.05 << " s";
    }
}

// The seam sounds like surf: the last wave draws back, a lull until the tick, the next wave
// comes in. Neither end jumps between silence and the full sound, and the lull a listener hears
// stays under half a second.
TEST(SurfLoopTest, TheSeamIsAWaveDrawingBackALullAndTheNextWave) {
    const Surf decoded = DecodeSurf();
    const std::vector<std::int16_t>& surf = decoded.left;
    const double played = static_cast<double>(surf.size()) / std::max(1, decoded.rate);
    const auto window = static_cast<std::size_t>(decoded.rate / 100);  // 10 ms
    ASSERT_GT(surf.size(), 100 * window);
    const std::vector<double> levels = Levels(surf, window);
    const double median = Median(levels);
    const double thirdTick = 3 * SoundLoop::kRetriggerMilliseconds / 1000.0;

    const double quietEnds = 0.01 * static_cast<double>(LeadingBelow(levels, 0.1 * median) +
                                                        TrailingBelow(levels, 0.1 * median));
    EXPECT_LE(quietEnds + (thirdTick - played) + kRestartBufferingSeconds, kMostLullSeconds);

    // From below a tenth of the median to half of it: the next wave comes in over more than
    // 30 ms, the last one draws back over more than 100 ms.
    const double comingIn = 0.01 * static_cast<double>(LeadingBelow(levels, 0.5 * median) -
                                                       LeadingBelow(levels, 0.1 * median));
    const double drawingBack = 0.01 * static_cast<double>(TrailingBelow(levels, 0.5 * median) -
                                                          TrailingBelow(levels, 0.1 * median));
    EXPECT_GE(comingIn, 0.030) << "the sound jumps in";
    EXPECT_GE(drawingBack, 0.100) << "the sound breaks off";
}

}  // namespace
}  // namespace kestrovan
