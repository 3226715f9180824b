#pragma once

// The fixture of the media player's tests on a machine without a sound server or a sound device
// (the tests' environment points PULSE_SERVER and ALSA's configuration at nothing): the player
// plays on its silent stand-in, which consumes the sound in real time, so the short sound really
// reaches its end; the tests wait for that by polling, never by timing.
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

#include "tests/sound/SoundTestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace kestrovan::test {

// Long enough for a loaded machine to get round to playing; a correct player needs a fraction.
constexpr int kPatienceMs = 20000;
constexpr int kPollMs = 5;

inline bool WaitUntil(const std::function<bool()>& condition) {
    return PollUntil(condition, kPatienceMs, kPollMs);
}

// Waits until the player has played at least the given time into the sound.
inline bool WaitForPosition(const TMediaPlayer& player, double seconds) {
    return WaitUntil([&] { return player.PositionSeconds() >= seconds; });
}

// 0.3 s of noise, made by tools/make-sound.sh.
inline QString ShortSound() {
    return QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string());
}

class MediaPlayerTest : public ::testing::Test {
  protected:
    void OpenOrFail(const QString& fileName) {
        try {
            player_.Open(fileName);
        } catch (const EError& error) {
            FAIL() << "cannot open " << fileName.toStdString() << ": " << error.what();
        }
    }

    // Plays the surf until it is well into the sound, then stops it there.
    double PlayAndStopPartWay() {
        player_.Play();
        EXPECT_TRUE(WaitForPosition(player_, 0.5));
        player_.Stop();
        return player_.PositionSeconds();
    }

    TMediaPlayer player_;
};

}  // namespace kestrovan::test
