// How the sound output opens its source: the window's thread waits only for the first frames,
// never while a long file is read through for its length, and an output told to settle when
// asked reads the file through (and meets the server) only once asked.
#include "ui/sound/Mp3Decoder.h"
#include "ui/sound/Mp3Source.h"
#include "ui/sound/PcmSource.h"
#include "ui/sound/SoundOutput.h"
#include "ui/sound/StreamIdentity.h"

#include "tests/sound/SoundOutputProbe.h"
#include "tests/sound/SoundTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kestrovan {
namespace {

using test::SurfSound;

constexpr int kRate = 44100;

// The size of the MPEG-1 Layer III frame at `at`, or 0 if none starts there.
qsizetype FrameBytes(const QByteArray& bytes, qsizetype at) {
    static const int kKilobits[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    if (at + 4 > bytes.size()) {
        return 0;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    const int bitrate = header[2] >> 4;
    const int rate = (header[2] >> 2) & 3;
    if (header[0] != 0xFF || (header[1] & 0xFE) != 0xFA || bitrate == 0 || bitrate == 15 ||
        rate == 3) {
        return 0;
    }
    return 144000 * kKilobits[bitrate] / kRates[rate] + ((header[2] >> 1) & 1);
}

// The surf's MPEG frames without its Info frame (which would announce the first copy's end),
// over and over: a file of some minutes whose exact length takes reading it through.
QByteArray LongSound(int copies) {
    QFile surf(SurfSound());
    if (!surf.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = surf.readAll();
    const qsizetype info = FrameBytes(bytes, 0);
    if (info == 0 || bytes.indexOf("Info") < 0 || bytes.indexOf("Info") > info) {
        return {};
    }
    qsizetype end = info;
    while (const qsizetype size = FrameBytes(bytes, end)) {
        end += size;
    }
    const QByteArray frames = bytes.mid(info, end - info);
    QByteArray sound;
    for (int copy = 0; copy < copies; ++copy) {
        sound += frames;
    }
    return sound;
}

// A source whose length is found by a finder held until the test lets it go, or until the output
// tells it to stop: the thread it runs on, and the stop, are noted.
class HeldLength : public PcmSource {
  public:
    struct Notes {
        std::promise<std::thread::id> ranOn;
        std::promise<int> ranAs;  // the thread's scheduling policy
        std::promise<void> stopped;
    };

    HeldLength(std::unique_ptr<PcmSource> source, std::shared_future<void> release,
               std::shared_ptr<Notes> notes)
        : source_(std::move(source)), release_(std::move(release)), notes_(std::move(notes)) {}
    int Rate() const override { return source_->Rate(); }
    int Channels() const override { return source_->Channels(); }
    LengthFinder FindLength() override {
        return [finder = source_->FindLength(), release = release_,
                notes = notes_](const std::atomic<bool>& stop) -> Length {
            notes->ranOn.set_value(std::this_thread::get_id());
            notes->ranAs.set_value(sched_getscheduler(0));
            for (int waited = 0; waited < test::kOutputPatienceMs; ++waited) {
                if (stop) {
                    notes->stopped.set_value();
                    return {-1, true, QStringLiteral("stopped")};
                }
                if (release.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
                    return finder(stop);
                }
            }
            return {-1, true, QStringLiteral("never let go")};
        };
    }
    void TakeLength(const Length& length) override { source_->TakeLength(length); }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        return source_->Read(out, frames);
    }
    bool Rewind() override { return source_->Rewind(); }
    QString Failure() const override { return source_->Failure(); }

  private:
    std::unique_ptr<PcmSource> source_;
    std::shared_future<void> release_;
    std::shared_ptr<Notes> notes_;
};

// The file opened with its length held back until `release`.
SoundOutput::SourceOpener HeldBack(const QString& path, std::shared_future<void> release,
                                   std::shared_ptr<HeldLength::Notes> notes) {
    return [mp3 = OpenMp3(path), release, notes]() -> PcmSource::Opened {
        PcmSource::Opened opened = mp3();
        if (opened.source != nullptr) {
            opened.source = std::make_unique<HeldLength>(std::move(opened.source), release, notes);
        }
        return opened;
    };
}

// Start returns once the file's first frames are known to be sound; the file is read through
// for its length afterwards, on the output's thread. The reading is held there until Start has
// returned: had Start waited for it, the length would be known when it returns.
TEST(SoundOutputOpenTest, StartDoesNotWaitForALongFileToBeReadThrough) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("long.mp3"));
    const QByteArray sound = LongSound(10);
    ASSERT_FALSE(sound.isEmpty());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(sound), sound.size());
    }
    const Mp3Decoder::Opened whole = Mp3Decoder::Open(path);
    ASSERT_NE(whole.decoder, nullptr) << whole.error.toStdString();
    ASSERT_GT(whole.decoder->LengthFrames(), std::int64_t{kRate} * 300) << "not a long file";

    std::promise<void> release;
    auto notes = std::make_shared<HeldLength::Notes>();
    std::future<std::thread::id> asked = notes->ranOn.get_future();
    QString error;
    std::unique_ptr<SoundOutput> output = SoundOutput::Start(
        HeldBack(path, release.get_future().share(), notes), SoundStreamIdentity(path), &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    EXPECT_FALSE(output->LengthFrames().has_value()) << "Start waited for the length";
    release.set_value();
    ASSERT_EQ(asked.wait_for(std::chrono::milliseconds(test::kOutputPatienceMs)),
              std::future_status::ready);
    EXPECT_NE(asked.get(), std::this_thread::get_id()) << "the window's thread read the file";
    ASSERT_TRUE(test::WaitForOutput([&] { return output->LengthFrames().has_value(); }));
    EXPECT_EQ(*output->LengthFrames(), whole.decoder->LengthFrames());
}

