#pragma once

// The fixture of the tests that play the surf through a real sound server of the test's own,
// once for each kind of server: the server, the player, the surf decoded to compare the
// recording with, and the waits those tests share. A test waits for what it needs (a stream,
// the first sound, enough recording), never for a fixed time.
#include "ui/sound/MediaPlayer.h"

#include "tests/sound/Recording.h"
#include "tests/sound/SoundServer.h"
#include "tests/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::test {

// Long enough for a loaded machine; a correct player needs a fraction of it.
constexpr int kServerPatienceMs = 30000;
constexpr int kServerPollMs = 10;
// The recording's samples a second.
constexpr std::size_t kRecordingRate = 44100;

inline bool WaitForServer(const std::function<bool()>& condition) {
    return PollUntil(condition, kServerPatienceMs, kServerPollMs);
}

class SoundServerTest : public ::testing::TestWithParam<SoundServer::Kind> {
  protected:
    static void SetUpTestSuite() { surf_ = DecodedMono(SurfSound(), 60.0); }

    // Where the slice SurfAround(seconds, reach) starts in the surf, in seconds.
    static double AroundStart(double seconds, double reach = 1.0) {
        return std::max(0.0, seconds - reach);
    }
    // The surf `reach` seconds either side of `seconds`.
    static std::vector<std::int16_t> SurfAround(double seconds, double reach = 1.0) {
        const auto from = std::min(
            surf_.size(), static_cast<std::size_t>(AroundStart(seconds, reach) * kRecordingRate));
        const auto to =
            std::min(surf_.size(), static_cast<std::size_t>((seconds + reach) * kRecordingRate));
        return std::vector<std::int16_t>(
            surf_.begin() + static_cast<std::ptrdiff_t>(from),
            surf_.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
    }

    void SetUp() override {
        ASSERT_FALSE(surf_.empty()) << "the surf could not be decoded";
        std::string missing;
        server_ = SoundServer::StartInstalled(GetParam(), &missing);
        if (server_ == nullptr) {
            GTEST_SKIP() << missing << " is not installed: no " << SoundServer::Name(GetParam())
                         << " server to play to";
        }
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
        ASSERT_TRUE(WaitForServer([&] {
            heard = FirstLoud(server_->Recorded(), before);
            return heard.has_value();
        })) << "nothing reached the server's output";
        const auto enough = *heard + static_cast<std::size_t>(seconds * kRecordingRate);
        ASSERT_TRUE(WaitForServer([&] { return server_->Recorded().size() >= enough; }));
    }

    // The one stream at the server, once it is listed with the wanted state.
    std::map<std::string, std::string> TheStream(const char* corked) {
        std::vector<std::map<std::string, std::string>> streams;
        WaitForServer([&] {
            streams = server_->Streams();
            return streams.size() == 1 && StreamProperty(streams.front(), "Corked") == corked;
        });
        return streams.size() == 1 ? streams.front() : std::map<std::string, std::string>{};
    }

    // As at the program's start: the stream is made, corked, well before the first switch-on,
    // and PipeWire's session manager is given half a second of recording to link it to the
    // output. A stream switched on before it is linked loses the start of what it plays, the
    // more so on a loaded machine.
    void WaitForTheStreamMade() {
        ASSERT_FALSE(TheStream("yes").empty()) << "the stream was not made at the server";
        const std::size_t made = server_->Recorded().size();
        ASSERT_TRUE(
            WaitForServer([&] { return server_->Recorded().size() >= made + kRecordingRate / 2; }));
    }

    // Switched off the way the sound button does it, and carried out by the server.
    void SwitchOff() {
        player_.Stop();
        player_.Previous();
        ASSERT_TRUE(player_.WaitUntilCarriedOut(std::chrono::milliseconds(kServerPatienceMs)));
    }

    inline static std::vector<std::int16_t> surf_;  // the whole surf
    std::unique_ptr<SoundServer> server_;
    TMediaPlayer player_;
};

// Names each instance of the tests after its server.
inline std::string ServerKindName(const ::testing::TestParamInfo<SoundServer::Kind>& server) {
    return SoundServer::Name(server.param);
}

}  // namespace kestrovan::test

// Runs a file's SoundServerTest cases on PulseAudio and on PipeWire.
#define KESTROVAN_ON_EVERY_SOUND_SERVER()                                                          \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Servers, SoundServerTest,                                                                  \
        ::testing::Values(test::SoundServer::Kind::PulseAudio, test::SoundServer::Kind::PipeWire), \
        test::ServerKindName)
