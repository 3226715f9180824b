// The media player switched on and off through a real sound server of the test's own
// (PulseAudio, and PipeWire with pipewire-pulse and WirePlumber as Debian's desktop runs them),
// whose silent output's monitor is recorded: the surf plays from its start and stops, a tick
// after the end plays it again, the end is said once the last frame is heard, Play after Stop
// goes on from where it stopped, and a switch never hands the server more than it asked for.
#include "ui/sound/Mp3Source.h"
#include "ui/sound/PcmSource.h"
#include "ui/sound/SoundOutput.h"
#include "ui/sound/StreamIdentity.h"

#include "tests/sound/SoundOutputProbe.h"
#include "tests/sound/SoundServerTest.h"

#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::test {
namespace {

constexpr std::size_t kRate = kRecordingRate;

std::size_t LoudSamples(const std::vector<std::int16_t>& samples, std::size_t from) {
    return static_cast<std::size_t>(
        std::count_if(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                      [](std::int16_t sample) { return std::abs(sample) > test::kSilence; }));
}

// Where the first tenth of a second without a loud sample after `from` begins; the recording's
// size while there is none yet.
std::size_t EndOfSound(const std::vector<std::int16_t>& samples, std::size_t from) {
    std::size_t run = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        run = std::abs(samples[i]) > test::kSilence ? 0 : run + 1;
        if (run == kRate / 10) {
            return i + 1 - run;
        }
    }
    return samples.size();
}

// A tone of its own, longer than what the server keeps queued, so that its end is decided while
// the server still holds most of it: the output's count and the server's drain then disagree.
class ToneSource : public PcmSource {
  public:
    static constexpr std::int64_t kFrames = static_cast<std::int64_t>(kRate) * 3;
    int Rate() const override { return static_cast<int>(kRate); }
    int Channels() const override { return 2; }
    LengthFinder FindLength() override {
        return [](const std::atomic<bool>&) { return Length{kFrames, true, {}}; };
    }
    void TakeLength(const Length&) override {}
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        std::size_t given = 0;
        for (; given < frames && next_ < kFrames; ++given, ++next_) {
            // 441 Hz: a whole number of periods in every hundredth of a second.
            const double phase = static_cast<double>(next_ % 100) / 100.0;
            const auto sample = static_cast<std::int16_t>(8000.0 * std::sin(phase * 6.283185307));
            out[2 * given] = sample;
            out[2 * given + 1] = sample;
        }
        return given;
    }
    bool Rewind() override {
        next_ = 0;
        return true;
    }
    QString Failure() const override { return {}; }

  private:
    std::int64_t next_ = 0;
};

// Switched on, the surf reaches the server's output from its start; switched off, the stream
// is corked, the sound stops and stays stopped; switched on again after playing a while, the
// surf starts from its beginning again. Everything is measured in the recording's own samples,
// which a loaded machine cannot stretch: the sound heard is no longer than what the player had
// played when it was switched off (give or take half a second of the output's reaction).
TEST_P(SoundServerTest, SwitchingOnPlaysFromTheStartAndSwitchingOffSilences) {
    player_.Open(SurfSound());
    WaitForTheStreamMade();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("switched on " + std::to_string(time) + " times");
        const std::size_t on = server_->Recorded().size();
        PlayUntilHeard(1.5);
        EXPECT_TRUE(PlaysFromTheStart(server_->Recorded(), on, SurfAround(1.0)));
        EXPECT_EQ(StreamProperty(TheStream("no"), "media.name"), "sound.mp3");

        const double playedWhenOff = player_.PositionSeconds();
        SwitchOff();
        EXPECT_EQ(StreamProperty(TheStream("yes"), "application.name"), "Kestrovan")
            << "switched off, the stream is kept, corked";
        // The recording until a silent tenth of a second follows the sound, and half a second
        // more.
        std::vector<std::int16_t> recorded;
        const std::size_t heard = FirstLoud(server_->Recorded(), on).value_or(0);
        std::size_t quiet = 0;
        ASSERT_TRUE(WaitForServer([&] {
            recorded = server_->Recorded();
            quiet = EndOfSound(recorded, heard);
            return quiet < recorded.size() && recorded.size() >= quiet + kRate / 2;
        })) << "the sound did not stop";
        EXPECT_LE(static_cast<double>(quiet - heard) / kRate, playedWhenOff + 0.5)
            << "the sound went on after it was switched off";
        EXPECT_FALSE(FirstLoud(recorded, quiet)) << "sound after the switch-off";
    }
}

// The sound plays to its end and stays there, however often the server asks for more; the
// timer's next tick plays all of it again, and so does the tick after.
TEST_P(SoundServerTest, ATickAfterTheEndPlaysTheSoundAgainFromItsStart) {
    const QString shortSound = QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string());
    const std::vector<std::int16_t> start = test::DecodedMono(shortSound, 1.0);
    player_.Open(shortSound);
    WaitForTheStreamMade();
    for (int tick = 1; tick <= 2; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        const std::size_t before = server_->Recorded().size();
        player_.Play();
        ASSERT_TRUE(WaitForServer([&] {
            return FirstLoud(server_->Recorded(), before).has_value();
        })) << "nothing reached the server's output";
        ASSERT_TRUE(WaitForServer([&] { return player_.AtEnd(); }));
        // All of it again, once: as many loud samples as the sound has (the server's resampling
        // on PipeWire blurs this noise too much for a sample-by-sample match). A loaded machine
        // may record the last of it late: the test waits until the recording holds the sound's
        // share and half a second more.
        const double whole = static_cast<double>(LoudSamples(start, 0));
        std::vector<std::int16_t> recorded;
        std::size_t enough = 0;
        WaitForServer([&] {
            recorded = server_->Recorded();
            if (enough == 0 && static_cast<double>(LoudSamples(recorded, before)) > 0.9 * whole) {
                enough = recorded.size() + kRate / 2;
            }
            return enough > 0 && recorded.size() >= enough;
        });
        EXPECT_TRUE(player_.AtEnd()) << "half a second after its end it is no longer there";
        EXPECT_FALSE(player_.Playing());
        const double heard = static_cast<double>(LoudSamples(recorded, before));
        EXPECT_GT(heard, 0.9 * whole);
        EXPECT_LT(heard, 1.1 * whole);
    }
}

