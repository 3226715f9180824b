// The media player through a real sound server of the test's own (PulseAudio, and PipeWire
// as Debian's desktop runs it) that goes away, returns or hangs: the surf goes on in silence and
// comes back by itself in step, a pass that played out meanwhile stays over, and a server that
// is frozen holds up neither the window's calls nor closing.
#include "ui/sound/SoundOutput.h"

#include "tests/sound/SoundServerTest.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan::test {
namespace {

constexpr std::size_t kRate = kRecordingRate;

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
        ASSERT_TRUE(WaitForServer([&] { return player_.Sink() == SoundOutput::Sink::Silent; }))
            << "without its server the sound did not go on in silence";
        EXPECT_TRUE(player_.Playing());
        EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);

        // Away long enough that a surf which started over could not pass for one in step.
        ASSERT_TRUE(WaitForServer([&] { return player_.PositionSeconds() >= 4.0; }));
        // Where the surf stands, by the silent stand-in's clock, and by the wall clock from here.
        const double standIn = player_.PositionSeconds();
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(server_->Restart()) << "the server did not start again:\n"
                                        << server_->Log().toStdString();
        const std::size_t back = server_->Recorded().size();
        ASSERT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), back).has_value(); }))
            << "the surf did not come back";
        const std::optional<std::size_t> heard = FirstLoud(server_->Recorded(), back);
        ASSERT_TRUE(WaitForServer([&] { return server_->Recorded().size() > *heard + kRate; }));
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
        EXPECT_EQ(StreamProperty(TheStream("no"), "application.name"), "Kestrovan");
        EXPECT_EQ(player_.Sink(), SoundOutput::Sink::Server);
        SwitchOff();
        player_.Close();
    }
}

// The server ends the program's stream while the surf plays and keeps the connection: a user
// who ends it (`pacmd kill-sink-input`), or a server that can serve it no longer. The player goes
// on without the server for a moment, and the surf comes back on a new stream.
TEST_P(SoundServerTest, AStreamTheServerEndsComesBackOnANewOne) {
    player_.Open(SurfSound());
    PlayUntilHeard(0.3);
    const std::map<std::string, std::string> ended = TheStream("no");
    ASSERT_FALSE(ended.empty()) << "not one stream at the server";
    ASSERT_TRUE(server_->EndStream(ended)) << "the server did not end the stream";
    ASSERT_TRUE(WaitForServer([&] { return player_.Sink() != SoundOutput::Sink::Server; }))
        << "the player did not hear that its stream had ended";
    EXPECT_TRUE(player_.Playing());
    EXPECT_EQ(player_.Error(), TMediaPlayer::NoError);

    const std::map<std::string, std::string> next = TheStream("no");
    ASSERT_FALSE(next.empty()) << "the surf did not come back on a new stream";
    EXPECT_NE(StreamProperty(next, "index"), StreamProperty(ended, "index"));
    const std::size_t back = server_->Recorded().size();
    EXPECT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), back).has_value(); }))
        << "the surf was not heard again";
    EXPECT_EQ(player_.Sink(), SoundOutput::Sink::Server);
    SwitchOff();
}

// A pass that has played out while the server was away stays over when the server returns:
// nothing starts on its own, and the next tick plays it on the server.
TEST_P(SoundServerTest, APassThatPlayedOutStaysOverWhenTheServerReturns) {
    server_->Kill();
    player_.Open(QString::fromStdString(
        (SourceDir() / "tests" / "sound" / "fixtures" / "short.mp3").string()));
    player_.Play();
    ASSERT_TRUE(WaitForServer([&] { return player_.AtEnd(); }));
    ASSERT_TRUE(server_->Restart()) << "the server did not start again:\n"
                                    << server_->Log().toStdString();
    const std::size_t back = server_->Recorded().size();
    // Three of the output's one-second tries at the server, recorded.
    ASSERT_TRUE(WaitForServer([&] { return server_->Recorded().size() >= back + 3 * kRate; }));
    EXPECT_FALSE(FirstLoud(server_->Recorded(), back)) << "the sound started again on its own";
    EXPECT_TRUE(player_.AtEnd());
    player_.Play();  // the tick
    EXPECT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), back).has_value(); }))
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
    const bool inTime = clicksDone.wait_for(std::chrono::milliseconds(kServerPatienceMs)) ==
                        std::future_status::ready;
    const std::size_t thawed = server_->Recorded().size();
    server_->Thaw();
    if (!inTime && clicksDone.wait_for(std::chrono::milliseconds(kServerPatienceMs)) !=
                       std::future_status::ready) {
        // Still held up with the server running again: the player cannot be closed under the
        // calls that hang in it, so the test program ends here, failed.
        std::fprintf(stderr, "the player's calls still hang after the server went on\n");
        std::_Exit(1);
    }
    clicks.join();
    ASSERT_TRUE(inTime) << "the player waited on a frozen server";
    EXPECT_TRUE(player_.Playing());
    EXPECT_TRUE(WaitForServer([&] { return FirstLoud(server_->Recorded(), thawed).has_value(); }))
        << "nothing was heard after the server went on";
    SwitchOff();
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
        done.wait_for(std::chrono::milliseconds(kServerPatienceMs)) != std::future_status::ready) {
        std::fprintf(stderr, "closing the player still hangs after the server went on\n");
        std::_Exit(1);
    }
    closer.join();
    EXPECT_TRUE(inTime) << "closing waited on the frozen server";
}

KESTROVAN_ON_EVERY_SOUND_SERVER();

}  // namespace
}  // namespace kestrovan::test
