// The media player playing on its silent stand-in: play, stop, rewind and the end of the sound,
// and the ticks that play it again.
#include "ui/sound/MediaPlayer.h"

#include "tests/sound/MediaPlayerTest.h"
#include "tests/sound/SoundTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace kestrovan::test {
namespace {

using Sink = SoundOutput::Sink;

// How far a stopped position may drift: the decoder reports the start of the block it is in.
constexpr double kPositionSlack = 0.1;

// How far a sound just started from its beginning may have got by the time it is asked: the
// silent output plays in real time, so a loaded machine may let a few buffers pass.
constexpr double kJustStarted = 0.3;

// Where the machine has neither a sound server nor a sound device, the sound still opens and
// plays, unheard, in real time.
TEST_F(MediaPlayerTest, WithoutAServerOrADeviceItPlaysSilently) {
    OpenOrFail(ShortSound());
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitUntil([&] { return player_.Sink() == Sink::Silent; }));
    EXPECT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
    EXPECT_FALSE(player_.Playing());
}

TEST_F(MediaPlayerTest, PlayStartsAtOnceAndThePositionMoves) {
    OpenOrFail(SurfSound());
    player_.Play();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_TRUE(player_.Playing());
    EXPECT_FALSE(player_.AtEnd());
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
    EXPECT_TRUE(player_.Playing());
}

TEST_F(MediaPlayerTest, PlayWhilePlayingContinuesWithoutGoingBack) {
    OpenOrFail(SurfSound());
    player_.Play();
    ASSERT_TRUE(WaitForPosition(player_, 0.5));
    const double before = player_.PositionSeconds();
    player_.Play();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_TRUE(player_.Playing());
    EXPECT_GE(player_.PositionSeconds(), before);
}

TEST_F(MediaPlayerTest, StopSilencesAndKeepsThePosition) {
    OpenOrFail(SurfSound());
    const double stoppedAt = PlayAndStopPartWay();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.AtEnd());
    EXPECT_GE(stoppedAt, 0.5 - kPositionSlack);

    // Stopped means the position stands still, however long one looks.
    for (int look = 0; look < 20; ++look) {
        QThread::msleep(10);
        ASSERT_NEAR(player_.PositionSeconds(), stoppedAt, kPositionSlack);
    }
    player_.Stop();  // stopping again changes nothing
    EXPECT_NEAR(player_.PositionSeconds(), stoppedAt, kPositionSlack);

    // Play continues from there rather than from the start.
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_GE(player_.PositionSeconds(), stoppedAt - kPositionSlack);
    EXPECT_TRUE(WaitForPosition(player_, stoppedAt + 0.2));
}

TEST_F(MediaPlayerTest, PreviousAfterStopGoesBackToTheStart) {
    OpenOrFail(SurfSound());
    const double stoppedAt = PlayAndStopPartWay();
    ASSERT_GT(stoppedAt, kJustStarted + kPositionSlack);

    player_.Previous();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_DOUBLE_EQ(player_.PositionSeconds(), 0.0);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.AtEnd());

    // The mixer, not the player, says where the next Play starts: at the beginning.
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_LT(player_.PositionSeconds(), kJustStarted);
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
}

// The window only rewinds a stopped sound, but the player promises more: rewound while it plays,
// the sound goes on playing, from the start.
TEST_F(MediaPlayerTest, PreviousWhilePlayingGoesBackToTheStartAndKeepsPlaying) {
    OpenOrFail(SurfSound());
    player_.Play();
    ASSERT_TRUE(WaitForPosition(player_, 0.5));

    player_.Previous();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_TRUE(player_.Playing());
    EXPECT_LT(player_.PositionSeconds(), kJustStarted);
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
    EXPECT_TRUE(player_.Playing());
}

TEST_F(MediaPlayerTest, PreviousBeforeAnyPlayLeavesTheSoundAtItsStart) {
    OpenOrFail(SurfSound());
    player_.Previous();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_FALSE(player_.Playing());

    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_LT(player_.PositionSeconds(), kJustStarted);
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
}

// Without a server nothing plays while the sound is off; the stand-in runs from Play until Stop,
// and each switch-on starts the sound from the beginning.
TEST_F(MediaPlayerTest, TheStandInRunsOnlyWhileTheSoundIsOn) {
    OpenOrFail(SurfSound());
    EXPECT_EQ(player_.Sink(), Sink::None) << "opening the file started an output";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        player_.Play();
        EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
        EXPECT_TRUE(player_.Playing());
        EXPECT_LT(player_.PositionSeconds(), kJustStarted);
        ASSERT_TRUE(WaitUntil([&] { return player_.Sink() == Sink::Silent; }));
        ASSERT_TRUE(WaitForPosition(player_, kJustStarted + kPositionSlack));

        player_.Stop();
        player_.Previous();
        ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs)));
        EXPECT_EQ(player_.Sink(), Sink::None);
    }

    player_.Play();
    player_.Close();
    EXPECT_EQ(player_.Sink(), Sink::None);
}

TEST_F(MediaPlayerTest, PlayAtTheEndStartsOverFromTheBeginning) {
    OpenOrFail(ShortSound());
    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
    EXPECT_FALSE(player_.Playing());
    const double end = player_.PositionSeconds();
    EXPECT_GT(end, 0.2);

    // Asked again and again, as the re-trigger timer does: each time it plays through anew.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        player_.Play();
        EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
        // Without the rewind the mixer would have nothing left to play.
        EXPECT_TRUE(player_.Playing());
        ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
    }
}

// A tick that finds all of the pass in the output's hands (the short sound is, from its start)
// queues the next pass right behind it: the sound goes on into it without ending between them,
// and only that pass ends.
TEST_F(MediaPlayerTest, ATickWhenThePassIsAllQueuedPlaysTheNextRightBehindIt) {
    OpenOrFail(ShortSound());
    player_.Play();
    ASSERT_TRUE(WaitForPosition(player_, 0.1));
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    double last = player_.PositionSeconds();
    bool turned = false;
    bool endedBetween = false;
    ASSERT_TRUE(WaitUntil([&] {
        const double position = player_.PositionSeconds();
        const bool atEnd = player_.AtEnd();
        turned = turned || position < last;
        endedBetween = endedBetween || (atEnd && !turned);
        last = position;
        return atEnd;
    }));
    EXPECT_FALSE(endedBetween) << "the sound ended between the passes";
    EXPECT_TRUE(turned) << "the next pass did not follow";
}

TEST_F(MediaPlayerTest, StopAndPreviousAtTheEndLeaveItReadyToPlayFromTheStart) {
    OpenOrFail(ShortSound());
    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));

    player_.Stop();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_TRUE(player_.AtEnd());
    player_.Previous();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_FALSE(player_.AtEnd());
    EXPECT_DOUBLE_EQ(player_.PositionSeconds(), 0.0);

    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
}

}  // namespace
}  // namespace kestrovan::test
