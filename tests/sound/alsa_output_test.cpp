// The media player on a machine without a sound server: it plays on ALSA's default device. The
// test gives ALSA a private configuration whose default device is ALSA's own file plugin (onto a
// null device), so what the program plays lands in a file, without a sound card. The tests'
// environment points PULSE_SERVER at nothing.
#include "ui/sound/AlsaDevice.h"
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/Mp3Decoder.h"

#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrovan {
namespace {

using test::SourceDir;
using test::SurfSound;

constexpr int kPatienceMs = 30000;
constexpr int kPollMs = 10;

bool WaitUntil(const std::function<bool()>& condition) {
    return test::PollUntil(condition, kPatienceMs, kPollMs);
}

// The surf's first frames, both channels, as the program's decoder gives them.
std::vector<std::int16_t> SurfStart(std::size_t frames) {
    Mp3Decoder::Opened opened = Mp3Decoder::Open(SurfSound());
    std::vector<std::int16_t> samples;
    if (opened.decoder == nullptr) {
        return samples;
    }
    samples.resize(frames * static_cast<std::size_t>(opened.decoder->Channels()));
    samples.resize(opened.decoder->Read(samples.data(), frames) *
                   static_cast<std::size_t>(opened.decoder->Channels()));
    return samples;
}

// Whether this process holds the file open.
bool HoldsOpen(const QString& fileName) {
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& descriptor : descriptors.entryInfoList(QDir::Files | QDir::System)) {
        if (descriptor.symLinkTarget() == wanted) {
            return true;
        }
    }
    return false;
}

class AlsaOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        played_ = folder_.filePath(QStringLiteral("played.raw"));
        const QString configuration = folder_.filePath(QStringLiteral("asound.conf"));
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" "
                                  "format \"raw\" }\npcm.null { type null }\n")
                       .arg(played_)
                       .toUtf8());
        file.close();
        oldConfiguration_ = qgetenv("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(configuration));
    }

    void TearDown() override {
        player_.Close();
        qputenv("ALSA_CONFIG_PATH", oldConfiguration_);
    }

    std::vector<std::int16_t> Played() const {
        QFile file(played_);
        std::vector<std::int16_t> samples;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            samples.resize(static_cast<std::size_t>(bytes.size()) / 2);
            if (!samples.empty()) {  // nothing played yet: no buffer to copy into
                std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
            }
        }
        return samples;
    }

    QTemporaryDir folder_;
    QString played_;
    QByteArray oldConfiguration_;
    TMediaPlayer player_;
};

// Switched on, the surf goes to ALSA's default device from its start, sample for sample as the
// decoder gives it; switched off, the device is let go (so a server started later can take the
// card); switched on again, the device is taken again and the surf starts over.
TEST_F(AlsaOutputTest, PlaysOnTheDefaultDeviceAndLetsItGoWhenSwitchedOff) {
    const std::vector<std::int16_t> start = SurfStart(44100);
    ASSERT_FALSE(start.empty());
    player_.Open(SurfSound());
    EXPECT_FALSE(HoldsOpen(played_)) << "opening the sound took the device";
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("switched on " + std::to_string(time) + " times");
        player_.Play();
        ASSERT_TRUE(WaitUntil([&] { return Played().size() >= start.size(); }))
            << "nothing reached the device";
        EXPECT_EQ(player_.Sink(), SoundOutput::Sink::Device);
        EXPECT_TRUE(HoldsOpen(played_));
        const std::vector<std::int16_t> played = Played();
        EXPECT_TRUE(std::equal(start.begin(), start.end(), played.begin()))
            << "the device did not get the surf from its start";

        player_.Stop();
        player_.Previous();
        ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs)));
        EXPECT_FALSE(HoldsOpen(played_)) << "switched off, the device is still held";
        EXPECT_EQ(player_.Sink(), SoundOutput::Sink::None);
        ASSERT_TRUE(QFile::remove(played_));
    }
}

