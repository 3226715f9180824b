#include "ui/sound/SoundOutput.h"

#include "ui/sound/AlsaDevice.h"
#include "ui/sound/SoundLog.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrovan {

namespace {

using Clock = std::chrono::steady_clock;

// The stream's buffer at the server. The server keeps up to kTargetMs of the sound queued and
// asks for more once kRequestMs of it has played, so the output's thread wakes about four
// times a second while the sound plays and may be starved for half a second unheard. Playing
// starts once kPrebufferMs is queued: at a switch-on the whole target is queued already.
constexpr int kTargetMs = 750;
constexpr int kRequestMs = 250;
constexpr int kPrebufferMs = 20;

// How long a server may take to accept the connection and the stream before the sound goes to
// ALSA or the stand-in instead (a frozen server accepts the socket and then says nothing).
constexpr int kServerAnswerBoundMs = 2000;
// While the sound is on without its server, how often the server is tried again.
constexpr int kServerRetryMs = 1000;
// A sound that goes on on a server that has come back is faded in over this time.
constexpr int kFadeInMs = 400;
// How long past the output's own count of what is left the server's clock may take to reach the
// end before the pass is ended anyway (a server whose clock stands still).
constexpr int kEndBackstopMs = 2000;

// Frames read from the source at a time when skipping to a position or feeding ALSA.
constexpr std::size_t kChunkFrames = 4096;

// A request from the window's thread, and what the output tells it back.
struct Request {
    std::uint64_t serial = 0;
    bool playing = false;
    std::int64_t frame = 0;
    bool quit = false;
};

struct Progress {
    std::uint64_t serial = 0;  // the request it belongs to
    std::int64_t heard = 0;    // the frame heard at `at`
    std::int64_t handed = 0;   // frames handed to the sink up to here: what it can reach
    Clock::time_point at{};
    bool advancing = false;
    bool ended = false;
};

timeval In(int milliseconds) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(milliseconds) * PA_USEC_PER_MSEC);
    return when;
}

}  // namespace

class SoundOutput::Loop {
  public:
    Loop(SourceOpener open, StreamIdentity identity)
        : open_(std::move(open)), identity_(std::move(identity)) {}

    ~Loop() {
        if (mainloop_ == nullptr) {
            return;
        }
        Quit(std::chrono::hours(1));
        pa_threaded_mainloop_free(mainloop_);
        if (wakeFd_ >= 0) {
            close(wakeFd_);
        }
    }

