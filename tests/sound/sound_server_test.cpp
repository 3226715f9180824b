// The media player through a real sound server of the test's own (PulseAudio, and PipeWire with
// pipewire-pulse and WirePlumber as Debian's desktop runs them), with a silent output whose
// monitor is recorded, as a desktop's server would play it. The tests wait for what they need
// (a stream, the first sound, enough recording), never for a fixed time.
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/Mp3Source.h"
#include "ui/sound/PcmSource.h"
#include "ui/sound/SoundOutput.h"
#include "ui/sound/StreamIdentity.h"

#include "tests/sound/Recording.h"
#include "tests/sound/SoundOutputProbe.h"
#include "tests/sound/SoundServer.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrovan {
namespace {

using test::FirstLoud;
using test::PlaysFromTheStart;
using test::SoundServer;
using test::SourceDir;
using test::SurfSound;

// Long enough for a loaded machine; a correct player needs a fraction of it.
constexpr int kPatienceMs = 30000;
constexpr int kPollMs = 10;
constexpr std::size_t kRate = 44100;

bool WaitUntil(const std::function<bool()>& condition) {
    return test::PollUntil(condition, kPatienceMs, kPollMs);
}

// The icon name the desktop entry gives the program.
std::string DesktopEntryIcon() {
    QFile entry(QString::fromStdString(
        (SourceDir() / "packaging" / "example.kestrovan.Kestrovan.desktop.in").string()));
    if (!entry.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QRegularExpression icon(QStringLiteral("^Icon=(.*)$"),
                                  QRegularExpression::MultilineOption);
    return icon.match(QString::fromUtf8(entry.readAll())).captured(1).trimmed().toStdString();
}

std::string Property(const std::map<std::string, std::string>& stream, const std::string& name) {
    const auto found = stream.find(name);
    return found == stream.end() ? std::string("(none)") : found->second;
}

// The environment's entries that speak to the sound server's client library.
std::vector<std::string> PulsePropertiesInTheEnvironment() {
    std::vector<std::string> found;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("PULSE_PROP", 0) == 0) {
            found.emplace_back(*entry);
        }
    }
    return found;
}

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
    std::int64_t LengthFrames() override { return kFrames; }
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

// The energy of `length` samples from `from`.
double Energy(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t length) {
    double sum = 0;
    for (std::size_t i = from; i < from + length && i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return sum;
}

// Whether the recording, from its first loud sample at or after `from`, is faded in: its first
// tenth of a second holds less than a quarter of the energy of the same part of `sound` (a
// fade's gain stays below a half there). The part is found by matching half a second later,
// where the fade has ended.
bool FadedIn(const std::vector<std::int16_t>& recorded, std::size_t from,
             const std::vector<std::int16_t>& sound) {
    const std::optional<std::size_t> heard = FirstLoud(recorded, from);
    if (!heard) {
        return false;
    }
    const std::optional<std::size_t> later =
        test::WhereInTheSound(recorded, *heard + kRate / 2, sound);
    if (!later || *later < kRate / 2) {
        return false;
    }
    const double heardEnergy = Energy(recorded, *heard, kRate / 10);
    const double soundEnergy = Energy(sound, *later - kRate / 2, kRate / 10);
    return heardEnergy < 0.25 * soundEnergy;
}

const char* KindName(SoundServer::Kind kind) {
    return kind == SoundServer::Kind::PulseAudio ? "PulseAudio" : "PipeWire";
}

class SoundServerTest : public ::testing::TestWithParam<SoundServer::Kind> {
  protected:
    static void SetUpTestSuite() { surf_ = test::DecodedMono(SurfSound(), 60.0); }

    // Where the slice SurfAround(seconds, reach) starts in the surf, in seconds.
    static double AroundStart(double seconds, double reach = 1.0) {
        return std::max(0.0, seconds - reach);
    }
    // The surf `reach` seconds either side of `seconds`.
    static std::vector<std::int16_t> SurfAround(double seconds, double reach = 1.0) {
        const auto from =
            std::min(surf_.size(), static_cast<std::size_t>(AroundStart(seconds, reach) * kRate));
        const auto to = std::min(surf_.size(), static_cast<std::size_t>((seconds + reach) * kRate));
        return std::vector<std::int16_t>(
            surf_.begin() + static_cast<std::ptrdiff_t>(from),
            surf_.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
    }

    void SetUp() override {
        std::string missing;
        if (!SoundServer::Available(GetParam(), &missing)) {
            GTEST_SKIP() << missing << " is not installed: no " << KindName(GetParam())
                         << " server to play to";
        }
        ASSERT_FALSE(surf_.empty()) << "the surf could not be decoded";
        server_ = std::make_unique<SoundServer>(GetParam());
        ASSERT_TRUE(server_->Running()) << "the sound server did not start:\n"
                                        << server_->Log().toStdString();
    }

    void TearDown() override {
        player_.Close();
        server_.reset();
    }

    // Plays until the server has played `seconds` of sound from the moment it was first heard.
    void PlayUntilHeard(double seconds) {
        const std::size_t before = server_->Recorded().size();
        player_.Play();
        std::optional<std::size_t> heard;
        ASSERT_TRUE(WaitUntil([&] {
            heard = FirstLoud(server_->Recorded(), before);
            return heard.has_value();
        })) << "nothing reached the server's output";
        const auto enough = *heard + static_cast<std::size_t>(seconds * kRate);
        ASSERT_TRUE(WaitUntil([&] { return server_->Recorded().size() >= enough; }));
    }

    // The one stream at the server, once it is listed with the wanted state.
    std::map<std::string, std::string> TheStream(const char* corked) {
        std::vector<std::map<std::string, std::string>> streams;
        WaitUntil([&] {
            streams = server_->Streams();
            return streams.size() == 1 && Property(streams.front(), "Corked") == corked;
        });
        return streams.size() == 1 ? streams.front() : std::map<std::string, std::string>{};
    }

    // Switched off the way the sound button does it, and carried out by the server.
    void SwitchOff() {
        player_.Stop();
        player_.Previous();
        ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs)));
    }

    static std::vector<std::int16_t> surf_;  // the whole surf
    std::unique_ptr<SoundServer> server_;
    TMediaPlayer player_;
};

