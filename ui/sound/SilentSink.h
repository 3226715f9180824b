#pragma once

#include "ui/sound/LoopTimer.h"
#include "ui/sound/SoundSink.h"

#include <functional>

namespace kestrovan {

// The stand-in when the sound has nowhere to go: it plays nothing and takes the sound's time,
// so that where the sound stands moves on in real time and the end comes when it would have
// been heard. Nothing wakes the thread until then.
class SilentSink : public SoundSink {
  public:
    SilentSink(const SinkContext& context, std::function<void()> playedOut)
        : context_(context), end_(context.api), playedOut_(std::move(playedOut)) {}

    bool PlayFrom(std::int64_t frame, bool fadeIn) override;
    void HoldAt(std::int64_t frame) override;

  private:
    SinkContext context_;
    LoopTimer end_;
    std::function<void()> playedOut_;
};

}  // namespace kestrovan