    // Window's thread: starts the thread and waits until it has opened the source.
    bool Start(QString* error) {
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        mainloop_ = pa_threaded_mainloop_new();
        if (wakeFd_ < 0 || mainloop_ == nullptr) {
            *error = QStringLiteral("no sound thread could be made");
            return false;
        }
        pa_threaded_mainloop_set_name(mainloop_, "sound output");
        api_ = pa_threaded_mainloop_get_api(mainloop_);
        wakeEvent_ = api_->io_new(api_, wakeFd_, PA_IO_EVENT_INPUT, &Loop::Woken, this);
        if (pa_threaded_mainloop_start(mainloop_) < 0) {
            *error = QStringLiteral("no sound thread could be made");
            return false;
        }
        running_ = true;
        Wake();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return opened_ || finished_; });
        if (!openError_.isEmpty()) {
            *error = openError_;
            return false;
        }
        return true;
    }

    // Asks the thread to let everything go and end, and waits for that at most `bound`;
    // whether it has.
    bool Quit(std::chrono::milliseconds bound) {
        if (!running_) {
            return true;
        }
        Post([](Request& request) { request.quit = true; });
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return finished_; });
    }

    void Post(const std::function<void(Request&)>& change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change(wanted_);
            ++wanted_.serial;
        }
        Wake();
    }

    bool WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done_ >= wanted_.serial; });
    }

    std::int64_t PositionFrames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (progress_.serial != wanted_.serial) {
            return wanted_.frame;  // not taken up yet: it starts there
        }
        if (progress_.ended) {
            return length_;
        }
        if (!progress_.advancing) {
            return progress_.heard;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - progress_.at).count();
        const auto moved = static_cast<std::int64_t>(seconds * rate_);
        return std::min({progress_.heard + moved, progress_.handed, length_});
    }

    bool Ended() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_.serial == wanted_.serial && progress_.ended;
    }

    Sink CurrentSink() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sink_;
    }

    int Rate() const { return rate_; }
    std::int64_t LengthFrames() const { return length_; }

  private:
    // ---- talking to the window's thread ----------------------------------------------------

    void Wake() {
        const std::uint64_t one = 1;
        // A full counter (never in practice) already means "awake"; nothing to handle.
        (void)!write(wakeFd_, &one, sizeof one);
    }

    static void Woken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
        auto* loop = static_cast<Loop*>(self);
        std::uint64_t count = 0;
        (void)!read(loop->wakeFd_, &count, sizeof count);
        loop->TakeRequests();
    }

    // Carries out what the window asked for since last time; only the latest request counts.
    void TakeRequests() {
        Request wanted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted = wanted_;
        }
        if (source_ == nullptr && !openTried_) {
            OpenSource();
        }
        if (wanted.quit) {
            Finish();
            return;
        }
        if (wanted.serial != request_.serial && source_ != nullptr) {
            request_ = wanted;
            if (request_.playing) {
                PlayFrom(request_.frame);
            } else {
                HoldAt(request_.frame);
            }
        }
    }

    void Publish(std::int64_t heard, std::int64_t handed, bool advancing, bool ended = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_ = {request_.serial, heard, handed, Clock::now(), advancing, ended};
        changed_.notify_all();
    }

    void PublishEnded() { Publish(length_, length_, false, true); }

    void CarriedOut(std::uint64_t serial) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::max(done_, serial);
        changed_.notify_all();
    }

    void SetSink(Sink sink) {
        static constexpr const char* kNames[] = {"nothing", "the sound server",
                                                 "ALSA's default device", "the silent stand-in"};
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink_ != sink) {
            qCDebug(soundLog) << "the sound goes to" << kNames[static_cast<int>(sink)];
        }
        sink_ = sink;
    }

    // The frame heard now, by the last report.
    std::int64_t HeardNow() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (progress_.ended) {
            return 0;
        }
        if (!progress_.advancing) {
            return progress_.heard;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - progress_.at).count();
        return std::min({progress_.heard + static_cast<std::int64_t>(seconds * rate_),
                         progress_.handed, length_});
    }

    // ---- the source -----------------------------------------------------------------------

    void OpenSource() {
        openTried_ = true;
        PcmSource::Opened opened = open_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (opened.source == nullptr) {
                openError_ =
                    opened.error.isEmpty() ? QStringLiteral("Unknown error code") : opened.error;
            } else {
                source_ = std::move(opened.source);
                rate_ = source_->Rate();
                channels_ = source_->Channels();
                length_ = std::max<std::int64_t>(0, source_->LengthFrames());
                frameBytes_ = static_cast<std::size_t>(channels_) * sizeof(std::int16_t);
            }
            opened_ = true;
            changed_.notify_all();
        }
        if (source_ != nullptr) {
            // Made now and kept, corked with the sound's start queued: a switch-on then only
            // has to uncork it. Without a server nothing is tried again until the sound is on.
            ConnectServer();
        }
    }

    // Reads frames from where the next one is wanted, faded in if a fade is due.
    std::size_t ReadFrames(std::int16_t* out, std::size_t frames) {
        if (seekTo_ >= 0) {
            SeekSource(seekTo_);
            seekTo_ = -1;
        }
        const std::size_t got = source_->Read(out, frames);
        decoded_ += static_cast<std::int64_t>(got);
        if (got < frames && decoded_ < length_) {
            // The pass ends here, early: what was decoded has been played.
            qCDebug(soundLog) << "the decoder stopped at frame" << decoded_ << "of" << length_
                              << ":" << source_->Failure();
        }
        for (std::size_t frame = 0; frame < got && fadeDone_ < fadeLength_; ++frame, ++fadeDone_) {
            const double gain = static_cast<double>(fadeDone_) / static_cast<double>(fadeLength_);
            for (int channel = 0; channel < channels_; ++channel) {
                std::int16_t& sample = out[frame * static_cast<std::size_t>(channels_) +
                                           static_cast<std::size_t>(channel)];
                sample = static_cast<std::int16_t>(sample * gain);
            }
        }
        return got;
    }

    // The source has no seek of its own: back to the start, then read up to the frame.
    void SeekSource(std::int64_t frame) {
        if (frame < decoded_) {
            if (!source_->Rewind()) {
                qCDebug(soundLog) << "the sound could not be read from its start again:"
                                  << source_->Failure();
                return;
            }
            decoded_ = 0;
        }
        std::vector<std::int16_t> skipped(kChunkFrames * static_cast<std::size_t>(channels_));
        while (decoded_ < frame) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(frame - decoded_, static_cast<std::int64_t>(kChunkFrames)));
            const std::size_t got = source_->Read(skipped.data(), wanted);
            if (got == 0) {
                break;
            }
            decoded_ += static_cast<std::int64_t>(got);
        }
    }

    void StartFrom(std::int64_t frame, bool fadeIn) {
        seekTo_ = frame;
        fadeDone_ = 0;
        fadeLength_ = fadeIn ? static_cast<std::int64_t>(rate_) * kFadeInMs / 1000 : 0;
    }

    // ---- what the window asks for -----------------------------------------------------------

    void PlayFrom(std::int64_t frame) {
        StopDevice();
        StopSilent();
        withoutServer_ = false;
        if (streamReady_) {
            ServerPlayFrom(frame, false);
            return;
        }
        SetSink(Sink::None);
        CarriedOut(request_.serial);
        Publish(frame, frame, false);
        if (context_ == nullptr && !ConnectServer()) {
            PlayWithoutServer(frame);
        }
        // Otherwise the server is being connected to: the stream starts once it is ready, or
        // the sound goes elsewhere once the server has taken too long.
    }

    void HoldAt(std::int64_t frame) {
        CancelTimer(retry_);
        StopDevice();
        StopSilent();
        withoutServer_ = false;
        Publish(frame, frame, false);
        if (streamReady_) {
            ServerHoldAt(frame);
        } else {
            SetSink(Sink::None);
            CarriedOut(request_.serial);
        }
    }

    // ---- the sound server -----------------------------------------------------------------

    bool ConnectServer() {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, identity_.applicationName.c_str());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, identity_.iconName.c_str());
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, identity_.role.c_str());
        context_ =
            pa_context_new_with_proplist(api_, identity_.applicationName.c_str(), properties);
        pa_proplist_free(properties);
        if (context_ == nullptr) {
            return false;
        }
        pa_context_set_state_callback(context_, &Loop::ContextChanged, this);
        // Never start a server for the user: a desktop without one plays through ALSA.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            DropServer();
            return false;
        }
        ArmTimer(serverBound_, kServerAnswerBoundMs, &Loop::ServerTookTooLong);
        return true;
    }

    static void ContextChanged(pa_context* context, void* self) {
        auto* loop = static_cast<Loop*>(self);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                loop->MakeStream();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                loop->ServerLost();
                break;
            default:
                break;
        }
    }

    void MakeStream() {
        const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate_),
                                    static_cast<std::uint8_t>(channels_)};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, identity_.mediaName.c_str());
        stream_ = pa_stream_new_with_proplist(context_, identity_.mediaName.c_str(), &format,
                                              nullptr, properties);
        pa_proplist_free(properties);
        if (stream_ == nullptr) {
            ServerLost();
            return;
        }
        pa_stream_set_state_callback(stream_, &Loop::StreamChanged, this);
        pa_stream_set_write_callback(stream_, &Loop::ServerWantsMore, this);
        pa_stream_set_underflow_callback(stream_, &Loop::ServerRanDry, this);
        pa_stream_set_overflow_callback(stream_, &Loop::ServerOverflowed, this);
        pa_stream_set_moved_callback(stream_, &Loop::StreamMoved, this);
        pa_stream_set_suspended_callback(stream_, &Loop::StreamSuspended, this);
        pa_stream_set_buffer_attr_callback(stream_, &Loop::BufferChanged, this);
        const auto bytes = [&](int milliseconds) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(rate_) * milliseconds /
                                              1000 * static_cast<std::int64_t>(frameBytes_));
        };
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = bytes(kTargetMs);
        buffer.prebuf = bytes(kPrebufferMs);
        buffer.minreq = bytes(kRequestMs);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        corked_ = true;
        // The server's own clock says where the sound stands, interpolated between its reports.
        // The reports are asked for while the sound plays (UpdateServerClock), not by libpulse's
        // own timer, which would wake the thread twice a second while the sound is off.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
            ServerLost();
        }
    }

    static void StreamChanged(pa_stream* stream, void* self) {
        auto* loop = static_cast<Loop*>(self);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                loop->StreamReady();
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                loop->ServerLost();
                break;
            default:
                break;
        }
    }

    // The server ran out of sound: at the end, the pass may have played out; before it, the
    // output was starved (the pass ends late by the gap).
    static void ServerRanDry(pa_stream*, void* self) {
        auto* loop = static_cast<Loop*>(self);
        if (loop->watchingEnd_) {
            loop->CheckTheEnd();
        } else if (!loop->corked_) {
            qCDebug(soundLog) << "the sound server ran out of sound to play";
        }
    }

    static void ServerOverflowed(pa_stream*, void*) {
        qCDebug(soundLog) << "the sound server was handed more than it could hold";
    }

    // The user moved the stream to another output: it plays on, and the server's clock (now
    // the new output's) goes on saying where it stands.
    static void StreamMoved(pa_stream* stream, void*) {
        const char* device = pa_stream_get_device_name(stream);
        qCDebug(soundLog) << "the stream was moved to" << (device != nullptr ? device : "?");
    }

    static void StreamSuspended(pa_stream* stream, void*) {
        qCDebug(soundLog) << (pa_stream_is_suspended(stream) == 1
                                  ? "the server suspended the stream's output"
                                  : "the server resumed the stream's output");
    }

    static void BufferChanged(pa_stream* stream, void*) {
        const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream);
        if (buffer != nullptr) {
            qCDebug(soundLog) << "the server now holds up to" << buffer->tlength
                              << "bytes of the sound";
        }
    }

    void StreamReady() {
        CancelTimer(serverBound_);
        serverHangs_ = false;
        CancelTimer(retry_);
        streamReady_ = true;
        SetSink(Sink::Server);
        const bool comingBack = withoutServer_;
        // Where ALSA or the stand-in has got: the pass goes on from there, in step with the
        // ticks that restart it.
        const std::int64_t reached = HeardNow();
        StopDevice();
        StopSilent();
        withoutServer_ = false;
        if (!request_.playing || RequestEnded()) {
            // Off, or played out while the server was away: nothing starts on its own. What
            // plays next is queued, corked, as the server asks.
            QueueFrom(request_.playing ? 0 : request_.frame, false);
            return;
        }
        // On while the server was away (or before it answered): a server that is back goes on
        // where the sound has got, faded in; one that answered at the switch-on plays from its
        // frame.
        ServerPlayFrom(comingBack ? reached : request_.frame, comingBack);
    }

    // The queue at the server now starts at `frame`: nothing of it handed over yet.
    void QueueFrom(std::int64_t frame, bool fadeIn) {
        CancelDrain();
        queueStart_ = frame;
        queued_ = 0;
        endQueued_ = false;
        playedSinceFlush_ = false;
        StartFrom(frame, fadeIn);
    }

    void ServerHoldAt(std::int64_t frame) {
        CancelDrain();
        pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
        corked_ = true;
        AckWhenDone(pa_stream_flush(stream_, &Loop::ServerDone, this));
        QueueFrom(frame, false);
        FeedWhatTheServerTakes();
    }

    // After a flush the server need not ask again for what it asked for before (at the end of
    // the sound the output left that unanswered): the room it granted is filled now.
    void FeedWhatTheServerTakes() {
        const std::size_t room = pa_stream_writable_size(stream_);
        if (room != static_cast<std::size_t>(-1) && room > 0) {
            FeedServer(room);
        }
    }

    void ServerPlayFrom(std::int64_t frame, bool fadeIn) {
        SetSink(Sink::Server);
        const bool queuedAlready = corked_ && !playedSinceFlush_ && queueStart_ == frame && !fadeIn;
        if (!queuedAlready) {
            if (!corked_) {
                pa_operation_unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
            }
            pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
            QueueFrom(frame, fadeIn);
            FeedWhatTheServerTakes();
        }
        AckWhenDone(pa_stream_cork(stream_, 0, &Loop::ServerDone, this));
        UpdateServerClock();
        corked_ = false;
        playedSinceFlush_ = true;
        Publish(frame, queueStart_ + queued_, true);
        if (endQueued_) {
            StartDrain();
        }
    }

    void AckWhenDone(pa_operation* operation) {
        if (operation == nullptr) {
            CarriedOut(request_.serial);
            return;
        }
        acks_.push_back(request_.serial);
        pa_operation_unref(operation);
    }

    static void ServerDone(pa_stream*, int, void* self) {
        auto* loop = static_cast<Loop*>(self);
        if (!loop->acks_.empty()) {
            loop->CarriedOut(loop->acks_.front());
            loop->acks_.pop_front();
        }
    }

    static void ServerWantsMore(pa_stream*, std::size_t, void* self) {
        auto* loop = static_cast<Loop*>(self);
        loop->TakeRequests();  // a switch-off that is waiting changes what to queue
        // The requests may have filled the room the server asked about: what it takes now.
        if (loop->streamReady_) {
            loop->FeedWhatTheServerTakes();
        }
    }

    void FeedServer(std::size_t wanted) {
        if (endQueued_) {
            // All of it is queued: the drain says when it has played. The server asks again
            // once it has run dry, which says nothing about the sound's end.
            return;
        }
        wanted -= wanted % frameBytes_;
        while (wanted > 0 && !endQueued_) {
            void* buffer = nullptr;
            std::size_t bytes = wanted;
            if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || buffer == nullptr) {
                return;
            }
            const std::size_t frames = std::min(bytes, wanted) / frameBytes_;
            if (frames == 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            const std::size_t got = ReadFrames(static_cast<std::int16_t*>(buffer), frames);
            if (got > 0) {
                pa_stream_write(stream_, buffer, got * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE);
            } else {
                pa_stream_cancel_write(stream_);
            }
            queued_ += static_cast<std::int64_t>(got);
            wanted -= got * frameBytes_;
            endQueued_ = got < frames;
        }
        if (!corked_) {
            Publish(ServerHeard().value_or(HeardNow()), queueStart_ + queued_, true);
            UpdateServerClock();
        }
        if (endQueued_ && !corked_) {
            StartDrain();
        }
    }

    // Asks the server for a fresh report of its clock; the answer updates the interpolation.
    void UpdateServerClock() {
        pa_operation* update = pa_stream_update_timing_info(stream_, nullptr, nullptr);
        if (update != nullptr) {
            pa_operation_unref(update);
        }
    }

    // The frame the server plays now, by its own clock: what has been queued, less what it
    // still holds in its queue and its sink. None while the server has not said where it is
    // (just after the stream was made or flushed).
    std::optional<std::int64_t> ServerHeard() const {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &latency, &negative) < 0) {
            return std::nullopt;
        }
        const std::int64_t handed = queueStart_ + queued_;
        const auto waiting = negative != 0
                                 ? 0
                                 : static_cast<std::int64_t>(
                                       latency * static_cast<pa_usec_t>(rate_) / PA_USEC_PER_SEC);
        return std::clamp(handed - waiting, queueStart_, handed);
    }

    // Once everything is queued: the pass has ended when the server's clock says its last frame
    // has been played. The drain's answer is not waited for (PipeWire gives it well after the
    // end); the drain only makes the server play out a tail shorter than its prebuffer.
    void StartDrain() {
        if (!watchingEnd_) {
            watchingEnd_ = true;
            drain_ = pa_stream_drain(stream_, &Loop::Drained, this);
            const std::int64_t left = queueStart_ + queued_ - HeardNow();
            endBackstop_ =
                Clock::now() + std::chrono::milliseconds(
                                   std::max<std::int64_t>(0, left) * 1000 / rate_ + kEndBackstopMs);
        }
        CheckTheEnd();
    }

    // Publishes where the server stands and ends the pass once it has played everything;
    // otherwise looks again when it should have.
    void CheckTheEnd() {
        const std::optional<std::int64_t> heard = ServerHeard();
        const std::int64_t handed = queueStart_ + queued_;
        if (heard) {
            Publish(*heard, handed, true);
        }
        const std::int64_t left = handed - heard.value_or(HeardNow());
        const bool playedOut = heard && (left <= 0 || ServerHasReadEverything());
        if (playedOut || Clock::now() >= endBackstop_) {
            if (!playedOut) {
                qCDebug(soundLog) << "the server's clock did not reach the end of the sound:"
                                     " ended by the output's own count";
            }
            CancelTimer(serverEnd_);
            if (request_.playing) {
                PublishEnded();
            }
            return;
        }
        UpdateServerClock();
        ArmTimer(serverEnd_, std::max(5, static_cast<int>(left * 1000 / rate_)),
                 &Loop::ServerClockTick);
    }

    // Whether the server has taken everything queued and stopped playing: its clock then stands
    // still, short of the end by the sink's own small latency, which plays out meanwhile.
    bool ServerHasReadEverything() const {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        return timing != nullptr && timing->playing == 0 && timing->read_index_corrupt == 0 &&
               timing->write_index_corrupt == 0 && timing->read_index >= timing->write_index;
    }

    static void ServerClockTick(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<Loop*>(self)->CheckTheEnd();
    }

    void CancelDrain() {
        watchingEnd_ = false;
        CancelTimer(serverEnd_);
        if (drain_ != nullptr) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
            drain_ = nullptr;
        }
    }

    static void Drained(pa_stream*, int, void* self) {
        auto* loop = static_cast<Loop*>(self);
        if (loop->drain_ != nullptr) {
            pa_operation_unref(loop->drain_);
            loop->drain_ = nullptr;
        }
    }

    // The server went away, refused the stream, or took too long to answer.
    void ServerLost() {
        const bool wasHeard = streamReady_ && !corked_;
        if (context_ != nullptr) {
            qCDebug(soundLog) << "the sound server is away:"
                              << pa_strerror(pa_context_errno(context_));
        }
        DropServer();
        while (!acks_.empty()) {
            CarriedOut(acks_.front());
            acks_.pop_front();
        }
        if (request_.playing && !RequestEnded()) {
            PlayWithoutServer(wasHeard ? HeardNow() : request_.frame);
        }
    }

    bool RequestEnded() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_.serial == request_.serial && progress_.ended;
    }

    static void ServerTookTooLong(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* loop = static_cast<Loop*>(self);
        loop->CancelTimer(loop->serverBound_);
        qCDebug(soundLog) << "the sound server did not answer within" << kServerAnswerBoundMs
                          << "ms";
        loop->serverHangs_ = true;
        loop->ServerLost();
    }

    static void TryServerAgain(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* loop = static_cast<Loop*>(self);
        loop->CancelTimer(loop->retry_);
        if (loop->request_.playing && !loop->RequestEnded() && loop->context_ == nullptr &&
            !loop->ConnectServer()) {
            loop->ArmTimer(loop->retry_, kServerRetryMs, &Loop::TryServerAgain);
        }
    }

    void DropServer() {
        CancelTimer(serverBound_);
        CancelDrain();
        if (streamReady_) {
            SetSink(Sink::None);  // ALSA or the stand-in may be playing meanwhile: they stay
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

    // ---- without a server: ALSA's default device, else the silent stand-in ----------------

    // Goes on without the server from the given frame, unless it already does, and tries the
    // server again in a while.
    void PlayWithoutServer(std::int64_t frame) {
        if (!withoutServer_) {
            withoutServer_ = true;
            // Beside a server that hangs, ALSA is not tried: its default device may lead to that
            // same server.
            if (!RequestEnded() && (serverHangs_ || !StartDevice(frame))) {
                StartSilent(frame);
            }
        }
        ArmTimer(retry_, kServerRetryMs, &Loop::TryServerAgain);
    }

    bool StartDevice(std::int64_t frame) {
        device_ = AlsaDevice::Open(rate_, channels_);
        if (device_ == nullptr) {
            qCDebug(soundLog) << "ALSA's default device could not be opened";
            return false;
        }
        SetSink(Sink::Device);
        StartFrom(frame, false);
        deviceStart_ = frame;
        deviceHanded_ = 0;
        deviceEndRead_ = false;
        deviceEndHanded_ = false;
        pending_.resize(kChunkFrames * static_cast<std::size_t>(channels_));
        pendingFrom_ = 0;
        pendingFrames_ = 0;
        polled_ = device_->PollDescriptors();
        for (const pollfd& descriptor : polled_) {
            auto flags = static_cast<pa_io_event_flags_t>(
                ((descriptor.events & POLLIN) != 0 ? PA_IO_EVENT_INPUT : 0) |
                ((descriptor.events & POLLOUT) != 0 ? PA_IO_EVENT_OUTPUT : 0));
            deviceEvents_.push_back(
                api_->io_new(api_, descriptor.fd, flags, &Loop::DeviceReady, this));
        }
        Publish(frame, frame, true);
        FeedDevice();
        return device_ != nullptr;
    }

    static void DeviceReady(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events,
                            void* self) {
        auto* loop = static_cast<Loop*>(self);
        if (loop->device_ == nullptr) {
            return;
        }
        for (pollfd& descriptor : loop->polled_) {
            descriptor.revents = 0;
            if (descriptor.fd == fd) {
                descriptor.revents =
                    static_cast<short>(((events & PA_IO_EVENT_INPUT) != 0 ? POLLIN : 0) |
                                       ((events & PA_IO_EVENT_OUTPUT) != 0 ? POLLOUT : 0) |
                                       ((events & PA_IO_EVENT_ERROR) != 0 ? POLLERR : 0) |
                                       ((events & PA_IO_EVENT_HANGUP) != 0 ? POLLHUP : 0));
            }
        }
        if (loop->device_->HasRoom(loop->polled_)) {
            loop->FeedDevice();
        }
    }

    // Hands the device what it has room for. Frames decoded but not taken by a short or refused
    // write stay pending and go first next time.
    void FeedDevice() {
        long room = device_->Room();
        while (room > 0 && !deviceEndHanded_) {
            if (pendingFrames_ == 0) {
                const auto frames = static_cast<std::size_t>(std::min<long>(room, kChunkFrames));
                pendingFrom_ = 0;
                pendingFrames_ = ReadFrames(pending_.data(), frames);
                deviceEndRead_ = pendingFrames_ < frames;
            }
            const long taken =
                pendingFrames_ == 0
                    ? 0
                    : device_->Write(
                          pending_.data() + pendingFrom_ * static_cast<std::size_t>(channels_),
                          static_cast<long>(std::min<std::size_t>(pendingFrames_,
                                                                  static_cast<std::size_t>(room))));
            if (taken < 0) {
                room = -1;
                break;
            }
            pendingFrom_ += static_cast<std::size_t>(taken);
            pendingFrames_ -= static_cast<std::size_t>(taken);
            deviceHanded_ += taken;
            deviceEndHanded_ = deviceEndRead_ && pendingFrames_ == 0;
            if (taken == 0 && pendingFrames_ > 0) {
                break;  // the device took nothing: its poll says when it has room again
            }
            room = device_->Room();
        }
        if (room < 0) {
            // The device failed (unplugged, or its server went away): on in silence.
            qCDebug(soundLog) << "ALSA's device failed while it played";
            const std::int64_t heard = HeardNow();
            StopDevice();
            StartSilent(heard);
            return;
        }
        const long queued = device_->Queued();
        Publish(std::max<std::int64_t>(deviceStart_, deviceStart_ + deviceHanded_ - queued),
                deviceStart_ + deviceHanded_, true);
        if (deviceEndHanded_) {
            // Nothing more to hand over: stop listening to the device, and say when it has
            // played what it holds.
            for (pa_io_event* event : deviceEvents_) {
                api_->io_enable(event, PA_IO_EVENT_NULL);
            }
            ArmTimer(deviceEnd_, static_cast<int>(static_cast<std::int64_t>(queued) * 1000 / rate_),
                     &Loop::PlayedOut);
        }
    }

    void StopDevice() {
        for (pa_io_event* event : deviceEvents_) {
            api_->io_free(event);
        }
        deviceEvents_.clear();
        CancelTimer(deviceEnd_);
        device_.reset();
    }

    void StartSilent(std::int64_t frame) {
        SetSink(Sink::Silent);
        Publish(frame, length_, true);
        // Nothing to do until it would have played to the end.
        ArmTimer(silentEnd_, static_cast<int>((length_ - frame) * 1000 / rate_), &Loop::PlayedOut);
    }

    void StopSilent() { CancelTimer(silentEnd_); }

    // ALSA or the stand-in has played the pass out; the server is not tried again until the
    // next pass, so nothing starts on its own.
    static void PlayedOut(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* loop = static_cast<Loop*>(self);
        loop->CancelTimer(loop->silentEnd_);
        loop->CancelTimer(loop->deviceEnd_);
        loop->CancelTimer(loop->retry_);
        if (loop->request_.playing) {
            loop->PublishEnded();
        }
    }

    // ---- timers and the end ---------------------------------------------------------------

    void ArmTimer(pa_time_event*& timer, int milliseconds, pa_time_event_cb_t fired) {
        const timeval when = In(std::max(0, milliseconds));
        if (timer != nullptr) {
            api_->time_restart(timer, &when);
        } else {
            timer = api_->time_new(api_, &when, fired, this);
        }
    }

    void CancelTimer(pa_time_event*& timer) {
        if (timer != nullptr) {
            api_->time_free(timer);
            timer = nullptr;
        }
    }

    void Finish() {
        CancelTimer(retry_);
        StopDevice();
        StopSilent();
        DropServer();
        api_->io_free(wakeEvent_);
        wakeEvent_ = nullptr;
        source_.reset();
        api_->quit(api_, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Shared with the window's thread, under mutex_.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Request wanted_;
    std::uint64_t done_ = 0;
    Progress progress_;
    Sink sink_ = Sink::None;
    bool opened_ = false;
    bool finished_ = false;
    QString openError_;
    int rate_ = 44100;
    int channels_ = 2;
    std::int64_t length_ = 0;

    // Set before the thread starts.
    SourceOpener open_;
    StreamIdentity identity_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    int wakeFd_ = -1;
    pa_io_event* wakeEvent_ = nullptr;
    bool running_ = false;

    // The output's thread only.
    Request request_;
    bool openTried_ = false;
    std::unique_ptr<PcmSource> source_;
    std::size_t frameBytes_ = 4;
    std::int64_t decoded_ = 0;  // the next frame the source gives
    std::int64_t seekTo_ = -1;
    std::int64_t fadeDone_ = 0;
    std::int64_t fadeLength_ = 0;
    bool withoutServer_ = false;  // on, but the server is away: ALSA or the stand-in plays
    bool serverHangs_ = false;    // it took too long to answer when last tried

    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    bool corked_ = true;
    std::int64_t queueStart_ = 0;  // the frame the server's queue starts at, since the flush
    std::int64_t queued_ = 0;      // frames queued since then
    bool endQueued_ = false;
    bool playedSinceFlush_ = false;
    pa_operation* drain_ = nullptr;
    bool watchingEnd_ = false;
    Clock::time_point endBackstop_{};
    pa_time_event* serverEnd_ = nullptr;
    std::deque<std::uint64_t> acks_;  // requests whose server operations are under way
    pa_time_event* serverBound_ = nullptr;
    pa_time_event* retry_ = nullptr;

    std::unique_ptr<AlsaDevice> device_;
    std::vector<pollfd> polled_;
    std::vector<pa_io_event*> deviceEvents_;
    std::int64_t deviceStart_ = 0;
    std::int64_t deviceHanded_ = 0;
    std::vector<std::int16_t> pending_;  // decoded, not yet taken by the device
    std::size_t pendingFrom_ = 0;
    std::size_t pendingFrames_ = 0;
    bool deviceEndRead_ = false;
    bool deviceEndHanded_ = false;
    pa_time_event* deviceEnd_ = nullptr;

    pa_time_event* silentEnd_ = nullptr;
};

std::unique_ptr<SoundOutput> SoundOutput::Start(SourceOpener open, StreamIdentity identity,
                                                QString* error) {
    auto loop = std::make_unique<Loop>(std::move(open), std::move(identity));
    if (!loop->Start(error)) {
        return nullptr;
    }
    return std::unique_ptr<SoundOutput>(new SoundOutput(std::move(loop)));
}

SoundOutput::SoundOutput(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

SoundOutput::~SoundOutput() {
    if (!loop_->Quit(kCloseBound)) {
        // Its thread is held up by something that hangs (a device or a server): it is left to
        // end by itself, with what it holds, rather than hold up the window.
        qCDebug(soundLog) << "the sound output's thread did not end within" << kCloseBound.count()
                          << "ms and is left behind";
        static_cast<void>(loop_.release());
    }
}

int SoundOutput::Rate() const {
    return loop_->Rate();
}

std::int64_t SoundOutput::LengthFrames() const {
    return loop_->LengthFrames();
}

void SoundOutput::PlayFrom(std::int64_t frame) {
    loop_->Post([&](Request& request) {
        request.playing = true;
        request.frame = frame;
    });
}

void SoundOutput::HoldAt(std::int64_t frame) {
    loop_->Post([&](Request& request) {
        request.playing = false;
        request.frame = frame;
    });
}

bool SoundOutput::WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
    return loop_->WaitUntilCarriedOut(bound);
}

std::int64_t SoundOutput::PositionFrames() const {
    return loop_->PositionFrames();
}

bool SoundOutput::Ended() const {
    return loop_->Ended();
}

SoundOutput::Sink SoundOutput::CurrentSink() const {
    return loop_->CurrentSink();
}

}  // namespace kestrovan