// ALSA's default device as a desktop may configure it: a sound server's plugin wrapped in others
// is found however deep it lies (and never opened); a chain that ends on anything else is no
// server, and a chain that loops back on itself ends the search.
TEST_F(AlsaOutputTest, ADefaultThatEndsOnASoundServerIsFoundThroughItsWrappers) {
    struct Case {
        const char* name;
        const char* configuration;
        bool server;
    };
    const Case cases[] = {
        {"pulse itself", "pcm.!default { type pulse }", true},
        {"pulse in plug",
         "pcm.!default { type plug slave.pcm \"server\" }\npcm.server { type pulse }", true},
        {"pipewire written out in plug",
         "pcm.!default { type plug slave { pcm { type pipewire } } }", true},
        {"jack under softvol under plug",
         "pcm.!default { type plug slave.pcm \"soft\" }\n"
         "pcm.soft { type softvol slave.pcm \"server\" control.name \"Master\" }\n"
         "pcm.server { type jack }",
         true},
        {"pulse through a named slave",
         "pcm.!default { type plug slave \"out\" }\npcm_slave.out { pcm \"server\" }\n"
         "pcm.server { type pulse }",
         true},
        {"pulse as the playback side of asym",
         "pcm.!default { type asym playback.pcm \"server\" capture.pcm \"quiet\" }\n"
         "pcm.server { type pulse }\npcm.quiet { type null }",
         true},
        {"a file onto null in plug",
         "pcm.!default { type plug slave.pcm \"out\" }\n"
         "pcm.out { type file slave.pcm \"quiet\" file \"/dev/null\" format \"raw\" }\n"
         "pcm.quiet { type null }",
         false},
        {"plugs that loop back",
         "pcm.!default { type plug slave.pcm \"one\" }\npcm.one { type plug slave.pcm \"two\" }\n"
         "pcm.two { type plug slave.pcm \"one\" }",
         false},
    };
    int row = 0;
    for (const Case& device : cases) {
        SCOPED_TRACE(device.name);
        // A file of its own for each row: ALSA reads its configuration again when the files
        // it names change.
        const QString configuration =
            folder_.filePath(QStringLiteral("wrapped-%1.conf").arg(++row));
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(device.configuration);
        file.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(configuration));
        EXPECT_EQ(AlsaDevice::DefaultIsASoundServer(), device.server);
    }
}

// The short sound decoded whole, both channels, as the program's decoder gives it.
std::vector<std::int16_t> DecodedWhole(const QString& fileName) {
    Mp3Decoder::Opened opened = Mp3Decoder::Open(fileName);
    std::vector<std::int16_t> samples;
    if (opened.decoder == nullptr) {
        return samples;
    }
    std::vector<std::int16_t> block(4096 * 2);
    for (std::size_t got; (got = opened.decoder->Read(block.data(), 4096)) > 0;) {
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(got * 2));
    }
    return samples;
}

QString ShortSound() {
    return QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string());
}

// A whole pass reaches the device bit for bit: every frame of the decoded file, once, in order.
TEST_F(AlsaOutputTest, APassReachesTheDeviceWholeAndInOrder) {
    const std::vector<std::int16_t> whole = DecodedWhole(ShortSound());
    ASSERT_FALSE(whole.empty());
    player_.Open(ShortSound());
    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
    // The file plugin writes its last part when the device is let go.
    player_.Close();
    EXPECT_EQ(Played(), whole);
}

// What the sound output logs, while a test listens.
class SoundLogListener {
  public:
    // Hears only what is said while it lives: a row must not pass on what an earlier one logged.
    SoundLogListener() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            said_.clear();
        }
        QLoggingCategory::setFilterRules(QStringLiteral("kestrovan.sound.debug=true"));
        previous_ = qInstallMessageHandler(&SoundLogListener::Heard);
    }
    ~SoundLogListener() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QString Said() {
        std::lock_guard<std::mutex> lock(mutex_);
        return said_;
    }

  private:
    static void Heard(QtMsgType, const QMessageLogContext& context, const QString& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        said_ += QString::fromLatin1(context.category) + QStringLiteral(": ") + message +
                 QLatin1Char('\n');
    }
    static inline std::mutex mutex_;
    static inline QString said_;
    QtMessageHandler previous_ = nullptr;
};