std::vector<std::int16_t> SoundServerTest::surf_;

// The desktop's sound settings show the program's stream under its own name and icon, with the
// file that plays; the server's policies see music. None of it went through the environment,
// which programs started from this one would inherit.
TEST_P(SoundServerTest, StreamIntroducesItselfAsTheProgramPlayingTheFile) {
    player_.Open(SurfSound());
    PlayUntilHeard(0.1);
    const std::map<std::string, std::string> stream = TheStream("no");
    ASSERT_FALSE(stream.empty()) << "not one stream at the server";
    EXPECT_EQ(Property(stream, "application.name"), "Kestrovan");
    ASSERT_FALSE(DesktopEntryIcon().empty());
    EXPECT_EQ(Property(stream, "application.icon_name"), DesktopEntryIcon());
    EXPECT_EQ(Property(stream, "media.name"), "sound.mp3");
    EXPECT_EQ(Property(stream, "media.role"), "music");
    EXPECT_EQ(PulsePropertiesInTheEnvironment(), std::vector<std::string>{});
    SwitchOff();
}

// What the user says about the program's streams in the environment is honoured as the client
// library defines it: PULSE_PROP_OVERRIDE_* wins over the program's choice, PULSE_PROP_* adds
// what the program leaves unsaid.
TEST_P(SoundServerTest, UsersOwnStreamPropertiesAreHonoured) {
    const std::pair<const char*, const char*> own[] = {
        {"PULSE_PROP_OVERRIDE_media.role", "game"},
        {"PULSE_PROP_OVERRIDE_application.icon_name", "my-icon"},
        {"PULSE_PROP_application.version", "7"},
    };
    for (const auto& [name, value] : own) {
        qputenv(name, value);
    }
    player_.Open(SurfSound());
    player_.Play();
    const std::map<std::string, std::string> stream = TheStream("no");
    SwitchOff();
    for (const auto& [name, value] : own) {
        qunsetenv(name);
    }
    ASSERT_FALSE(stream.empty()) << "not one stream at the server";
    EXPECT_EQ(Property(stream, "media.role"), "game");
    EXPECT_EQ(Property(stream, "application.icon_name"), "my-icon");
    EXPECT_EQ(Property(stream, "application.version"), "7");
    EXPECT_EQ(Property(stream, "application.name"), "Kestrovan");
}