// The sound plays while a long file is still being read through for its length, and the pass
// ends where it should once that is known; closing meanwhile does not wait for the reading, which
// is told to stop. Here the reading is held until the test lets it go.
TEST(SoundOutputOpenTest, TheSoundPlaysAndClosesWhileItsLengthIsFound) {
    const Mp3Decoder::Opened whole = Mp3Decoder::Open(SurfSound());
    ASSERT_NE(whole.decoder, nullptr) << whole.error.toStdString();
    const std::int64_t length = whole.decoder->LengthFrames();
    std::promise<void> release;
    auto notes = std::make_shared<HeldLength::Notes>();
    QString error;
    // No device: without a server the sound goes to the silent stand-in, timed by the length.
    std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
        HeldBack(SurfSound(), release.get_future().share(), notes),
        [](int, int) { return nullptr; }, &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    const std::int64_t from = length - kRate / 2;
    output->PlayFrom(from);
    ASSERT_TRUE(test::WaitForOutput([&] { return output->PositionFrames() > from + kRate / 10; }))
        << "the sound did not play while its length was found";
    EXPECT_FALSE(output->LengthFrames().has_value());
    EXPECT_FALSE(output->Ended()) << "the pass ended before its length was known";
    release.set_value();
    ASSERT_TRUE(test::WaitForOutput([&] { return output->Ended(); })) << "the pass never ended";
    EXPECT_EQ(output->LengthFrames(), length);
    EXPECT_EQ(output->PositionFrames(), length);

    std::promise<void> never;
    auto held = std::make_shared<HeldLength::Notes>();
    std::future<void> stopped = held->stopped.get_future();
    output = SoundOutputProbe::Start(
        HeldBack(SurfSound(), never.get_future().share(), held), [](int, int) { return nullptr; },
        &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    output->PlayFrom(0);
    ASSERT_TRUE(test::WaitForOutput([&] { return output->PositionFrames() > 0; }));
    output.reset();
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(test::kOutputPatienceMs)),
              std::future_status::ready)
        << "the reading for the length was not told to stop";
}

// The scheduling policy of this process's thread named `name`, or -1 if there is none.
int PolicyOfThreadNamed(const QString& name) {
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) {
            return sched_getscheduler(QFileInfo(task).fileName().toInt());
        }
    }
    return -1;
}

// Once it has opened the file, the output's thread, and the thread it starts to find the length,
// work as batch work: woken by the window's thread, they wait for a free core or the next tick
// instead of taking the window's core from it. The window's own thread is left as it was.
TEST(SoundOutputOpenTest, TheSoundsThreadsWorkBehindTheWindow) {
    const int windowsPolicy = sched_getscheduler(0);
    std::promise<void> release;
    release.set_value();
    auto notes = std::make_shared<HeldLength::Notes>();
    std::future<int> scanAs = notes->ranAs.get_future();
    QString error;
    std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
        HeldBack(SurfSound(), release.get_future().share(), notes),
        [](int, int) { return nullptr; }, &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    EXPECT_EQ(PolicyOfThreadNamed(QStringLiteral("sound output")), SCHED_BATCH)
        << "the output's thread";
    output->PlayFrom(0);
    ASSERT_EQ(scanAs.wait_for(std::chrono::milliseconds(test::kOutputPatienceMs)),
              std::future_status::ready);
    EXPECT_EQ(scanAs.get(), SCHED_BATCH) << "the thread that finds the length";
    EXPECT_EQ(sched_getscheduler(0), windowsPolicy) << "the window's thread";
}

// Begun to settle when asked, the output has not read the file through once its open is done;
// it does when asked, by Settle or by any request, whichever comes first.
TEST(SoundOutputOpenTest, AnOutputLeftToSettleSettlesOnlyOnceAsked) {
    const Mp3Decoder::Opened whole = Mp3Decoder::Open(SurfSound());
    ASSERT_NE(whole.decoder, nullptr) << whole.error.toStdString();
    struct Ask {
        const char* how;
        std::function<void(SoundOutput&)> ask;
    };
    const Ask asks[] = {
        {"Settle", [](SoundOutput& output) { output.Settle(); }},
        {"a hold", [](SoundOutput& output) { output.HoldAt(0); }},
        {"a play", [](SoundOutput& output) { output.PlayFrom(0); }},
    };
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.how);
        QString error;
        // No device: without a server the sound goes to the silent stand-in.
        std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
            OpenMp3(SurfSound()), [](int, int) { return nullptr; }, &error,
            SoundOutput::Settling::WhenAsked);
        ASSERT_NE(output, nullptr) << error.toStdString();
        EXPECT_FALSE(SoundOutputProbe::Settled(*output)) << "it settled unasked";
        EXPECT_FALSE(output->LengthFrames().has_value());
        ask.ask(*output);
        ASSERT_TRUE(test::WaitForOutput([&] { return output->LengthFrames().has_value(); }));
        EXPECT_EQ(*output->LengthFrames(), whole.decoder->LengthFrames());
        EXPECT_TRUE(SoundOutputProbe::Settled(*output));
    }
}

}  // namespace
}  // namespace kestrovan
