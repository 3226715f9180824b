#pragma once

#include "ui/sound/LoopTimer.h"
#include "ui/sound/SoundSink.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrovan {

// The stand-in when the sound has nowhere to go: it plays nothing and takes the sound's time,
// so that where the sound stands moves on in real time and the end comes when it would have
// been heard. Like a server's queue, it holds the last kHeldAheadMs of the pass handed to it
// ahead of time, so the next pass may be queued behind it. Nothing else wakes the thread until
// the end.
class SilentSink : public SoundSink {
  public:
    // How much of the sound it counts as handed ahead of what is heard: as much as a server
    // holds.
    static constexpr int kHeldAheadMs = 750;

    SilentSink(const SinkContext& context, std::function<void()> playedOut)
        : context_(context),
          handed_(context.api),
          end_(context.api),
          playedOut_(std::move(playedOut)) {}

    bool PlayFrom(std::int64_t frame, bool fadeIn) override;
    void HoldAt(std::int64_t frame) override;
    bool FollowWithNextPass() override;
    // The sound's length has been found: a pass that plays now has its end.
    void LengthFound();

  private:
    // Times the pass from `frame`, heard now, to the end, once the length is known.
    void TimeTheEnd(std::int64_t frame);
    void Ended();

    SinkContext context_;
    LoopTimer handed_;
    LoopTimer end_;
    std::function<void()> playedOut_;
    bool playing_ = false;
    bool timed_ = false;     // the end is timed: the length was known
    std::int64_t from_ = 0;  // the frame the pass played from, at `fromAt_`
    std::chrono::steady_clock::time_point fromAt_{};
    bool followed_ = false;  // the next pass follows at the end
};

}  // namespace kestrovan