// Switched on, the surf reaches the server's output from its start; switched off, the stream
// is corked, the sound stops and stays stopped; switched on again after playing a while, the
// surf starts from its beginning again. Everything is measured in the recording's own samples,
// which a loaded machine cannot stretch: the sound heard is no longer than what the player had
// played when it was switched off (give or take half a second of the output's reaction).
TEST_P(SoundServerTest, SwitchingOnPlaysFromTheStartAndSwitchingOffSilences) {
    player_.Open(SurfSound());
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("switched on " + std::to_string(time) + " times");
        const std::size_t on = server_->Recorded().size();
        PlayUntilHeard(1.5);
        EXPECT_TRUE(PlaysFromTheStart(server_->Recorded(), on, SurfAround(1.0)));
        EXPECT_EQ(Property(TheStream("no"), "media.name"), "sound.mp3");

        const double playedWhenOff = player_.PositionSeconds();
        SwitchOff();
        EXPECT_EQ(Property(TheStream("yes"), "application.name"), "Kestrovan")
            << "switched off, the stream is kept, corked";
        // The recording until a silent tenth of a second follows the sound, and half a second
        // more.
        std::vector<std::int16_t> recorded;
        const std::size_t heard = FirstLoud(server_->Recorded(), on).value_or(0);
        std::size_t quiet = 0;
        ASSERT_TRUE(WaitUntil([&] {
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
    // As at the program's start: the stream is made, corked, well before the first switch-on
    // (PipeWire's session manager takes a moment to link a new stream to the output).
    ASSERT_FALSE(TheStream("yes").empty());
    const std::size_t made = server_->Recorded().size();
    ASSERT_TRUE(WaitUntil([&] { return server_->Recorded().size() >= made + kRate / 2; }));
    for (int tick = 1; tick <= 2; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        const std::size_t before = server_->Recorded().size();
        player_.Play();
        ASSERT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), before).has_value(); }))
            << "nothing reached the server's output";
        ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
        // All of it again, once: as many loud samples as the sound has (the server's resampling
        // on PipeWire blurs this noise too much for a sample-by-sample match). A loaded machine
        // may record the last of it late: the test waits until the recording holds the sound's
        // share and half a second more.
        const double whole = static_cast<double>(LoudSamples(start, 0));
        std::vector<std::int16_t> recorded;
        std::size_t enough = 0;
        WaitUntil([&] {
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
    ASSERT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), before).has_value(); }))
        << "nothing reached the server's output";
    ASSERT_TRUE(WaitUntil([&] { return output->Ended(); }));
    const std::size_t said = server_->Recorded().size();
    const std::size_t heard = *FirstLoud(server_->Recorded(), before);
    std::vector<std::int16_t> recorded;
    ASSERT_TRUE(WaitUntil([&] {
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
    ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs)));
    const double stoppedAt = player_.PositionSeconds();
    ASSERT_GT(stoppedAt, 1.5);
    // The recording's own lag: the sound before the stop has all come in once a fifth of a
    // second of silence follows it.
    ASSERT_TRUE(WaitUntil([&] {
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

// The sound server ends while the surf plays (a crash, an update) and starts again, or is not
// there at the switch-on and starts later. Meanwhile the player plays on in silence; without a
// click, the surf comes back, faded in, where it has got since it was switched on, so that the
// pass ends in step with the timer's ticks.
TEST_P(SoundServerTest, TheSurfComesBackByItselfWhenTheServerReturns) {
    // How far behind the wall clock the surf that came back may be heard, and its position be:
    // the output's reaction and the recording's lag on a loaded machine.
    constexpr double kLateS = 0.4;
    struct Case {
        const char* name;
        bool killedBeforeOpen;
    };
    for (const Case& served :
         {Case{"killed while it plays", false}, Case{"absent at the start, started later", true}}) {
        SCOPED_TRACE(served.name);
        if (served.killedBeforeOpen) {
            server_->Kill();
            player_.Open(SurfSound());
            player_.Play();
        } else {
            player_.Open(SurfSound());
            PlayUntilHeard(0.5);
            server_->Kill();
        }
        ASSERT_TRUE(WaitUntil([&] { return player_.Sink() == SoundOutput::Sink::Silent; }))
            << "without its server the sound did not go on in silence";
        EXPECT_TRUE(player_.Playing());
        EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);

        // Away long enough that a surf which started over could not pass for one in step.
        ASSERT_TRUE(WaitUntil([&] { return player_.PositionSeconds() >= 4.0; }));
        // Where the surf stands, by the silent stand-in's clock, and by the wall clock from here.
        const double standIn = player_.PositionSeconds();
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(server_->Restart()) << "the server did not start again:\n"
                                        << server_->Log().toStdString();
        const std::size_t back = server_->Recorded().size();
        ASSERT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), back).has_value(); }))
            << "the surf did not come back";
        const std::optional<std::size_t> heard = FirstLoud(server_->Recorded(), back);
        ASSERT_TRUE(WaitUntil([&] { return server_->Recorded().size() > *heard + kRate; }));
        const std::vector<std::int16_t> recorded = server_->Recorded();
        // Where the surf should stand when it was heard again.
        const double due = standIn + static_cast<double>(since.elapsed()) / 1000.0 -
                           static_cast<double>(recorded.size() - *heard) / kRate;
        // Searched three seconds either side. A restarted PulseAudio holds over a second of
        // its output mixed ahead before it plays a new stream: a surf that comes back where the
        // stand-in stood when the server answered is heard that much behind the wall clock, and
        // its position stands still meanwhile. The server may also start it sooner than it said
        // (it may mix anew for the stream): the surf is then ahead, which the 2.5 s allow.
        const double byTheClock = standIn + static_cast<double>(since.elapsed()) / 1000.0;
        const double position = player_.PositionSeconds();
        const std::vector<std::int16_t> around = SurfAround(due, 3.0);
        const std::optional<std::size_t> later =
            test::WhereInTheSound(recorded, *heard + kRate / 2, around);
        ASSERT_TRUE(later.has_value()) << "what came back is not the surf near " << due << " s";
        const double cameBackAt = AroundStart(due, 3.0) + static_cast<double>(*later) / kRate - 0.5;
        EXPECT_NEAR(cameBackAt, due, 2.5)
            << "the surf came back out of step with the time since it was switched on";
        EXPECT_GE(cameBackAt, due - kLateS) << "the surf came back late";
        EXPECT_GE(position, byTheClock - kLateS)
            << "the position lost time to the wall clock over the server's return";
        EXPECT_TRUE(FadedIn(recorded, back, SurfAround(cameBackAt)))
            << "the surf came back at full loudness at once";
        EXPECT_EQ(Property(TheStream("no"), "application.name"), "Kestrovan");
        EXPECT_EQ(player_.Sink(), SoundOutput::Sink::Server);
        SwitchOff();
        player_.Close();
    }
}

