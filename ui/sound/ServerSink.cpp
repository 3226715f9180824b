#include "ui/sound/ServerSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"
#include "ui/sound/SoundLog.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <limits>

namespace kestrovan {

namespace {

// The stream's buffer at the server. The server keeps up to kTargetMs of the sound queued and
// asks for more once kRequestMs of it has played, so the output's thread wakes about four
// times a second while the sound plays and may be starved for half a second unheard. Playing
// starts once kPrebufferMs is queued: at a switch-on the whole target is queued already.
constexpr int kTargetMs = 750;
constexpr int kRequestMs = 250;
constexpr int kPrebufferMs = 20;

// How long a server may take to accept the connection and the stream before the sound goes to
// ALSA or the stand-in instead (a frozen server accepts the socket and then says nothing).
constexpr int kAnswerBoundMs = 2000;

// The most of its output a server that came back is believed to hold ahead of our stream (an
// idle PulseAudio null sink mixes up to two seconds); a larger report is taken as this.
constexpr int kMostMixedAheadMs = 2500;

void LogMoved(pa_stream* stream, void*) {
    // The user moved the stream to another output: it plays on, and the server's clock (now the
    // new output's) goes on saying where it stands.
    const char* device = pa_stream_get_device_name(stream);
    qCDebug(soundLog) << "the stream was moved to" << (device != nullptr ? device : "?");
}

void LogSuspended(pa_stream* stream, void*) {
    qCDebug(soundLog) << (pa_stream_is_suspended(stream) == 1
                              ? "the server suspended the stream's output"
                              : "the server resumed the stream's output");
}

void LogBuffer(pa_stream* stream, void*) {
    const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream);
    if (buffer != nullptr) {
        qCDebug(soundLog) << "the server now holds up to" << buffer->tlength
                          << "bytes of the sound";
    }
}

void LogOverflow(pa_stream*, void*) {
    qCDebug(soundLog) << "the sound server was handed more than it could hold";
}

}  // namespace

ServerSink::ServerSink(const SinkContext& context, StreamIdentity identity, Events events)
    : host_(context),
      identity_(std::move(identity)),
      events_(std::move(events)),
      answerBound_(context.api),
      endCheck_(context.api) {}

ServerSink::~ServerSink() {
    Drop();
}

bool ServerSink::Connect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, identity_.applicationName.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, identity_.iconName.c_str());
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, identity_.role.c_str());
    context_ =
        pa_context_new_with_proplist(host_.api, identity_.applicationName.c_str(), properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) {
        return false;
    }
    pa_context_set_state_callback(context_, &ServerSink::ContextChanged, this);
    // Never start a server for the user: a desktop without one plays through ALSA.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Drop();
        return false;
    }
    answerBound_.Arm(kAnswerBoundMs, [this] { TookTooLong(); });
    return true;
}

void ServerSink::ContextChanged(pa_context* context, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            sink->MakeStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            sink->Lost();
            break;
        default:
            break;
    }
}

void ServerSink::MakeStream() {
    const SoundFeeder& feeder = *host_.feeder;
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(feeder.Rate()),
                                static_cast<std::uint8_t>(feeder.Channels())};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, identity_.mediaName.c_str());
    stream_ = pa_stream_new_with_proplist(context_, identity_.mediaName.c_str(), &format, nullptr,
                                          properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) {
        Lost();
        return;
    }
    pa_stream_set_state_callback(stream_, &ServerSink::StreamChanged, this);
    pa_stream_set_write_callback(stream_, &ServerSink::WantsMore, this);
    pa_stream_set_underflow_callback(stream_, &ServerSink::RanDry, this);
    pa_stream_set_overflow_callback(stream_, &LogOverflow, this);
    pa_stream_set_moved_callback(stream_, &LogMoved, this);
    pa_stream_set_suspended_callback(stream_, &LogSuspended, this);
    pa_stream_set_buffer_attr_callback(stream_, &LogBuffer, this);
    const auto bytes = [&](int milliseconds) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(feeder.Rate()) * milliseconds /
                                          1000 * static_cast<std::int64_t>(feeder.FrameBytes()));
    };
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytes(kTargetMs);
    buffer.prebuf = bytes(kPrebufferMs);
    buffer.minreq = bytes(kRequestMs);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    corked_ = true;
    // The server's own clock says where the sound stands, interpolated between its reports.
    // The reports are asked for while the sound plays (UpdateClock), not by libpulse's own
    // timer, which would wake the thread twice a second while the sound is off.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        Lost();
    }
}

