// The sound output's own contract, whichever way the sound goes: the desktop's sound server (one
// of the test's own), ALSA's default device (its file plugin), or the silent stand-in. Also what
// no real device shows: frames a device refuses are handed again, whole and in order.
#include "ui/sound/PcmSource.h"
#include "ui/sound/SoundOutput.h"
#include "ui/sound/StreamIdentity.h"

#include "tests/sound/SoundOutputProbe.h"
#include "tests/sound/SoundServer.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using test::SoundServer;
using test::SourceDir;
using test::SurfSound;

constexpr int kRate = 44100;

// Frames that say where they are: both samples of frame n are n modulo 30000.
class CountingSource : public PcmSource {
  public:
    explicit CountingSource(std::int64_t frames) : frames_(frames) {}
    static std::int16_t SampleOf(std::int64_t frame) {
        return static_cast<std::int16_t>(frame % 30000);
    }
    int Rate() const override { return kRate; }
    int Channels() const override { return 2; }
    LengthFinder FindLength() override {
        return [frames = frames_](const std::atomic<bool>&) { return Length{frames, true, {}}; };
    }
    void TakeLength(const Length&) override {}
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        std::size_t given = 0;
        for (; given < frames && next_ < frames_; ++given, ++next_) {
            out[2 * given] = out[2 * given + 1] = SampleOf(next_);
        }
        return given;
    }
    bool Rewind() override {
        next_ = 0;
        return true;
    }
    QString Failure() const override { return {}; }

  private:
    std::int64_t frames_;
    std::int64_t next_ = 0;
};

SoundOutput::SourceOpener Counting(std::int64_t frames) {
    return [frames] { return PcmSource::Opened{std::make_unique<CountingSource>(frames), {}}; };
}

// Sets an environment variable while it lives.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

// ALSA's default device as its file plugin onto a null device: what is played lands in a file.
QString WriteFileDeviceConfiguration(const QTemporaryDir& folder) {
    const QString configuration = folder.filePath(QStringLiteral("asound.conf"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" "
                              "format \"raw\" }\npcm.null { type null }\n")
                   .arg(folder.filePath(QStringLiteral("played.raw")))
                   .toUtf8());
    return configuration;
}