// The sound file goes bad while it plays, or between two passes. Each time the pass ends, the
// window's calls return at once, and the log says why.
TEST_F(AlsaOutputTest, AFileThatGoesBadEndsThePassAndIsLogged) {
    struct Case {
        const char* name;
        bool whilePlaying;  // else between two passes
        std::function<bool(const QString&)> damage;
        const char* logged;
    };
    const auto overwrite = [](const QString& fileName, const QByteArray& bytes) {
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    };
    // A file cut short while it plays is not a row: on ALSA's file plugin the whole surf is
    // decoded and written within a tenth of a second, so the cut may come after the last read.
    const Case cases[] = {
        {"garbage between two passes", false,
         [&](const QString& fileName) { return overwrite(fileName, QByteArray(4096, '\x5a')); },
         "could not be read from its start"},
        {"emptied between two passes", false,
         [](const QString& fileName) { return QFile::resize(fileName, 0); },
         "could not be read from its start"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        const QString copy = folder_.filePath(QStringLiteral("sound.mp3"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(bad.whilePlaying ? SurfSound() : ShortSound(), copy));
        SoundLogListener listener;
        player_.Open(copy);
        player_.Play();
        if (bad.whilePlaying) {
            ASSERT_TRUE(WaitUntil([&] { return Played().size() > 4410; }));
            ASSERT_TRUE(bad.damage(copy));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
            ASSERT_TRUE(bad.damage(copy));
            player_.Play();  // the next tick
        }
        EXPECT_TRUE(WaitUntil([&] { return player_.AtEnd(); })) << "the pass did not end";
        EXPECT_FALSE(player_.Playing());
        EXPECT_TRUE(SoundLogListener::Said().contains(QLatin1String(bad.logged)))
            << SoundLogListener::Said().toStdString();
        player_.Close();
    }
}

// The sound file's name taken by a named pipe (no one writing to it) or by a folder between two
// passes: the output reads the file it opened, never the name again, so the next tick plays the
// sound whole; nothing waits on the pipe and nothing is said to have failed.
TEST_F(AlsaOutputTest, ANameTakenByAPipeOrAFolderBetweenPassesIsNeverWaitedOn) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> replace;
    };
    const Case cases[] = {
        {"a named pipe",
         [](const QString& fileName) {
             return QFile::remove(fileName) &&
                    ::mkfifo(QFile::encodeName(fileName).constData(), 0600) == 0;
         }},
        {"a folder",
         [](const QString& fileName) { return QFile::remove(fileName) && QDir().mkdir(fileName); }},
    };
    const std::vector<std::int16_t> whole = DecodedWhole(ShortSound());
    ASSERT_FALSE(whole.empty());
    int row = 0;
    for (const Case& replaced : cases) {
        SCOPED_TRACE(replaced.name);
        const QString copy = folder_.filePath(QStringLiteral("sound-%1.mp3").arg(++row));
        ASSERT_TRUE(QFile::copy(ShortSound(), copy));
        SoundLogListener listener;
        player_.Open(copy);
        player_.Play();
        ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
        ASSERT_TRUE(replaced.replace(copy));
        QFile::remove(played_);
        player_.Play();  // the next tick
        EXPECT_TRUE(WaitUntil([&] { return player_.AtEnd(); })) << "the pass did not end";
        player_.Close();
        EXPECT_EQ(Played(), whole) << "the next pass was not played whole";
        const QString said = SoundLogListener::Said();
        EXPECT_FALSE(said.contains(QLatin1String("could not be read")) ||
                     said.contains(QLatin1String("decoder stopped")))
            << said.toStdString();
    }
}

}  // namespace
}  // namespace kestrovan