// A sound longer than what the server holds: the output says it has ended once its last frame
// has been heard, not a whole sound's length after the last of it was queued, nor whenever the
// server gets round to answering the drain. Measured in the recording's own samples.
TEST_P(SoundServerTest, TheEndIsSaidOnceTheLastFrameHasBeenHeard) {
    QString error;
    std::unique_ptr<SoundOutput> output = SoundOutput::Start(
        [] {
            return PcmSource::Opened{std::make_unique<ToneSource>(), QString()};
        },
        SoundStreamIdentity(QStringLiteral("tone")), &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    const std::size_t before = server_->Recorded().size();
    output->PlayFrom(0);
    ASSERT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), before).has_value(); }))
        << "nothing reached the server's output";
    ASSERT_TRUE(WaitForServer([&] { return output->Ended(); }));
    const std::size_t said = server_->Recorded().size();
    const std::size_t heard = *FirstLoud(server_->Recorded(), before);
    std::vector<std::int16_t> recorded;
    ASSERT_TRUE(WaitForServer([&] {
        recorded = server_->Recorded();
        return EndOfSound(recorded, heard) + kRate / 2 <= recorded.size();
    })) << "the tone did not end";
    const std::size_t end = EndOfSound(recorded, heard);
    EXPECT_NEAR(static_cast<double>(end - heard) / kRate,
                static_cast<double>(ToneSource::kFrames) / kRate, 0.1)
        << "the tone was not heard whole";
    EXPECT_LE(said, end + kRate) << "the end was said " << static_cast<double>(said - end) / kRate
                                 << " s after the last of the tone was heard";
    EXPECT_EQ(output->PositionFrames(), ToneSource::kFrames);
}

// Stopped a few seconds in and switched on again, the surf goes on from where it was stopped,
// where the player says it stands, however far the output had read ahead for the server.
TEST_P(SoundServerTest, PlayAfterStopGoesOnFromWhereTheSoundStopped) {
    player_.Open(SurfSound());
    PlayUntilHeard(2.0);
    player_.Stop();
    ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kServerPatienceMs)));
    const double stoppedAt = player_.PositionSeconds();
    ASSERT_GT(stoppedAt, 1.5);
    // The recording's own lag: the sound before the stop has all come in once a fifth of a
    // second of silence follows it.
    ASSERT_TRUE(WaitForServer([&] {
        const std::vector<std::int16_t> recorded = server_->Recorded();
        return recorded.size() > kRate / 5 && !FirstLoud(recorded, recorded.size() - kRate / 5);
    })) << "the sound did not stop";
    const std::size_t on = server_->Recorded().size();
    PlayUntilHeard(0.5);
    const std::optional<std::size_t> heard = FirstLoud(server_->Recorded(), on);
    ASSERT_TRUE(heard.has_value());
    // Where the sound went on, searched a second either side of where the player says.
    const std::optional<std::size_t> offset =
        test::WhereInTheSound(server_->Recorded(), *heard, SurfAround(stoppedAt));
    ASSERT_TRUE(offset.has_value()) << "what was heard is not the surf near " << stoppedAt << " s";
    EXPECT_NEAR(AroundStart(stoppedAt) + static_cast<double>(*offset) / kRate, stoppedAt, 0.25);
    SwitchOff();
}

// Switching while the server asks for more: the switch is taken up first and queues what plays
// next, and what the server is then handed is what it still has room for, never the room it
// asked about before on top. The output's server sink counts bytes handed past the room.
TEST_P(SoundServerTest, ASwitchTakenWhileTheServerAsksForMoreIsNotWrittenTwice) {
    QString error;
    std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
        OpenMp3(SurfSound()), [](int, int) -> std::unique_ptr<PlaybackDevice> { return nullptr; },
        &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    const std::size_t before = server_->Recorded().size();
    output->PlayFrom(0);
    ASSERT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), before).has_value(); }))
        << "nothing reached the server's output";
    // Every flush makes the server ask for a whole buffer again: switches every few
    // milliseconds for two seconds meet many of its requests.
    for (int click = 0; click < 500; ++click) {
        const std::int64_t frame =
            static_cast<std::int64_t>(click % 7) * static_cast<std::int64_t>(kRate);
        if (click % 2 == 0) {
            output->HoldAt(frame);
        } else {
            output->PlayFrom(frame);
        }
        QThread::msleep(4);
    }
    output->HoldAt(0);
    ASSERT_TRUE(output->WaitUntilCarriedOut(std::chrono::milliseconds(kServerPatienceMs)));
    EXPECT_EQ(SoundOutputProbe::BytesPastServerRoom(*output), 0u);
}

KESTROVAN_ON_EVERY_SOUND_SERVER();

}  // namespace
}  // namespace kestrovan::test
