#pragma once

#include "ui/sound/SoundOutput.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrovan {

// What the window's thread and the output's thread tell each other, and nothing else: the
// window posts what it wants (only the latest wish counts) and reads back where the sound has
// got; the output takes the wishes up and publishes how each goes. Every wish wakes the output's
// thread through an event descriptor its loop listens on.
class SoundExchange {
  public:
    // What the window wants, numbered: a later wish replaces an earlier one.
    struct Request {
        std::uint64_t serial = 0;
        bool playing = false;
        std::int64_t frame = 0;
        // The next pass, from `frame` 0, follows the one that plays, with nothing between them.
        bool follows = false;
        bool quit = false;
    };

    SoundExchange();
    ~SoundExchange();
    SoundExchange(const SoundExchange&) = delete;
    SoundExchange& operator=(const SoundExchange&) = delete;

    // The descriptor that becomes readable when a wish waits; -1 when none could be made.
    int WakeDescriptor() const { return wakeFd_; }

    // ---- the window's thread --------------------------------------------------------------

    void Post(const std::function<void(Request&)>& change);
    // Wakes the output's thread without a new wish.
    void Wake();
    // Asks the output to settle (SoundOutput::Settle) without a wish.
    void AskToSettle();
    // Waits until the output has opened the source or given up; the source's error, or empty.
    QString WaitUntilOpened();
    bool WaitUntilFinished(std::chrono::milliseconds bound);
    bool WaitUntilCarriedOut(std::chrono::milliseconds bound) const;
    std::int64_t PositionFrames() const;
    bool Ended() const;
    // Whether the sink holds all that is left of the pass that plays, the sound's end included.
    bool WholePassHanded() const;
    SoundOutput::Sink CurrentSink() const;
    int Rate() const;
    std::optional<std::int64_t> LengthFrames() const;

    // ---- the output's thread --------------------------------------------------------------

    // The latest wish; clears the wake-up.
    Request Take();
    // From now on what is published belongs to this wish.
    void BeginCarrying(std::uint64_t serial) { carrying_ = serial; }
    std::uint64_t Carrying() const { return carrying_; }
    void Opened(const QString& error, int rate);
    void LengthFound(std::int64_t frames);
    bool SettleAsked() const;
    void Finished();
    // Where the sound stands: `heard` now, `handed` to the sink so far (what it can reach), and
    // whether it moves on in real time from there. A frame below 0 is that far before the end of
    // the pass which the one published follows.
    void Publish(std::int64_t heard, std::int64_t handed, bool advancing);
    void PublishEnded();
    // The sink has been handed the pass's last frame.
    void PublishWholePassHanded();
    void CarriedOut(std::uint64_t serial);
    void SetSink(SoundOutput::Sink sink);
    // The frame heard now, by the last report.
    std::int64_t HeardNow() const;
    // Whether the wish being carried out has played to its end.
    bool CarryingEnded() const;

  private:
    using Clock = std::chrono::steady_clock;

    struct Progress {
        std::uint64_t serial = 0;  // the wish it belongs to
        std::int64_t heard = 0;    // the frame heard at `at`
        std::int64_t handed = 0;
        Clock::time_point at{};
        bool advancing = false;
        bool ended = false;
    };

    // Under mutex_: where the progress has got by now.
    std::int64_t MovedOn() const;
    std::int64_t LengthOr(std::int64_t unknown) const { return length_.value_or(unknown); }

    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Request wanted_;
    std::uint64_t done_ = 0;
    std::uint64_t handedWhole_ = 0;  // the wish whose pass the sink holds to its end
    Progress progress_;
    SoundOutput::Sink sink_ = SoundOutput::Sink::None;
    bool opened_ = false;
    bool finished_ = false;
    std::atomic<bool> settleAsked_{false};
    QString openError_;
    int rate_ = 44100;
    std::optional<std::int64_t> length_;

    std::uint64_t carrying_ = 0;  // the output's thread only
};

}  // namespace kestrovan
