// The media player's open, close and end on a machine without a sound server or a sound device
// (tests/sound/MediaPlayerTest.h): files that are no sound, an open in two halves, operations
// without a file, and what a player leaves behind it (the environment, its thread, the device).
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/Mp3Source.h"

#include "tests/sound/MediaPlayerTest.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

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

namespace kestrovan::test {
namespace {

using Sink = SoundOutput::Sink;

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

// Writes `content` into `folder` as the file `name`; the file's path, or empty when it could not
// be written whole.
QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return file.fileName();
}

// 4096 bytes of noise in `folder`, named as an MP3; the file's path, or empty as WriteFile.
QString WriteNoiseFile(const QTemporaryDir& folder) {
    return WriteFile(folder, QStringLiteral("noise.mp3"), NoiseBytes(4096));
}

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
        const QString file = WriteFile(folder, QString::fromLatin1(bad.name), bad.content);
        ASSERT_FALSE(file.isEmpty()) << "cannot write the file";
        try {
            player_.Open(file);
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
    const QString noise = WriteNoiseFile(folder);
    ASSERT_FALSE(noise.isEmpty()) << "cannot write the noise";
    const QString decoders = OpenMp3(noise)().error;
    ASSERT_FALSE(decoders.isEmpty());

    EXPECT_NO_THROW(player_.BeginOpen(noise));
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
    const QString noise = WriteNoiseFile(folder);
    ASSERT_FALSE(noise.isEmpty()) << "cannot write the noise";
    for (const QString& name : {SurfSound(), noise}) {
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
}  // namespace kestrovan::test
