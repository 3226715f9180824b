// The sound's decoder on the real libmpg123: files that are no sound are refused with a message
// naming them, never a hang; the surf is decoded to exactly the length it was made with, so its
// loop holds against the sound timer's tick; a cut file plays what it has.
#include "ui/sound/Mp3Decoder.h"

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {
namespace {

using test::SourceDir;

// How tools/make-sound.sh makes the surf: it ends kMarginMs before the third tick of the
// 12-second sound timer, at 44.1 kHz. Decoded without the encoder's delay and padding, the sound
// is exactly as long as the script made it.
constexpr int kRate = 44100;
constexpr std::int64_t kTickMs = 12000;
constexpr std::int64_t kTicks = 3;
constexpr std::int64_t kMarginMs = 350;
constexpr std::int64_t kSurfFrames = (kTickMs * kTicks - kMarginMs) * kRate / 1000;
// The fixture the same script makes: 0.3 s.
constexpr std::int64_t kShortFrames = kRate * 3 / 10;

QByteArray ReadAll(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

QByteArray Surf() {
    return ReadAll(SourceDir() / "assets" / "sound.mp3");
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An ID3v2.3 tag holding a title and `padding` zero bytes. Its size is given in 7-bit bytes.
QByteArray Id3Tag(int padding) {
    QByteArray frames("TIT2");
    const QByteArray title = QByteArray(1, '\0') + "Surf";
    frames += QByteArray(3, '\0') + char(title.size()) + QByteArray(2, '\0') + title;
    frames += QByteArray(padding, '\0');
    const auto size = static_cast<std::uint32_t>(frames.size());
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) {
        tag += char((size >> shift) & 0x7F);
    }
    return tag + frames;
}

// An ID3v1 tag, as many players append one at the end of a file.
QByteArray Id3v1Tag() {
    QByteArray tag("TAG");
    tag += QByteArray("Surf").leftJustified(30, '\0');
    return tag.leftJustified(128, '\0');
}

// Bytes that are the same on every machine: mt19937's sequence is fixed by the standard.
QByteArray RandomBytes(int count) {
    std::mt19937 generator(20261217);
    QByteArray bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Everything the decoder gives from where it stands to its end, in chunks of `chunkFrames`.
std::vector<std::int16_t> DecodeToTheEnd(Mp3Decoder& decoder, std::size_t chunkFrames = 4096) {
    std::vector<std::int16_t> sound;
    std::vector<std::int16_t> chunk(chunkFrames * decoder.Channels());
    for (;;) {
        const std::size_t got = decoder.Read(chunk.data(), chunkFrames);
        if (got == 0) {
            return sound;
        }
        sound.insert(sound.end(), chunk.begin(), chunk.begin() + got * decoder.Channels());
        if (got > chunkFrames) {
            ADD_FAILURE() << "read " << got << " frames into room for " << chunkFrames;
            return sound;
        }
    }
}

std::vector<std::int16_t> FirstFrames(Mp3Decoder& decoder, std::size_t frames) {
    std::vector<std::int16_t> sound(frames * decoder.Channels());
    sound.resize(decoder.Read(sound.data(), frames) * decoder.Channels());
    return sound;
}

std::int64_t Frames(const std::vector<std::int16_t>& sound, const Mp3Decoder& decoder) {
    return static_cast<std::int64_t>(sound.size()) / decoder.Channels();
}

// A sound that is there: its level is well above silence.
double RootMeanSquare(const std::vector<std::int16_t>& sound) {
    double sum = 0;
    for (std::int16_t sample : sound) {
        sum += static_cast<double>(sample) * sample;
    }
    return sound.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(sound.size()));
}

class Mp3DecoderTest : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return QDir(folder.path()).filePath(name); }

    QTemporaryDir folder;
};

// Each is refused by Open with a message that names the file and says what is wrong with it.
TEST_F(Mp3DecoderTest, FilesThatAreNoSoundAreRefusedWithAMessageNamingThem) {
    const QByteArray surf = Surf();
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* says;  // a part of the message that tells what is wrong
    };
    const std::vector<Case> cases{
        {"missing.mp3", [](const QString&) {}, "No such file"},
        {"empty.mp3", [](const QString& path) { Write(path, QByteArray()); }, "is empty"},
        {"garbage.mp3",
         [](const QString& path) {
             Write(path, QByteArray("This is not a sound.\n").repeated(200));
         },
         "no MPEG audio frame"},
        {"tag alone.mp3", [](const QString& path) { Write(path, Id3Tag(2000)); },
         "no MPEG audio frame"},
        {"tags alone.mp3", [](const QString& path) { Write(path, Id3Tag(10) + Id3v1Tag()); },
         "no MPEG audio frame"},
        // The file's first frame is its Info frame, which holds no sound: cut inside the next.
        {"cut short.mp3", [&](const QString& path) { Write(path, surf.left(300)); },
         "no MPEG audio frame"},
        {"noise after a tag.mp3",
         [](const QString& path) { Write(path, Id3Tag(0) + RandomBytes(64 * 1024)); },
         "not an MP3 sound"},
        {"folder.mp3", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, "is a folder"},
        {"звук.mp3", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, "is a folder"},
        {"huge.mp3",
         [](const QString& path) {
             // Sparse: nothing is written, and the decoder must not read it either.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(Mp3Decoder::kMaxFileBytes + 1));
         },
         "too large"},
    };
    for (const Case& c : cases) {
        const QString path = PathOf(QString::fromUtf8(c.name));
        c.make(path);
        const Mp3Decoder::Opened opened = Mp3Decoder::Open(path);
        EXPECT_EQ(opened.decoder, nullptr) << c.name;
        EXPECT_TRUE(opened.error.contains(QStringLiteral("\"%1\"").arg(path)))
            << c.name << ": " << opened.error.toStdString();
        EXPECT_TRUE(opened.error.contains(QString::fromUtf8(c.says)))
            << c.name << ": " << opened.error.toStdString();
    }
}

