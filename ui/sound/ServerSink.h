#pragma once

#include "ui/sound/LoopTimer.h"
#include "ui/sound/SoundSink.h"
#include "ui/sound/StreamIdentity.h"

#include <pulse/context.h>
#include <pulse/stream.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace kestrovan {

// The desktop's sound server, through libpulse. The stream is made once and kept: while the
// sound is held it stays corked with the start of what plays next queued, so playing only has
// to uncork it. Where the sound stands is the server's own clock (what it still holds of what
// was handed to it, interpolated between its reports); the pass has ended once that clock has
// reached the last frame. A server that takes too long to answer is given up on.
class ServerSink : public SoundSink {
  public:
    struct Events {
        std::function<void()> ready;              // the stream is ready: what now?
        std::function<void(bool wasHeard)> lost;  // gone, refused, or too slow to answer
        std::function<void()> beforeFeeding;      // the server asks for more
        std::function<void()> playedOut;
    };

    ServerSink(const SinkContext& context, StreamIdentity identity, Events events);
    ~ServerSink() override;
    ServerSink(const ServerSink&) = delete;
    ServerSink& operator=(const ServerSink&) = delete;

    // Starts connecting to the server (never starting one); false when that cannot even begin.
    bool Connect();
    // Lets the server go.
    void Drop();
    bool Contacted() const { return context_ != nullptr; }
    bool Ready() const { return streamReady_; }
    // Whether it took too long to answer when last tried.
    bool Hangs() const { return hangs_; }

    // False while the stream is not ready. Faded in, it is the sound coming back to a server
    // that has returned: it goes on where the wall clock will have got when it is heard.
    bool PlayFrom(std::int64_t frame, bool fadeIn) override;
    void HoldAt(std::int64_t frame) override;
    bool FollowWithNextPass() override;
    // What plays next starts at `frame`: queued, corked, as the server asks for it.
    void QueueFrom(std::int64_t frame);

  private:
    friend class SoundOutputProbe;  // reads pastRoom_
    using Clock = std::chrono::steady_clock;

    static void ContextChanged(pa_context* context, void* self);
    static void StreamChanged(pa_stream* stream, void* self);
    static void WantsMore(pa_stream*, std::size_t, void* self);
    static void RanDry(pa_stream*, void* self);
    static void Done(pa_stream*, int, void* self);
    static void Drained(pa_stream*, int, void* self);
    static void ClockAnswered(pa_stream*, int success, void* self);

    void MakeStream();
    void StreamReady();
    void Lost();
    void TookTooLong();
    void QueueFrom(std::int64_t frame, bool fadeIn);
    void ComeBackAt(std::int64_t frame);
    void CancelComeBack();
    void Uncork(std::int64_t frame, bool fadeIn, std::int64_t heardNow);
    void AckWhenDone(pa_operation* operation);
    void FeedWhatItTakes();
    void Feed(std::size_t wanted);
    void Write(void* buffer, std::size_t bytes);
    void UpdateClock();
    std::optional<std::int64_t> Heard() const;
    void StartDrain();
    void CancelDrain();
    void CheckTheEnd();
    bool HasReadEverything() const;

    SinkContext host_;
    StreamIdentity identity_;
    Events events_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    bool corked_ = true;
    bool hangs_ = false;
    // The frame the server's queue starts at, since the flush; below 0 when the pass queued
    // now follows what was queued before it.
    std::int64_t queueStart_ = 0;
    std::int64_t queued_ = 0;  // frames queued since then
    bool endQueued_ = false;
    bool playedSinceFlush_ = false;
    pa_operation* drain_ = nullptr;
    bool watchingEnd_ = false;
    Clock::time_point endBackstop_{};
    std::deque<std::uint64_t> acks_;  // requests whose server operations are under way
    // Coming back to a server that has returned: the report of its clock asked for before the
    // stream starts, the frame the wall clock stood at when it was asked, and when.
    pa_operation* comeBackClock_ = nullptr;
    std::int64_t comeBackFrom_ = 0;
    Clock::time_point comeBackAsked_{};
    // Until the server's clock says it plays, after a comeback: what it reports before is what
    // it had mixed ahead, not where the sound stands.
    mutable bool awaitingServerStart_ = false;
    LoopTimer answerBound_;
    LoopTimer endCheck_;
    // Bytes handed to the server beyond the room it had granted: none, unless something wrote
    // twice for one request. Logged; read by the tests from their thread.
    std::atomic<std::size_t> pastRoom_{0};
};

}  // namespace kestrovan
