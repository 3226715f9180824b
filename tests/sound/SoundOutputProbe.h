#pragma once

// The tests' view inside the sound output, as the core is driven through fakes: an output that
// plays to a device of the test's own instead of ALSA's, and what the server's sink counts.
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
    static std::unique_ptr<SoundOutput> Start(SoundOutput::SourceOpener open,
                                              DeviceSink::DeviceOpener openDevice, QString* error) {
        auto loop = std::make_unique<SoundOutput::Loop>(
            std::move(open), SoundStreamIdentity(QStringLiteral("probe.mp3")),
            std::move(openDevice));
        if (!loop->Start(error)) {
            return nullptr;
        }
        return std::unique_ptr<SoundOutput>(new SoundOutput(std::move(loop)));
    }

    // Bytes the server's sink has handed beyond the room the server granted. The sink is made
    // before Start returns and kept until the output goes; the count may be read from any
    // thread.
    static std::size_t BytesPastServerRoom(SoundOutput& output) {
        const ServerSink* server = output.loop_->server_.get();
        return server == nullptr ? 0 : server->pastRoom_.load();
    }
};

}  // namespace kestrovan