// Whether the position stays at `frame` over a fifth of a second.
bool StaysAt(const SoundOutput& output, std::int64_t frame) {
    for (int look = 0; look < 10; ++look) {
        if (output.PositionFrames() != frame) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// What every sink does: held, the sound stands still where it was put; played from a frame, it
// moves on from there and no further than the end; held again, it stands still at once; played
// to the end, the end is said once the last frame has played, and said once: it stays over.
TEST(SoundOutputTest, EverySinkPlaysHoldsAndEndsTheSameWay) {
    struct Case {
        const char* name;
        SoundOutput::Sink sink;
        // Whether it plays in real time: ALSA's file plugin takes the whole sound at once.
        bool paced;
    };
    const Case cases[] = {
        {"the sound server", SoundOutput::Sink::Server, true},
        {"ALSA's default device", SoundOutput::Sink::Device, false},
        {"the silent stand-in", SoundOutput::Sink::Silent, true},
    };
    constexpr std::int64_t kLength = kRate * 2;
    constexpr std::int64_t kHeldAt = kRate / 2;
    constexpr std::int64_t kPlayedOnFrom = kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::optional<ScopedEnvironment> alsa;
        std::unique_ptr<SoundServer> server;
        if (c.sink == SoundOutput::Sink::Device) {
            alsa.emplace("ALSA_CONFIG_PATH",
                         QFile::encodeName(WriteFileDeviceConfiguration(folder)));
        } else if (c.sink == SoundOutput::Sink::Server) {
            std::string missing;
            server = SoundServer::StartInstalled(std::nullopt, &missing);
            if (server == nullptr) {
                std::printf("no sound server to play to (%s): row skipped\n", missing.c_str());
                continue;
            }
            ASSERT_TRUE(server->Running()) << server->Log().toStdString();
        }
        QString error;
        std::unique_ptr<SoundOutput> output = SoundOutput::Start(
            Counting(kLength), SoundStreamIdentity(QStringLiteral("count.mp3")), &error);
        ASSERT_NE(output, nullptr) << error.toStdString();
        ASSERT_TRUE(test::WaitForOutput([&] { return output->LengthFrames().has_value(); }));
        EXPECT_EQ(*output->LengthFrames(), kLength);

        output->HoldAt(kHeldAt);
        ASSERT_TRUE(
            output->WaitUntilCarriedOut(std::chrono::milliseconds(test::kOutputPatienceMs)));
        EXPECT_TRUE(StaysAt(*output, kHeldAt)) << "held, the sound moved";
        EXPECT_FALSE(output->Ended());

        output->PlayFrom(kHeldAt);
        ASSERT_TRUE(test::WaitForOutput([&] { return output->CurrentSink() == c.sink; }))
            << "the sound did not go where it should";
        ASSERT_TRUE(test::WaitForOutput([&] { return output->PositionFrames() > kHeldAt; }))
            << "played, the sound did not move on";
        if (c.paced) {
            EXPECT_FALSE(output->Ended()) << "the sound moved only by ending";
        }
        EXPECT_LE(output->PositionFrames(), kLength);

        output->HoldAt(kPlayedOnFrom);
        ASSERT_TRUE(
            output->WaitUntilCarriedOut(std::chrono::milliseconds(test::kOutputPatienceMs)));
        EXPECT_TRUE(StaysAt(*output, kPlayedOnFrom)) << "held again, the sound moved";

        output->PlayFrom(kPlayedOnFrom);
        int endsSaid = 0;
        bool ended = false;
        // A server's clock may correct itself a little backwards between reports, but never
        // before where the sound was played from, nor past the end.
        bool outside = false;
        ASSERT_TRUE(test::WaitForOutput([&] {
            const std::int64_t position = output->PositionFrames();
            outside = outside || position < kPlayedOnFrom || position > kLength;
            const bool now = output->Ended();
            endsSaid += now && !ended ? 1 : 0;
            ended = now;
            return ended;
        })) << "the end was never said";
        EXPECT_FALSE(outside) << "the position left the part that was played";
        EXPECT_EQ(output->PositionFrames(), kLength);
        // Over, it stays over: a sink that asks for more, or a server that comes and goes, does
        // not start it again.
        for (int look = 0; look < 50; ++look) {
            const bool now = output->Ended();
            endsSaid += now && !ended ? 1 : 0;
            ended = now;
            QThread::msleep(10);
        }
        EXPECT_TRUE(ended) << "the end was taken back";
        EXPECT_EQ(endsSaid, 1);
        EXPECT_EQ(output->PositionFrames(), kLength);
    }
}

// A device of the test's own in the place of ALSA's: what it takes is kept for the test to
// read, and its poll descriptor (an eventfd nobody writes to) always says there is room.
class TestDevice : public PlaybackDevice {
  public:
    struct Taken {
        std::mutex mutex;
        std::vector<std::int16_t> samples;
    };
    explicit TestDevice(std::shared_ptr<Taken> taken)
        : taken_(std::move(taken)), ready_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~TestDevice() override { close(ready_); }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    std::vector<pollfd> PollDescriptors() const override { return {{ready_, POLLOUT, 0}}; }
    bool HasRoom(std::vector<pollfd>&) const override { return true; }

  protected:
    std::shared_ptr<Taken> taken_;

  private:
    int ready_;
};

// A device that takes all it is handed at once, as ALSA's file plugin does, but plays it out in
// real time, as a sound card would: the pass is all in its hands well before it has been heard.
// It keeps the first sample of each frame.
class PacedDevice : public TestDevice {
  public:
    using TestDevice::TestDevice;
    long Room() override { return kCapacity - Queued(); }
    long Write(const std::int16_t* frames, long count) override {
        if (written_ == 0) {
            started_ = std::chrono::steady_clock::now();
        }
        written_ += count;
        std::lock_guard<std::mutex> lock(taken_->mutex);
        for (long frame = 0; frame < count; ++frame) {
            taken_->samples.push_back(frames[frame * 2]);
        }
        return count;
    }
    long Queued() override {
        const double played =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() *
            kRate;
        return written_ == 0 ? 0 : std::max<long>(0, written_ - static_cast<long>(played));
    }

  private:
    static constexpr long kCapacity = kRate * 10L;
    long written_ = 0;
    std::chrono::steady_clock::time_point started_{};
};

// A pass whose frames are all in the sink's hands, followed by the next: the next plays right
// behind it, with no end said between them, and plays whole; the end is said once, after it.
TEST(SoundOutputTest, EverySinkPlaysTheNextPassRightBehindAPassItHoldsWhole) {
    struct Case {
        const char* name;
        SoundOutput::Sink sink;
    };
    const Case cases[] = {
        {"the sound server", SoundOutput::Sink::Server},
        {"ALSA's default device", SoundOutput::Sink::Device},
        {"the silent stand-in", SoundOutput::Sink::Silent},
    };
    constexpr std::int64_t kLength = kRate * 3 / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SoundServer> server;
        auto taken = std::make_shared<TestDevice::Taken>();
        if (c.sink == SoundOutput::Sink::Server) {
            std::string missing;
            server = SoundServer::StartInstalled(std::nullopt, &missing);
            if (server == nullptr) {
                std::printf("no sound server to play to (%s): row skipped\n", missing.c_str());
                continue;
            }
            ASSERT_TRUE(server->Running()) << server->Log().toStdString();
        }
        QString error;
        // The tests' environment has no sound server of its own: without one, the sound goes
        // to the device, which here is the paced one, or with none to the stand-in.
        std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
            Counting(kLength),
            [&](int, int) -> std::unique_ptr<PlaybackDevice> {
                if (c.sink != SoundOutput::Sink::Device) {
                    return nullptr;
                }
                return std::make_unique<PacedDevice>(taken);
            },
            &error);
        ASSERT_NE(output, nullptr) << error.toStdString();
        ASSERT_TRUE(test::WaitForOutput([&] { return output->LengthFrames().has_value(); }));

        output->PlayFrom(0);
        ASSERT_TRUE(
            test::WaitForOutput([&] { return output->WholePassHanded() || output->Ended(); }));
        ASSERT_FALSE(output->Ended()) << "the pass ended before all of it was in the sink's hands";
        EXPECT_EQ(output->CurrentSink(), c.sink);
        output->FollowWithNextPass();

        // Into the next pass without an end between them, then through it to its end.
        bool endedBetween = false;
        std::int64_t last = 0;
        std::int64_t highestAfterTurn = -1;
        ASSERT_TRUE(test::WaitForOutput([&] {
            const std::int64_t position = output->PositionFrames();
            const bool ended = output->Ended();
            if (highestAfterTurn < 0 && position < last) {
                highestAfterTurn = position;
            }
            if (highestAfterTurn >= 0 && !ended) {
                highestAfterTurn = std::max(highestAfterTurn, position);
            }
            endedBetween = endedBetween || (ended && highestAfterTurn < 0);
            last = position;
            return ended;
        })) << "the next pass never ended";
        EXPECT_FALSE(endedBetween) << "an end was said between the passes";
        EXPECT_GT(highestAfterTurn, kLength / 2)
            << "the next pass did not play, or ended before it had been heard";
        EXPECT_EQ(output->PositionFrames(), kLength);
        if (c.sink == SoundOutput::Sink::Device) {
            std::lock_guard<std::mutex> lock(taken->mutex);
            const std::vector<std::int16_t>& played = taken->samples;
            ASSERT_EQ(played.size(), static_cast<std::size_t>(kLength) * 2)
                << "the device did not get both passes whole";
            for (std::int64_t frame = 0; frame < kLength * 2; ++frame) {
                ASSERT_EQ(played[static_cast<std::size_t>(frame)],
                          CountingSource::SampleOf(frame % kLength))
                    << "frame " << frame << " is out of place";
            }
        }
    }
}

