// The media player on a machine without a sound server or a sound device (the tests' environment
// points PULSE_SERVER and ALSA's configuration at nothing): it plays on its silent stand-in,
// which consumes the sound in real time, so the short sound really reaches its end; the tests
// wait for that by polling, never by timing.
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/Mp3Source.h"

#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

// Every change of the environment in this process is counted while a test asks for it: the
// functions that change it are these, each passed on to the C library's own.
namespace {
std::atomic<bool> countingEnvironmentEdits{false};
std::atomic<int> environmentEdits{0};

template <typename Function>
Function CLibrarys(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void CountEnvironmentEdit() {
    if (countingEnvironmentEdits) {
        ++environmentEdits;
    }
}
}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    static const auto own = CLibrarys<int (*)(const char*, const char*, int)>("setenv");
    CountEnvironmentEdit();
    return own(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
    static const auto own = CLibrarys<int (*)(const char*)>("unsetenv");
    CountEnvironmentEdit();
    return own(name);
}

extern "C" int putenv(char* entry) {
    static const auto own = CLibrarys<int (*)(char*)>("putenv");
    CountEnvironmentEdit();
    return own(entry);
}

namespace kestrovan {
namespace {

using Sink = SoundOutput::Sink;
using test::SourceDir;
using test::SurfSound;

// Long enough for a loaded machine to get round to playing; a correct player needs a fraction.
constexpr int kPatienceMs = 20000;
constexpr int kPollMs = 5;

// How far a stopped position may drift: the decoder reports the start of the block it is in.
constexpr double kPositionSlack = 0.1;

// How far a sound just started from its beginning may have got by the time it is asked: the
// silent output plays in real time, so a loaded machine may let a few buffers pass.
constexpr double kJustStarted = 0.3;

bool WaitUntil(const std::function<bool()>& condition) {
    return test::PollUntil(condition, kPatienceMs, kPollMs);
}

// Waits until the player has played at least the given time into the sound.
bool WaitForPosition(const TMediaPlayer& player, double seconds) {
    return WaitUntil([&] { return player.PositionSeconds() >= seconds; });
}

// 0.3 s of noise, made by tools/make-sound.sh.
QString ShortSound() {
    return QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string());
}

// Bytes that are no sound in any format: a fixed pseudo-random sequence.
QByteArray NoiseBytes(int size) {
    QByteArray bytes(size, '\0');
    std::uint32_t state = 0x2545F491u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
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

// The environment as it stands, entry by entry.
std::vector<std::string> Environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

struct BadFile {
    const char* name;
    QByteArray content;
};

// Opening the sound and switching it on and off leave the environment alone: Qt's and the sound
// server client's threads may read it at any moment, glibc's environment is not safe against a
// change made meanwhile, and the programs the window starts would inherit it.
TEST_F(MediaPlayerTest, OpeningAndSwitchingLeaveTheEnvironmentAlone) {
    const std::vector<std::string> before = Environment();
    environmentEdits = 0;
    countingEnvironmentEdits = true;
    OpenOrFail(SurfSound());
    for (int time = 0; time < 2; ++time) {
        player_.Play();
        player_.Play();  // a tick
        player_.Stop();
        player_.Previous();
        player_.WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs));
    }
    countingEnvironmentEdits = false;
    EXPECT_EQ(environmentEdits, 0);
    EXPECT_EQ(Environment(), before);
}

TEST_F(MediaPlayerTest, OpenFailsWithAMessageOnFilesThatAreNoSound) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const BadFile cases[] = {
        {"empty.mp3", QByteArray()},
        {"text.mp3", QByteArray("this is not a sound, only a few words of text\n")},
        {"noise.mp3", NoiseBytes(4096)},
        {"noise.wav", NoiseBytes(4096)},
        {"noise", NoiseBytes(300)},
        {"riff.wav", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + NoiseBytes(64)},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        QFile file(folder.filePath(QString::fromLatin1(bad.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bad.content), bad.content.size());
        file.close();
        try {
            player_.Open(file.fileName());
            ADD_FAILURE() << "opened a file that is no sound";
        } catch (const EError& error) {
            EXPECT_FALSE(error.Message().trimmed().isEmpty());
        }
        EXPECT_FALSE(player_.IsOpen());
        EXPECT_EQ(player_.Error(), TMediaPlayer::LoadFailed);
        EXPECT_EQ(player_.Sink(), Sink::None);
    }
}

TEST_F(MediaPlayerTest, OpenFailsOnAMissingFileAndTheSameOpensARealSoundAfterwards) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_THROW(player_.Open(folder.filePath(QStringLiteral("sound.mp3"))), EError);
    try {
        player_.Open(folder.filePath(QStringLiteral("absent.mp3")));
    } catch (const EError& error) {
        EXPECT_FALSE(error.Message().isEmpty());
    }
    EXPECT_FALSE(player_.IsOpen());

