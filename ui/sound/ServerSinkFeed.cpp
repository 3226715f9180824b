// The server sink's feeding and its clock: what the server is handed, where it says the sound
// stands, and when the last frame has been played.
#include "ui/sound/ServerSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"
#include "ui/sound/SoundLog.h"

#include <algorithm>

namespace kestrovan {

namespace {

// How long past the output's own count of what is left the server's clock may take to reach the
// end before the pass is ended anyway (a server whose clock stands still).
constexpr int kEndBackstopMs = 2000;

}  // namespace

void ServerSink::WantsMore(pa_stream*, std::size_t, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    // A switch-off that is waiting changes what to queue, and may fill the room the server asked
    // about: what it takes is asked again after that.
    sink->events_.beforeFeeding();
    if (sink->streamReady_) {
        sink->FeedWhatItTakes();
    }
}

// After a flush the server need not ask again for what it asked for before (at the end of the
// sound the output left that unanswered): the room it granted is filled now.
void ServerSink::FeedWhatItTakes() {
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room != static_cast<std::size_t>(-1) && room > 0) {
        Feed(room);
    }
}

void ServerSink::Feed(std::size_t wanted) {
    if (endQueued_) {
        // All of it is queued: the drain says when it has played. The server asks again once it
        // has run dry, which says nothing about the sound's end.
        return;
    }
    const std::size_t frameBytes = host_.feeder->FrameBytes();
    wanted -= wanted % frameBytes;
    while (wanted > 0 && !endQueued_) {
        void* buffer = nullptr;
        std::size_t bytes = wanted;
        if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || buffer == nullptr) {
            return;
        }
        const std::size_t frames = std::min(bytes, wanted) / frameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        const std::size_t got = host_.feeder->Read(static_cast<std::int16_t*>(buffer), frames);
        if (got > 0) {
            Write(buffer, got * frameBytes);
        } else {
            pa_stream_cancel_write(stream_);
        }
        queued_ += static_cast<std::int64_t>(got);
        wanted -= got * frameBytes;
        endQueued_ = got < frames;
    }
    if (!corked_) {
        host_.exchange->Publish(Heard().value_or(host_.exchange->HeardNow()), queueStart_ + queued_,
                                true);
        UpdateClock();
    }
    if (endQueued_) {
        host_.exchange->PublishWholePassHanded();
    }
    if (endQueued_ && !corked_) {
        StartDrain();
    }
}

// Hands the bytes over, counting any the server had not made room for.
void ServerSink::Write(void* buffer, std::size_t bytes) {
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room != static_cast<std::size_t>(-1) && bytes > room) {
        pastRoom_ += bytes - room;
        qCDebug(soundLog) << "the sound server was handed" << bytes - room
                          << "bytes more than it had room for";
    }
    pa_stream_write(stream_, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

// Asks the server for a fresh report of its clock; the answer updates the interpolation.
void ServerSink::UpdateClock() {
    pa_operation* update = pa_stream_update_timing_info(stream_, nullptr, nullptr);
    if (update != nullptr) {
        pa_operation_unref(update);
    }
}

// The frame the server plays now, by its own clock: what has been queued, less what it still
// holds in its queue and its sink. None while the server has not said where it is (just after
// the stream was made or flushed, or before a server that came back has started it).
std::optional<std::int64_t> ServerSink::Heard() const {
    if (awaitingServerStart_) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing == nullptr || timing->playing == 0) {
            return std::nullopt;
        }
        awaitingServerStart_ = false;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0) {
        return std::nullopt;
    }
    const std::int64_t handed = queueStart_ + queued_;
    const auto rate = static_cast<pa_usec_t>(host_.feeder->Rate());
    const auto waiting =
        negative != 0 ? 0 : static_cast<std::int64_t>(latency * rate / PA_USEC_PER_SEC);
    return std::clamp(handed - waiting, queueStart_, handed);
}

// Once everything is queued: the pass has ended when the server's clock says its last frame has
// been played. The drain's answer is not waited for (PipeWire gives it well after the end); the
// drain only makes the server play out a tail shorter than its prebuffer.
void ServerSink::StartDrain() {
    if (!watchingEnd_) {
        watchingEnd_ = true;
        drain_ = pa_stream_drain(stream_, &ServerSink::Drained, this);
        const std::int64_t left = queueStart_ + queued_ - host_.exchange->HeardNow();
        endBackstop_ = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, left) *
                                                                    1000 / host_.feeder->Rate() +
                                                                kEndBackstopMs);
    }
    CheckTheEnd();
}

void ServerSink::CancelDrain() {
    watchingEnd_ = false;
    endCheck_.Cancel();
    if (drain_ != nullptr) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
        drain_ = nullptr;
    }
}

void ServerSink::Drained(pa_stream*, int, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    if (sink->drain_ != nullptr) {
        pa_operation_unref(sink->drain_);
        sink->drain_ = nullptr;
    }
}

// Publishes where the server stands and ends the pass once it has played everything; otherwise
// looks again when it should have.
void ServerSink::CheckTheEnd() {
    const std::optional<std::int64_t> heard = Heard();
    const std::int64_t handed = queueStart_ + queued_;
    if (heard) {
        host_.exchange->Publish(*heard, handed, true);
    }
    const std::int64_t left = handed - heard.value_or(host_.exchange->HeardNow());
    const bool playedOut = heard && (left <= 0 || HasReadEverything());
    if (playedOut || Clock::now() >= endBackstop_) {
        if (!playedOut) {
            qCDebug(soundLog) << "the server's clock did not reach the end of the sound:"
                                 " ended by the output's own count";
        }
        endCheck_.Cancel();
        events_.playedOut();
        return;
    }
    UpdateClock();
    endCheck_.Arm(std::max(5, static_cast<int>(left * 1000 / host_.feeder->Rate())),
                  [this] { CheckTheEnd(); });
}

// Whether the server has taken everything queued and stopped playing: its clock then stands
// still, short of the end by the sink's own small latency, which plays out meanwhile.
bool ServerSink::HasReadEverything() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    return timing != nullptr && timing->playing == 0 && timing->read_index_corrupt == 0 &&
           timing->write_index_corrupt == 0 && timing->read_index >= timing->write_index;
}

}  // namespace kestrovan