void ServerSink::StreamChanged(pa_stream* stream, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    // libpulse keeps the callbacks of a stream that has failed (it ignores their clearing), and
    // the stream terminates once more as its connection is let go: the sink has seen it end.
    if (stream != sink->stream_) {
        return;
    }
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            sink->StreamReady();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            sink->Lost();
            break;
        default:
            break;
    }
}

void ServerSink::StreamReady() {
    answerBound_.Cancel();
    hangs_ = false;
    streamReady_ = true;
    host_.exchange->SetSink(SoundOutput::Sink::Server);
    events_.ready();
}

// The server ran out of sound: at the end, the pass may have played out; before it, the output
// was starved (the pass ends late by the gap).
void ServerSink::RanDry(pa_stream*, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    if (sink->watchingEnd_) {
        sink->CheckTheEnd();
    } else if (!sink->corked_) {
        qCDebug(soundLog) << "the sound server ran out of sound to play";
    }
}

// The server went away, refused the stream, or took too long to answer.
void ServerSink::Lost() {
    const bool wasHeard = streamReady_ && !corked_;
    if (context_ != nullptr) {
        qCDebug(soundLog) << "the sound server is away:" << pa_strerror(pa_context_errno(context_));
    }
    Drop();
    while (!acks_.empty()) {
        host_.exchange->CarriedOut(acks_.front());
        acks_.pop_front();
    }
    events_.lost(wasHeard);
}

void ServerSink::TookTooLong() {
    answerBound_.Cancel();
    qCDebug(soundLog) << "the sound server did not answer within" << kAnswerBoundMs << "ms";
    hangs_ = true;
    Lost();
}