    OpenOrFail(SurfSound());
    EXPECT_TRUE(player_.IsOpen());
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.AtEnd());
    EXPECT_DOUBLE_EQ(player_.PositionSeconds(), 0.0);
}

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

TEST_F(MediaPlayerTest, RelativeNamesResolveAgainstTheWorkingDirectory) {
    const QString previous = QDir::currentPath();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());

    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString((SourceDir() / "assets").string())));
    EXPECT_NO_THROW(player_.Open(QStringLiteral("sound.mp3")));
    EXPECT_TRUE(player_.IsOpen());

    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    EXPECT_THROW(player_.Open(QStringLiteral("sound.mp3")), EError);
    EXPECT_FALSE(player_.IsOpen());

    QDir::setCurrent(previous);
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

// The threads of this process, as the kernel lists them.
int ThreadCount() {
    int count = 0;
    for (QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
         tasks.hasNext(); tasks.next()) {
        ++count;
    }
    return count;
}

// The window begins the open, makes its controls, and only then finishes it: the file turns out
// to be no sound at the finish, with the decoder's own message, whatever was asked between.
TEST_F(MediaPlayerTest, AnOpenBegunOnAFileThatIsNoSoundFailsAtItsFinish) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("noise.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(NoiseBytes(4096)), 4096);
    file.close();
    const QString decoders = OpenMp3(file.fileName())().error;
    ASSERT_FALSE(decoders.isEmpty());

    EXPECT_NO_THROW(player_.BeginOpen(file.fileName()));
    player_.Play();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NotOpen);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_DOUBLE_EQ(player_.PositionSeconds(), 0.0);
    try {
        player_.FinishOpen();
        ADD_FAILURE() << "finished the open of a file that is no sound";
    } catch (const EMCIDeviceError& error) {
        EXPECT_EQ(error.Message().toStdString(), decoders.toStdString());
    }
    EXPECT_EQ(player_.Error(), TMediaPlayer::LoadFailed);
    EXPECT_NO_THROW(player_.FinishOpen());  // told once
}

// What the window asks between the begin and the finish of an open is carried out, and the
// finish leaves it so.
TEST_F(MediaPlayerTest, PlayBetweenTheBeginAndTheFinishOfAnOpenPlays) {
    player_.BeginOpen(SurfSound());
    player_.Play();
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);
    EXPECT_TRUE(player_.Playing());
    EXPECT_NO_THROW(player_.FinishOpen());
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
}

// A window that fails between the two halves destroys its player with the open begun only: the
// output's thread ends with it, whether the file is a sound or not.
TEST_F(MediaPlayerTest, DestroyingAPlayerWhoseOpenWasOnlyBegunEndsItsThread) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile noise(folder.filePath(QStringLiteral("noise.mp3")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    ASSERT_EQ(noise.write(NoiseBytes(4096)), 4096);
    noise.close();
    for (const QString& name : {SurfSound(), noise.fileName()}) {
        SCOPED_TRACE(name.toStdString());
        const int before = ThreadCount();
        {
            TMediaPlayer player;
            player.BeginOpen(name);
            // Its thread runs.
            ASSERT_TRUE(WaitUntil([&] { return ThreadCount() > before; }));
        }
        EXPECT_EQ(ThreadCount(), before);
    }
}

TEST_F(MediaPlayerTest, OperationsWithoutAnOpenFileReportAnErrorCodeAndNeverThrow) {
    const std::function<void(TMediaPlayer&)> operations[] = {
        [](TMediaPlayer& player) { player.Play(); },
        [](TMediaPlayer& player) { player.Stop(); },
        [](TMediaPlayer& player) { player.Previous(); },
    };
    for (const auto& operation : operations) {
        EXPECT_NO_THROW(operation(player_));
        EXPECT_EQ(player_.Error(), TMediaPlayer::NotOpen);
        EXPECT_FALSE(player_.Playing());
        EXPECT_FALSE(player_.AtEnd());
        EXPECT_DOUBLE_EQ(player_.PositionSeconds(), 0.0);
    }
}

TEST_F(MediaPlayerTest, CloseTwiceIsHarmlessAndTheFileOpensAgain) {
    OpenOrFail(SurfSound());
    player_.Play();
    player_.Close();
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_FALSE(player_.Playing());
    EXPECT_NO_THROW(player_.Close());

    OpenOrFail(SurfSound());
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitForPosition(player_, 0.2));
}

// Closing while stopped must not leave the mixer silenced for the next sound it plays.
TEST_F(MediaPlayerTest, ASoundClosedWhileStoppedDoesNotSilenceTheNextOne) {
    OpenOrFail(SurfSound());
    PlayAndStopPartWay();
    player_.Close();

    OpenOrFail(ShortSound());
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
}

TEST_F(MediaPlayerTest, DestroyingAPlayingPlayerReleasesTheDevice) {
    {
        TMediaPlayer first;
        first.Open(SurfSound());
        first.Play();
        ASSERT_TRUE(first.Playing());
    }
    OpenOrFail(ShortSound());
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
}

}  // namespace
}  // namespace kestrovan
