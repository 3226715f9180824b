/*
 * Plays a pass by the clock alone: the start is published as advancing and, once the length is
 * known, two timers are armed, one for when the rest of the pass counts as handed over, one for
 * its end. That end either starts the queued next pass from frame 0 or reports the sound played
 * out. While the length is unknown no timer runs, and LengthFound times the end later.
 */
#include "ui/sound/SilentSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrovan {

bool SilentSink::PlayFrom(std::int64_t frame, bool) {
    playing_ = true;
    // Cleared on every start, so one queued follow-up gives one further pass.
    followed_ = false;
    from_ = frame;
    fromAt_ = std::chrono::steady_clock::now();
    context_.exchange->SetSink(SoundOutput::Sink::Silent);
    TimeTheEnd(frame);
    return true;
}

void SilentSink::LengthFound() {
    if (playing_ && !timed_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - fromAt_);
        // At 44100 Hz, 500 ms after a start from frame 44100, this gives 66150.
        TimeTheEnd(from_ + elapsed.count() * context_.feeder->Rate() / 1000);
    }
}

void SilentSink::TimeTheEnd(std::int64_t frame) {
    const std::optional<std::int64_t> length = context_.feeder->LengthFrames();
    timed_ = length.has_value();
    if (!timed_) {
        // Until the length is found the sound moves on with no end in sight.
        context_.exchange->Publish(frame, std::numeric_limits<std::int64_t>::max(), true);
        return;
    }
    frame = std::min(frame, *length);
    context_.exchange->Publish(frame, *length, true);
    // With 44100 frames left at 44100 Hz, left is 1000 ms and handed_ is armed for 250.
    const int left = static_cast<int>((*length - frame) * 1000 / context_.feeder->Rate());
    handed_.Arm(std::max(0, left - kHeldAheadMs),
                [this] { context_.exchange->PublishWholePassHanded(); });
    end_.Arm(left, [this] { Ended(); });
}

void SilentSink::HoldAt(std::int64_t) {
    playing_ = false;
    followed_ = false;
    handed_.Cancel();
    end_.Cancel();
}

bool SilentSink::FollowWithNextPass() {
    if (!playing_) {
        return false;
    }
    followed_ = true;
    return true;
}

void SilentSink::Ended() {
    handed_.Cancel();
    end_.Cancel();
    if (followed_) {
        PlayFrom(0, false);
    } else {
        playing_ = false;
        playedOut_();
    }
}

}  // namespace kestrovan