TEST_F(Mp3DecoderTest, ADeviceIsRefused) {
    const Mp3Decoder::Opened opened = Mp3Decoder::Open(QStringLiteral("/dev/null"));
    EXPECT_EQ(opened.decoder, nullptr);
    EXPECT_EQ(opened.error.toStdString(), "\"/dev/null\" is a device, not a sound file");
}

// Opening a FIFO for reading waits for a writer unless told not to, and no writer ever comes. So
// Open runs on a thread of its own here: should it hang, the test fails after a generous bound
// and then opens the FIFO for writing itself to let the stuck call go.
TEST_F(Mp3DecoderTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const QString path = PathOf(QStringLiteral("fifo.mp3"));
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto opening = std::async(std::launch::async, [&] { return Mp3Decoder::Open(path); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Open of a FIFO did not return: it waits for a writer";
        const int writer = ::open(name.constData(), O_RDWR | O_NONBLOCK);
        opening.wait();
        ::close(writer);
    }
    const Mp3Decoder::Opened opened = opening.get();
    EXPECT_EQ(opened.decoder, nullptr);
    EXPECT_EQ(opened.error.toStdString(),
              "\"" + path.toStdString() + "\" is a named pipe, not a sound file");
}

TEST_F(Mp3DecoderTest, BytesThatAreNoSoundAreRefused) {
    const std::vector<std::pair<QByteArray, const char*>> cases{
        {QByteArray(), "The sound data is empty"},
        {QByteArray(5000, 'x'), "The sound data is not an MP3 sound: no MPEG audio frame"},
        {Id3Tag(100), "The sound data is not an MP3 sound: no MPEG audio frame"},
    };
    for (const auto& [bytes, says] : cases) {
        const Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(bytes);
        EXPECT_EQ(opened.decoder, nullptr) << says;
        EXPECT_TRUE(opened.error.startsWith(QString::fromUtf8(says)))
            << says << ": " << opened.error.toStdString();
    }
}

// The surf and the short fixture, from their files, decode to exactly the number of frames they
// were made with: the encoder's delay and padding are not played.
TEST_F(Mp3DecoderTest, DecodesExactlyTheLengthTheSoundWasMadeWith) {
    struct Case {
        std::filesystem::path file;
        std::int64_t frames;
    };
    const std::vector<Case> cases{
        {SourceDir() / "assets" / "sound.mp3", kSurfFrames},
        {SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3", kShortFrames},
    };
    for (const Case& c : cases) {
        for (const Mp3Decoder::Length when :
             {Mp3Decoder::Length::AtOpen, Mp3Decoder::Length::Later}) {
            SCOPED_TRACE(when == Mp3Decoder::Length::AtOpen ? "length found at open"
                                                            : "length found later");
            const Mp3Decoder::Opened opened =
                Mp3Decoder::Open(QString::fromStdString(c.file), when);
            ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
            Mp3Decoder& decoder = *opened.decoder;
            EXPECT_EQ(decoder.Rate(), kRate) << c.file;
            EXPECT_EQ(decoder.Channels(), 2) << c.file;
            if (when == Mp3Decoder::Length::Later) {
                EXPECT_EQ(decoder.LengthFrames(), -1) << "opening read the file through";
                EXPECT_EQ(decoder.MeasureLength(), QString());
            }
            EXPECT_EQ(decoder.LengthFrames(), c.frames) << c.file;
            EXPECT_EQ(decoder.PositionFrames(), 0) << c.file;
            // Chunks that do not divide an MPEG frame's 1152.
            const std::vector<std::int16_t> sound = DecodeToTheEnd(decoder, 1000);
            EXPECT_EQ(Frames(sound, decoder), c.frames) << c.file;
            EXPECT_EQ(decoder.PositionFrames(), c.frames) << c.file;
            EXPECT_FALSE(decoder.Failed()) << c.file;
            std::int16_t more[8];
            EXPECT_EQ(decoder.Read(more, 4), 0u) << c.file;  // it stays at its end
            EXPECT_GT(RootMeanSquare(sound), 100.0) << c.file;
        }
    }
}

// The timer asks for play every 12 s, and the player starts the sound over only once it has
// ended: the surf must end before the third tick, by a margin that lets the output fall about
// 300 ms behind, and not much more, since the wait until the tick is heard as a lull.
TEST_F(Mp3DecoderTest, TheSurfEndsJustBeforeTheThirdTick) {
    const Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(Surf());
    ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
    const double seconds = static_cast<double>(opened.decoder->LengthFrames()) / kRate;
    const double margin = kTicks * kTickMs / 1000.0 - seconds;
    EXPECT_GE(margin, 0.330);
    EXPECT_LE(margin, 0.400);
}

// The surf is mono; the output is stereo, the same sound on both sides.
TEST_F(Mp3DecoderTest, AMonoFileIsPlayedOnBothChannels) {
    const Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(Surf());
    ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
    const std::vector<std::int16_t> sound = FirstFrames(*opened.decoder, 44100);
    ASSERT_EQ(sound.size(), 2u * 44100);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        differing += sound[i] != sound[i + 1] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

// The file and the same bytes in memory give the same sound; so do the file with an ID3v2 tag in
// front and an ID3v1 tag at its end.
TEST_F(Mp3DecoderTest, FileBytesAndTaggedFileGiveTheSameSound) {
    const QByteArray surf = Surf();
    const QString tagged = PathOf(QStringLiteral("tagged.mp3"));
    Write(tagged, Id3Tag(4096) + surf + Id3v1Tag());
    const std::vector<Mp3Decoder::Opened> openings = [&] {
        std::vector<Mp3Decoder::Opened> all;
        all.push_back(
            Mp3Decoder::Open(QString::fromStdString(SourceDir() / "assets" / "sound.mp3")));
        all.push_back(Mp3Decoder::OpenBytes(surf));
        all.push_back(Mp3Decoder::Open(tagged));
        return all;
    }();
    std::vector<std::vector<std::int16_t>> sounds;
    for (const Mp3Decoder::Opened& opened : openings) {
        ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
        EXPECT_EQ(opened.decoder->LengthFrames(), kSurfFrames);
        sounds.push_back(DecodeToTheEnd(*opened.decoder));
    }
    EXPECT_TRUE(sounds[0] == sounds[1]);
    EXPECT_TRUE(sounds[0] == sounds[2]);
}

// A file is one stream: what follows the end its Info frame announces (here, a second copy of
// the sound) is not played, and the length says so, so the loop's margin stays as made.
TEST_F(Mp3DecoderTest, TheSoundEndsWhereItsInfoFrameSaysSo) {
    const QByteArray surf = Surf();
    const Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(surf + surf);
    ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
    EXPECT_EQ(opened.decoder->LengthFrames(), kSurfFrames);
    EXPECT_EQ(Frames(DecodeToTheEnd(*opened.decoder), *opened.decoder), kSurfFrames);
    EXPECT_FALSE(opened.decoder->Failed());
}

// Every pass through the sound, from the middle or from the end, decodes the same samples.
TEST_F(Mp3DecoderTest, RewindPlaysTheSameSoundAgain) {
    for (const QByteArray& bytes :
         {Surf(), ReadAll(SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3")}) {
        const Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(bytes);
        ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
        Mp3Decoder& decoder = *opened.decoder;
        const std::vector<std::int16_t> first = DecodeToTheEnd(decoder);
        ASSERT_EQ(Frames(first, decoder), decoder.LengthFrames());

        ASSERT_TRUE(decoder.Rewind());  // from the end
        EXPECT_EQ(decoder.PositionFrames(), 0);
        EXPECT_TRUE(DecodeToTheEnd(decoder) == first);

        ASSERT_TRUE(decoder.Rewind());
        (void)FirstFrames(decoder, 5000);
        ASSERT_TRUE(decoder.Rewind());  // from the middle
        EXPECT_EQ(decoder.PositionFrames(), 0);
        EXPECT_TRUE(DecodeToTheEnd(decoder) == first);
        EXPECT_FALSE(decoder.Failed());
    }
}

// A file cut off part-way (a copy that did not finish) plays what it has and ends, without a
// failure: a frame cut in two is not played.
TEST_F(Mp3DecoderTest, ACutFilePlaysWhatItHasAndEnds) {
    const QByteArray surf = Surf();
    const Mp3Decoder::Opened whole = Mp3Decoder::OpenBytes(surf);
    ASSERT_NE(whole.decoder, nullptr) << whole.error.toStdString();
    const std::vector<std::int16_t> wholeSound = DecodeToTheEnd(*whole.decoder);

    const QString path = PathOf(QStringLiteral("cut.mp3"));
    Write(path, surf.left(surf.size() / 3));
    // Found later, the length (and so whether the delay is kept) is the same as found at open.
    const Mp3Decoder::Opened later = Mp3Decoder::Open(path, Mp3Decoder::Length::Later);
    ASSERT_NE(later.decoder, nullptr) << later.error.toStdString();
    ASSERT_EQ(later.decoder->MeasureLength(), QString());
    const std::vector<std::int16_t> laterSound = DecodeToTheEnd(*later.decoder);
    // So is what a twin finds, on the same open file, and hands over.
    const Mp3Decoder::Opened twinned = Mp3Decoder::Open(path, Mp3Decoder::Length::Later);
    ASSERT_NE(twinned.decoder, nullptr) << twinned.error.toStdString();
    const std::unique_ptr<Mp3Decoder> twin = twinned.decoder->Twin();
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->MeasureLength(), QString());
    twinned.decoder->TakeLength(twin->LengthFrames(), twin->Gapless());
    const std::vector<std::int16_t> twinnedSound = DecodeToTheEnd(*twinned.decoder);
    const Mp3Decoder::Opened opened = Mp3Decoder::Open(path);
    ASSERT_NE(opened.decoder, nullptr) << opened.error.toStdString();
    Mp3Decoder& decoder = *opened.decoder;
    // A third of the frames, less one cut in two; the decoder delay is kept when the end is lost.
    EXPECT_GT(decoder.LengthFrames(), kSurfFrames / 3 - 2 * 1152);
    EXPECT_LT(decoder.LengthFrames(), kSurfFrames / 3 + 1152);
    const std::vector<std::int16_t> sound = DecodeToTheEnd(decoder);
    EXPECT_EQ(Frames(sound, decoder), decoder.LengthFrames());
    EXPECT_EQ(decoder.PositionFrames(), decoder.LengthFrames());
    EXPECT_EQ(later.decoder->LengthFrames(), decoder.LengthFrames());
    EXPECT_EQ(laterSound, sound);
    EXPECT_EQ(twinned.decoder->LengthFrames(), decoder.LengthFrames());
    EXPECT_EQ(twinnedSound, sound);
    EXPECT_FALSE(decoder.Failed());
    EXPECT_GT(RootMeanSquare(sound), 100.0);
    ASSERT_TRUE(decoder.Rewind());
    EXPECT_EQ(Frames(DecodeToTheEnd(decoder), decoder), decoder.LengthFrames());
}

}  // namespace
}  // namespace kestrovan
