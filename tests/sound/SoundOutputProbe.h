#pragma once

// The tests' view inside the sound output, as the core is driven through fakes: an output that
// plays to a device of the test's own instead of ALSA's, and what the server's sink counts.
#include "ui/sound/MediaPlayer.h"
#include "ui/sound/OutputLoop.h"
#include "ui/sound/SoundOutput.h"
#include "ui/sound/StreamIdentity.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace kestrovan {

class SoundOutputProbe {
  public:
    // As SoundOutput::Start, with the device that stands where ALSA's default device would.
    static std::unique_ptr<SoundOutput> Start(
        SoundOutput::SourceOpener open, DeviceSink::DeviceOpener openDevice, QString* error,
        SoundOutput::Settling settling = SoundOutput::Settling::AtOnce) {
        auto loop = std::make_unique<SoundOutput::Loop>(
            std::move(open), SoundStreamIdentity(QStringLiteral("probe.mp3")),
            std::move(openDevice), settling);
        if (!loop->Start(error)) {
            return nullptr;
        }
        return std::unique_ptr<SoundOutput>(new SoundOutput(std::move(loop)));
    }

    // Whether the output has settled. Read between two turns of its loop, so that whatever the
    // loop was doing when asked has been done.
    static bool Settled(SoundOutput& output) {
        pa_threaded_mainloop_lock(output.loop_->mainloop_);
        const bool settled = output.loop_->settled_;
        pa_threaded_mainloop_unlock(output.loop_->mainloop_);
        return settled;
    }

    // Bytes the server's sink has handed beyond the room the server granted. The sink is made
    // before Start returns and kept until the output goes; the count may be read from any
    // thread.
    static std::size_t BytesPastServerRoom(SoundOutput& output) {
        const ServerSink* server = output.loop_->server_.get();
        return server == nullptr ? 0 : server->pastRoom_.load();
    }
};

// The same view through the player that holds the output.
class MediaPlayerProbe {
  public:
    // Whether the player's output has settled: false while nothing is open.
    static bool Settled(TMediaPlayer& player) {
        return player.output_ != nullptr && SoundOutputProbe::Settled(*player.output_);
    }
};

}  // namespace kestrovan
