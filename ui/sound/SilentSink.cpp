#include "ui/sound/SilentSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"

#include <algorithm>

namespace kestrovan {

bool SilentSink::PlayFrom(std::int64_t frame, bool) {
    const std::int64_t length = context_.feeder->LengthFrames();
    playing_ = true;
    followed_ = false;
    context_.exchange->SetSink(SoundOutput::Sink::Silent);
    context_.exchange->Publish(frame, length, true);
    const int left = static_cast<int>((length - frame) * 1000 / context_.feeder->Rate());
    handed_.Arm(std::max(0, left - kHeldAheadMs),
                [this] { context_.exchange->PublishWholePassHanded(); });
    end_.Arm(left, [this] { Ended(); });
    return true;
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