// A device that takes only part of what it is handed: every other write it refuses (as ALSA's
// non-blocking write does with EAGAIN when the device is full), the others it takes a few
// hundred frames of. ALSA's file plugin never refuses a write, so the sink's handling of a
// short write is shown on this stand-in for the device's handle.
class GrudgingDevice : public TestDevice {
  public:
    using TestDevice::TestDevice;
    long Room() override { return 4096; }
    long Write(const std::int16_t* frames, long count) override {
        refuse_ = !refuse_;
        if (refuse_) {
            return 0;
        }
        const long taken = std::min<long>(count, 300);
        std::lock_guard<std::mutex> lock(taken_->mutex);
        taken_->samples.insert(taken_->samples.end(), frames, frames + taken * 2);
        return taken;
    }
    long Queued() override { return 0; }

  private:
    bool refuse_ = false;
};

TEST(SoundOutputTest, FramesADeviceDidNotTakeAreHandedAgainWholeAndInOrder) {
    constexpr std::int64_t kLength = 20000;
    auto taken = std::make_shared<TestDevice::Taken>();
    QString error;
    // The tests' environment has no sound server: the sound goes to the device.
    std::unique_ptr<SoundOutput> output = SoundOutputProbe::Start(
        Counting(kLength), [taken](int, int) { return std::make_unique<GrudgingDevice>(taken); },
        &error);
    ASSERT_NE(output, nullptr) << error.toStdString();
    output->PlayFrom(0);
    ASSERT_TRUE(test::WaitForOutput([&] { return output->Ended(); })) << "the pass did not end";
    EXPECT_EQ(output->CurrentSink(), SoundOutput::Sink::Device);
    std::lock_guard<std::mutex> lock(taken->mutex);
    ASSERT_EQ(taken->samples.size(), static_cast<std::size_t>(kLength) * 2)
        << "the device did not get every frame once";
    for (std::int64_t frame = 0; frame < kLength; ++frame) {
        ASSERT_EQ(taken->samples[static_cast<std::size_t>(frame) * 2],
                  CountingSource::SampleOf(frame))
            << "frame " << frame << " is out of place";
    }
}

}  // namespace
}  // namespace kestrovan