void ServerSink::Drop() {
    answerBound_.Cancel();
    CancelComeBack();
    CancelDrain();
    if (streamReady_) {
        // ALSA or the stand-in may be playing meanwhile: they stay.
        host_.exchange->SetSink(SoundOutput::Sink::None);
    }
    streamReady_ = false;
    corked_ = true;
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
        pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// ---- what the window asks for ----------------------------------------------------------------

void ServerSink::QueueFrom(std::int64_t frame) {
    QueueFrom(frame, false);
}

// The queue at the server now starts at `frame`: nothing of it handed over yet.
void ServerSink::QueueFrom(std::int64_t frame, bool fadeIn) {
    CancelDrain();
    queueStart_ = frame;
    queued_ = 0;
    endQueued_ = false;
    playedSinceFlush_ = false;
    host_.feeder->StartFrom(frame, fadeIn);
}

void ServerSink::HoldAt(std::int64_t frame) {
    if (!streamReady_) {
        return;
    }
    CancelComeBack();
    CancelDrain();
    pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
    corked_ = true;
    AckWhenDone(pa_stream_flush(stream_, &ServerSink::Done, this));
    QueueFrom(frame, false);
    FeedWhatItTakes();
}

bool ServerSink::PlayFrom(std::int64_t frame, bool fadeIn) {
    if (!streamReady_) {
        return false;
    }
    CancelComeBack();
    host_.exchange->SetSink(SoundOutput::Sink::Server);
    if (fadeIn) {
        ComeBackAt(frame);
    } else {
        Uncork(frame, false, frame);
    }
    return true;
}

// A server that has just come back may have mixed its output well ahead while nothing played
// (PulseAudio's idle null sink: over a second), and a new stream is heard only once that has
// played out. Its clock is asked first: the sound then goes on from where the wall clock will
// have got by the time it is heard, so that the pass stays in step with the ticks. Meanwhile the
// position moves on by the wall clock, as the stand-in's did.
void ServerSink::ComeBackAt(std::int64_t frame) {
    comeBackFrom_ = frame;
    comeBackAsked_ = Clock::now();
    host_.exchange->Publish(
        frame, host_.feeder->LengthFrames().value_or(std::numeric_limits<std::int64_t>::max()),
        true);
    comeBackClock_ = pa_stream_update_timing_info(stream_, &ServerSink::ClockAnswered, this);
    if (comeBackClock_ == nullptr) {
        Uncork(frame, true, frame);
    }
}

void ServerSink::ClockAnswered(pa_stream* stream, int success, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    if (sink->comeBackClock_ == nullptr) {
        return;
    }
    pa_operation_unref(sink->comeBackClock_);
    sink->comeBackClock_ = nullptr;
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        return;  // going away: the sink hears of it through the stream's state
    }
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    const pa_usec_t mixedAhead =
        timing != nullptr
            ? std::min<pa_usec_t>(timing->sink_usec, kMostMixedAheadMs * PA_USEC_PER_MSEC)
            : 0;
    const std::int64_t rate = sink->host_.feeder->Rate();
    const auto waited =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sink->comeBackAsked_)
            .count();
    const std::int64_t now = sink->comeBackFrom_ + waited * rate / 1000000;
    const auto heardFrom = now + static_cast<std::int64_t>(mixedAhead) * rate / 1000000;
    qCDebug(soundLog) << "the sound server that came back holds" << mixedAhead / 1000
                      << "ms of its output ahead: the sound goes on there from frame" << heardFrom;
    sink->awaitingServerStart_ = true;
    sink->Uncork(heardFrom, true, now);
}

void ServerSink::CancelComeBack() {
    awaitingServerStart_ = false;
    if (comeBackClock_ != nullptr) {
        pa_operation_cancel(comeBackClock_);
        pa_operation_unref(comeBackClock_);
        comeBackClock_ = nullptr;
    }
}

// Plays what is queued from `frame` on, or queues it first; the frame heard now is `heardNow`.
void ServerSink::Uncork(std::int64_t frame, bool fadeIn, std::int64_t heardNow) {
    const bool queuedAlready = corked_ && !playedSinceFlush_ && queueStart_ == frame && !fadeIn;
    if (!queuedAlready) {
        if (!corked_) {
            pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
        }
        pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
        QueueFrom(frame, fadeIn);
        FeedWhatItTakes();
    }
    AckWhenDone(pa_stream_cork(stream_, 0, &ServerSink::Done, this));
    UpdateClock();
    corked_ = false;
    playedSinceFlush_ = true;
    host_.exchange->Publish(heardNow, queueStart_ + queued_, true);
    if (endQueued_) {
        host_.exchange->PublishWholePassHanded();
        StartDrain();
    }
}

bool ServerSink::FollowWithNextPass() {
    if (!streamReady_ || corked_ || !endQueued_) {
        return false;
    }
    // No flush: the server plays on into what is written after the pass's last frame.
    CancelDrain();
    queueStart_ -= queueStart_ + queued_;
    endQueued_ = false;
    host_.feeder->StartFrom(0, false);
    FeedWhatItTakes();
    return true;
}

void ServerSink::AckWhenDone(pa_operation* operation) {
    if (operation == nullptr) {
        host_.exchange->CarriedOut(host_.exchange->Carrying());
        return;
    }
    acks_.push_back(host_.exchange->Carrying());
    pa_operation_unref(operation);
}

void ServerSink::Done(pa_stream*, int, void* self) {
    auto* sink = static_cast<ServerSink*>(self);
    if (!sink->acks_.empty()) {
        sink->host_.exchange->CarriedOut(sink->acks_.front());
        sink->acks_.pop_front();
    }
}

}  // namespace kestrovan
