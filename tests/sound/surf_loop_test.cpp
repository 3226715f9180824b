// The surf as the mixer plays it, against the sound timer: the timer asks for play every 12
// seconds and the player starts the sound over only once it has ended, so a sound that ends
// before the third tick loops with only a short lull, and one that ends a moment after it waits
// twelve seconds more. A dropout of the output makes the mixer fall behind real time, so the
// sound ends far enough before the tick to ride out a few of them, and its seam is shaped so
// that the lull sounds like the sea. The file is decoded by SDL_mixer through SDL's file-writing
// driver (to /dev/null), which runs as fast as the machine can: no waiting for real time.
#include "core/SoundLoop.h"

#include "tests/support/TestSupport.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using test::SourceDir;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kChunkFrames = 256;

// How long before the third tick the sound must have ended: the output may fall behind real time
// by 300 ms in one loop, and the mixer starts up to 30 ms after the click.
constexpr double kLeastMarginSeconds = 0.330;
// ... and at most: the wait until the tick is part of the lull.
constexpr double kMostMarginSeconds = 0.400;
// The lull a listener hears: what lies below a tenth of the median level at both ends, the wait
// until the tick, and the output's buffering at the restart (about 50 ms), in all at most...
constexpr double kMostLullSeconds = 0.500;
constexpr double kRestartBufferingSeconds = 0.050;

// Everything the mixer mixed, in order, and where the music ended in it.
struct Mixed {
    std::mutex mutex;
    std::vector<std::int16_t> left;  // the left channel; the surf is mono
    std::atomic<long> endFrame{-1};
};
Mixed* mixed = nullptr;

void Collect(void*, Uint8* stream, int length) {
    std::lock_guard<std::mutex> lock(mixed->mutex);
    const auto* samples = reinterpret_cast<const std::int16_t*>(stream);
    for (int i = 0; i < length / 2; i += kChannels) {
        mixed->left.push_back(samples[i]);
    }
}

// Runs on the mixer's thread in the middle of a chunk: the music ended inside the chunk being
// mixed, after the frames already collected.
void MusicFinished() {
    std::lock_guard<std::mutex> lock(mixed->mutex);
    mixed->endFrame = static_cast<long>(mixed->left.size());
}

class SurfLoopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }

    void SetUp() override {
        mixed = &mixed_;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kChunkFrames), 0) << Mix_GetError();
    }

    void TearDown() override {
        Mix_HookMusicFinished(nullptr);
        Mix_SetPostMix(nullptr, nullptr);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixed = nullptr;
    }

    // Plays the surf once to its end and returns the left channel of what the mixer played of
    // it; `played` gets its length in seconds, to a chunk (6 ms).
    std::vector<std::int16_t> PlaySurf(double& played) {
        const std::string path = (SourceDir() / "assets" / "sound.mp3").string();
        Mix_Music* music = Mix_LoadMUS(path.c_str());
        EXPECT_NE(music, nullptr) << Mix_GetError();
        if (music == nullptr) {
            return {};
        }
        Mix_HookMusicFinished(MusicFinished);
        Mix_SetPostMix(Collect, nullptr);
        Mix_PlayMusic(music, 1);
        // Faster than real time; a minute is patience for a machine that is very busy.
        for (int waited = 0; mixed_.endFrame < 0 && waited < 60000; waited += 10) {
            SDL_Delay(10);
        }
        Mix_FreeMusic(music);
        std::lock_guard<std::mutex> lock(mixed_.mutex);
        played = static_cast<double>(mixed_.endFrame) / kRate;
        const long end = std::max(0L, mixed_.endFrame.load());
        return {mixed_.left.begin(), mixed_.left.begin() + end};
    }

    Mixed mixed_;
};

double Level(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// What the mixer plays of the file (the decoder drops the encoder's delay and padding) ends
// a third of a second before the third tick of the sound timer.
TEST_F(SurfLoopTest, PlayedLengthEndsBeforeTheThirdTickWithRoomForDropouts) {
    double played = 0;
    PlaySurf(played);
    const double thirdTick = 3 * SoundLoop::kRetriggerMilliseconds / 1000.0;
    ASSERT_GT(played, 0.0) << "the music did not end";
    EXPECT_LE(played + kChunkFrames / double(kRate), thirdTick - kLeastMarginSeconds);
    EXPECT_GE(played, thirdTick - kMostMarginSeconds - kChunkFrames / double(kRate));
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
TEST_F(SurfLoopTest, NeverFallsSilentBetweenItsEnds) {
    double played = 0;
    const std::vector<std::int16_t> surf = PlaySurf(played);
    const std::size_t window = kRate / 20;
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
TEST_F(SurfLoopTest, TheSeamIsAWaveDrawingBackALullAndTheNextWave) {
    double played = 0;
    const std::vector<std::int16_t> surf = PlaySurf(played);
    const std::size_t window = kRate / 100;  // 10 ms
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
