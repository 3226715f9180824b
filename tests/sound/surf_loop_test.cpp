// The surf as the mixer plays it, against the sound timer: the timer asks for play every 12
// seconds and the player starts the sound over only once it has ended, so a sound that ends
// just before the third tick loops with only a short wait, and one that ends a moment after it
// waits twelve seconds more. The file is decoded by SDL_mixer through SDL's file-writing driver
// (to /dev/null), which runs as fast as the machine can: no waiting for real time.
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

// How long before the third tick the sound must have ended: the tick's own lateness and the
// mixer's start after the click (tens of milliseconds) and its running ahead of the output
// (a buffer) are covered.
constexpr double kLeastMarginSeconds = 0.040;
// ... and at most: the wait until the tick is a hole in the surf.
constexpr double kMostMarginSeconds = 0.100;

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
// just before the third tick of the sound timer.
TEST_F(SurfLoopTest, PlayedLengthEndsJustBeforeTheThirdTick) {
    double played = 0;
    PlaySurf(played);
    const double thirdTick = 3 * SoundLoop::kRetriggerMilliseconds / 1000.0;
    ASSERT_GT(played, 0.0) << "the music did not end";
    EXPECT_LE(played + kChunkFrames / double(kRate), thirdTick - kLeastMarginSeconds);
    EXPECT_GE(played, thirdTick - kMostMarginSeconds - kChunkFrames / double(kRate));
}

// The surf does not fade to silence at its ends or anywhere in between: every 50 ms of it
// is at least a tenth as loud as the median, the first and last included but for the few
// milliseconds that ramp to and from the wait for the tick.
TEST_F(SurfLoopTest, NeverFallsSilent) {
    double played = 0;
    const std::vector<std::int16_t> surf = PlaySurf(played);
    const std::size_t window = kRate / 20;
    ASSERT_GT(surf.size(), 10 * window);
    std::vector<double> levels;
    for (std::size_t at = 0; at + window <= surf.size(); at += window) {
        levels.push_back(Level(surf, at, window));
    }
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_GE(levels[i], 0.1 * median)
            << "quiet 50 ms at " << static_cast<double>(i) * 0.05 << " s";
    }
    const std::size_t ramp = kRate / 100;  // 10 ms
    EXPECT_GE(Level(surf, ramp, window), 0.25 * median) << "the start fades in";
    EXPECT_GE(Level(surf, surf.size() - ramp - window, window), 0.25 * median)
        << "the end fades out";
}

}  // namespace
}  // namespace kestrovan
