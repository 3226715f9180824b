// The media player through a real sound server: a PulseAudio server of the test's own with a
// silent output whose monitor is recorded, as a desktop's server would play it. The tests wait
// by polling, never by timing.
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/StreamIdentity.h"

#include "tests/sound/SoundServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using test::SoundServer;
using test::SourceDir;

// Long enough for a loaded machine; a correct player needs a fraction of it.
constexpr int kPatienceMs = 20000;
constexpr int kPollMs = 10;

// A sample louder than this is sound: the null sink plays exact zeros when nothing plays.
constexpr int kSilence = 64;

// Samples that may still be on their way from the sink to the recording (50 ms at 44.1 kHz).
constexpr std::size_t kInFlight = 2205;

bool WaitUntil(const std::function<bool()>& condition) {
    for (int waited = 0; waited < kPatienceMs; waited += kPollMs) {
        if (condition()) {
            return true;
        }
        QThread::msleep(kPollMs);
    }
    return condition();
}

QString SurfSound() {
    return QString::fromStdString((SourceDir() / "assets" / "sound.mp3").string());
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

bool Loud(const std::vector<std::int16_t>& samples, std::size_t from) {
    return std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                       [](std::int16_t s) { return std::abs(s) > kSilence; });
}

class SoundServerTest : public ::testing::Test {
  protected:
    // As the program's start does, before the test starts any thread of its own.
    static void SetUpTestSuite() { IntroduceSoundStreamsToPulseAudio(); }

    void SetUp() override {
        if (!SoundServer::Available()) {
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
        }
        server_ = std::make_unique<SoundServer>();
        ASSERT_TRUE(server_->Running()) << "the PulseAudio server did not start:\n"
                                        << server_->Log().toStdString();
    }

    void TearDown() override {
        player_.Close();
        server_.reset();
    }

    // The one stream playing, once the server lists it.
    std::map<std::string, std::string> PlayingStream() {
        std::vector<std::map<std::string, std::string>> streams;
        WaitUntil([&] {
            streams = server_->Streams();
            return !streams.empty();
        });
        return streams.size() == 1 ? streams.front() : std::map<std::string, std::string>{};
    }

    void SwitchOff() {
        player_.Stop();
        player_.Previous();
        player_.WaitUntilOutputClosed();
    }

    std::unique_ptr<SoundServer> server_;
    TMediaPlayer player_;
};

// The desktop's sound settings show the program's stream under its own name and icon, with the
// file that plays; the server's policies see music.
TEST_F(SoundServerTest, StreamIntroducesItselfAsTheProgramPlayingTheFile) {
    player_.Open(SurfSound());
    player_.Play();
    ASSERT_EQ(player_.Error(), TMediaPlayer::NoError);
    const std::map<std::string, std::string> stream = PlayingStream();
    ASSERT_FALSE(stream.empty()) << "no single stream at the server";
    EXPECT_EQ(stream.at("application.name"), "Kestrovan");
    ASSERT_FALSE(DesktopEntryIcon().empty());
    EXPECT_EQ(stream.count("application.icon_name") ? stream.at("application.icon_name") : "",
              DesktopEntryIcon());
    EXPECT_EQ(stream.at("media.name"), "sound.mp3");
    EXPECT_EQ(stream.count("media.role") ? stream.at("media.role") : "", "music");
    SwitchOff();
}

// Whatever the user says about the stream in the environment wins over the program's choice.
TEST_F(SoundServerTest, UsersOwnStreamPropertiesWin) {
    const QByteArray ownIcon = qgetenv("PULSE_PROP_application.icon_name");
    const QByteArray ownRole = qgetenv("PULSE_PROP_media.role");
    qunsetenv("PULSE_PROP_application.icon_name");
    qputenv("PULSE_PROP_media.role", "game");
    qputenv("PULSE_PROP_OVERRIDE_application.icon_name", "my-icon");
    IntroduceSoundStreamsToPulseAudio();  // as at the start of a program run so
    player_.Open(SurfSound());
    player_.Play();
    const std::map<std::string, std::string> stream = PlayingStream();
    SwitchOff();
    qunsetenv("PULSE_PROP_OVERRIDE_application.icon_name");
    qputenv("PULSE_PROP_application.icon_name", ownIcon);
    qputenv("PULSE_PROP_media.role", ownRole);
    ASSERT_FALSE(stream.empty()) << "no single stream at the server";
    EXPECT_EQ(stream.at("media.role"), "game");
    EXPECT_EQ(stream.at("application.icon_name"), "my-icon");
}

// Switched on, the surf reaches the server's output; switched off, the stream is gone and the
// output is silent. Switched on again, it is heard again, under the program's name again.
TEST_F(SoundServerTest, SwitchingOnIsHeardAndSwitchingOffSilences) {
    player_.Open(SurfSound());
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("switched on " + std::to_string(time) + " times");
        const std::size_t before = server_->Recorded().size();
        player_.Play();
        ASSERT_TRUE(WaitUntil([&] { return Loud(server_->Recorded(), before); }))
            << "nothing reached the server's output";
        const std::map<std::string, std::string> stream = PlayingStream();
        ASSERT_FALSE(stream.empty()) << "no single stream at the server";
        EXPECT_EQ(stream.at("application.name"), "Kestrovan");
        EXPECT_EQ(stream.at("media.name"), "sound.mp3");

        SwitchOff();
        EXPECT_TRUE(server_->Streams().empty());
        // What was on its way to the recording when the stream closed (a few ms) is let
        // through; after it the sink keeps mixing, and a tenth of a second of it is silent.
        const std::size_t off = server_->Recorded().size() + kInFlight;
        ASSERT_TRUE(WaitUntil([&] { return server_->Recorded().size() >= off + 4410; }));
        EXPECT_FALSE(Loud(server_->Recorded(), off));
    }
}

// The sound server ends while the surf plays (a crash, an update, a change of output device) and
// starts again. A tick of the sound timer while it is gone changes nothing that shows; the first
// tick after it is back brings the surf back, with no click on the sound button. The ticks are
// the timer's handler's one call, Play.
TEST_F(SoundServerTest, TheSurfComesBackAtTheFirstTickAfterTheServerReturns) {
    player_.Open(SurfSound());
    std::size_t before = server_->Recorded().size();
    player_.Play();
    ASSERT_TRUE(WaitUntil([&] { return Loud(server_->Recorded(), before); }));

    server_->Kill();
    // SDL notices the loss on its own thread; the tick below comes after it has, as ticks 12 s
    // apart would.
    ASSERT_TRUE(WaitUntil([] {
        SDL_Event event;
        return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_AUDIODEVICEREMOVED,
                              SDL_AUDIODEVICEREMOVED) > 0;
    })) << "SDL did not notice that the server went away";
    player_.Play();  // a tick while no server is there
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);

    ASSERT_TRUE(server_->Restart()) << "the PulseAudio server did not start again:\n"
                                    << server_->Log().toStdString();
    before = server_->Recorded().size();
    player_.Play();  // the first tick after the server is back
    EXPECT_TRUE(WaitUntil([&] { return Loud(server_->Recorded(), before); }))
        << "the surf did not come back";
    const std::map<std::string, std::string> stream = PlayingStream();
    ASSERT_FALSE(stream.empty()) << "no single stream at the server";
    EXPECT_EQ(stream.at("application.name"), "Kestrovan");
    SwitchOff();
}

}  // namespace
}  // namespace kestrovan
