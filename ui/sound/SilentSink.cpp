#include "ui/sound/SilentSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"

namespace kestrovan {

bool SilentSink::PlayFrom(std::int64_t frame, bool) {
    const std::int64_t length = context_.feeder->LengthFrames();
    context_.exchange->SetSink(SoundOutput::Sink::Silent);
    context_.exchange->Publish(frame, length, true);
    end_.Arm(static_cast<int>((length - frame) * 1000 / context_.feeder->Rate()), playedOut_);
    return true;
}

void SilentSink::HoldAt(std::int64_t) {
    end_.Cancel();
}

}  // namespace kestrovan