// A pass that has played out while the server was away stays over when the server returns:
// nothing starts on its own, and the next tick plays it on the server.
TEST_P(SoundServerTest, APassThatPlayedOutStaysOverWhenTheServerReturns) {
    server_->Kill();
    player_.Open(QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string()));
    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return player_.AtEnd(); }));
    ASSERT_TRUE(server_->Restart()) << "the server did not start again:\n"
                                    << server_->Log().toStdString();
    const std::size_t back = server_->Recorded().size();
    // Three of the output's one-second tries at the server, recorded.
    ASSERT_TRUE(WaitUntil([&] { return server_->Recorded().size() >= back + 3 * kRate; }));
    EXPECT_FALSE(FirstLoud(server_->Recorded(), back)) << "the sound started again on its own";
    EXPECT_TRUE(player_.AtEnd());
    player_.Play();  // the tick
    EXPECT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), back).has_value(); }))
        << "the tick after the end was not heard";
}

// A server that hangs (stopped, not gone) holds up nothing the window does: every operation
// returns, and once the server goes on the last wish is heard.
TEST_P(SoundServerTest, AFrozenServerHoldsUpNothing) {
    player_.Open(SurfSound());
    PlayUntilHeard(0.2);
    server_->Freeze();
    // The window's calls run here; a wait on the server would hang them, so they run on a
    // thread of their own that the test can give up on.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> clicksDone = answered->get_future();
    std::thread clicks([this, answered] {
        for (int click = 0; click < 3; ++click) {
            player_.Stop();
            player_.Previous();
            player_.Play();
            player_.Play();  // a tick
        }
        answered->set_value();
    });
    const bool inTime =
        clicksDone.wait_for(std::chrono::milliseconds(kPatienceMs)) == std::future_status::ready;
    const std::size_t thawed = server_->Recorded().size();
    server_->Thaw();
    if (!inTime &&
        clicksDone.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready) {
        // Still held up with the server running again: the player cannot be closed under the
        // calls that hang in it, so the test program ends here, failed.
        std::fprintf(stderr, "the player's calls still hang after the server went on\n");
        std::_Exit(1);
    }
    clicks.join();
    ASSERT_TRUE(inTime) << "the player waited on a frozen server";
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), thawed).has_value(); }))
        << "nothing was heard after the server went on";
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
    ASSERT_TRUE(WaitUntil([&] { return FirstLoud(server_->Recorded(), before).has_value(); }))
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
    ASSERT_TRUE(output->WaitUntilCarriedOut(std::chrono::milliseconds(kPatienceMs)));
    EXPECT_EQ(SoundOutputProbe::BytesPastServerRoom(*output), 0u);
}

// Closing never waits on a server that hangs: with a switch-off the server will not acknowledge,
// the output lets everything go within its bound (a second) and the window goes on. The close
// runs on a thread of its own, which the test gives five seconds.
TEST_P(SoundServerTest, ClosingReturnsWhileTheServerIsFrozen) {
    player_.Open(SurfSound());
    PlayUntilHeard(0.2);
    server_->Freeze();
    player_.Stop();
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    std::thread closer([this, closed] {
        player_.Close();
        closed->set_value();
    });
    const bool inTime = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    server_->Thaw();
    if (!inTime &&
        done.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready) {
        std::fprintf(stderr, "closing the player still hangs after the server went on\n");
        std::_Exit(1);
    }
    closer.join();
    EXPECT_TRUE(inTime) << "closing waited on the frozen server";
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest,
                         ::testing::Values(SoundServer::Kind::PulseAudio,
                                           SoundServer::Kind::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer::Kind>& server) {
                             return std::string(KindName(server.param));
                         });

}  // namespace
}  // namespace kestrovan
