/*
 * Carries wishes one way and progress the other between two threads. A wish is changed and
 * numbered under the mutex, then the event descriptor is written; the output takes a copy, begins
 * carrying its serial, and what it publishes is stamped with that serial. Readers compare the
 * stamp with the latest wish to tell whether a report is about it or about an earlier one. The
 * mutex guards what both sides touch, except the atomic settle flag; carrying_ stays with the
 * output's thread.
 */
#include "ui/sound/SoundExchange.h"

#include "ui/sound/SoundLog.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace kestrovan {

SoundExchange::SoundExchange() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SoundExchange::~SoundExchange() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

// The change runs with the mutex held, so it must not call back into a locking method here. Fields
// it leaves alone keep their values from the wish before.
void SoundExchange::Post(const std::function<void(Request&)>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(wanted_);
        ++wanted_.serial;
    }
    Wake();
}

void SoundExchange::Wake() {
    const std::uint64_t one = 1;
    // A full counter (never in practice) already means "awake"; nothing to handle.
    (void)!write(wakeFd_, &one, sizeof one);
}

void SoundExchange::AskToSettle() {
    // No lock: the window's thread never waits here for the output's.
    settleAsked_.store(true);
    Wake();
}

bool SoundExchange::SettleAsked() const {
    return settleAsked_.load();
}

QString SoundExchange::WaitUntilOpened() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return opened_ || finished_; });
    return openError_;
}

bool SoundExchange::WaitUntilFinished(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return finished_; });
}

bool SoundExchange::WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The serial is read afresh at each check: a wish posted during the wait moves the goal on.
    return changed_.wait_for(lock, bound, [&] { return done_ >= wanted_.serial; });
}

// The caller holds mutex_. With 44100 heard, 66150 handed and a rate of 44100, 0.2 s later gives
// 52920; from 0.5 s on it stays at 66150, as the sink has nothing beyond that.
std::int64_t SoundExchange::MovedOn() const {
    if (!progress_.advancing) {
        return std::max<std::int64_t>(0, progress_.heard);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - progress_.at).count();
    const auto moved = static_cast<std::int64_t>(seconds * rate_);
    const std::int64_t frame = std::min({progress_.heard + moved, progress_.handed,
                                         LengthOr(std::numeric_limits<std::int64_t>::max())});
    // Below 0: still in the tail of the pass that the one published follows.
    return frame < 0 ? LengthOr(0) + frame : frame;
}

std::int64_t SoundExchange::PositionFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_.serial != wanted_.serial && !wanted_.follows) {
        return wanted_.frame;  // not taken up yet: it starts there
    }
    // A pass that follows goes on from the one before it.
    return progress_.ended ? LengthOr(progress_.heard) : MovedOn();
}

bool SoundExchange::Ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The serial must match, or the end of an earlier pass would count as the end of one just
    // asked for.
    return progress_.serial == wanted_.serial && progress_.ended;
}

bool SoundExchange::WholePassHanded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handedWhole_ == wanted_.serial && !progress_.ended;
}

SoundOutput::Sink SoundExchange::CurrentSink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_;
}

int SoundExchange::Rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

std::optional<std::int64_t> SoundExchange::LengthFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return length_;
}

SoundExchange::Request SoundExchange::Take() {
    std::uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
    std::lock_guard<std::mutex> lock(mutex_);
    return wanted_;
}

void SoundExchange::Opened(const QString& error, int rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    openError_ = error;
    rate_ = rate;
    opened_ = true;
    changed_.notify_all();
}

void SoundExchange::LengthFound(std::int64_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No waiter is notified, since none of the waits looks at the length.
    length_ = std::max<std::int64_t>(0, frames);
}

void SoundExchange::Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void SoundExchange::Publish(std::int64_t heard, std::int64_t handed, bool advancing) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = {carrying_, heard, handed, Clock::now(), advancing, false};
    changed_.notify_all();
}

void SoundExchange::PublishEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Heard and handed both become the end, so the position rests there until the next report.
    const std::int64_t end = LengthOr(progress_.handed);
    progress_ = {carrying_, end, end, Clock::now(), false, true};
    changed_.notify_all();
}

void SoundExchange::PublishWholePassHanded() {
    std::lock_guard<std::mutex> lock(mutex_);
    handedWhole_ = carrying_;
}

void SoundExchange::CarriedOut(std::uint64_t serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The maximum keeps an older serial from taking back what is already carried out.
    done_ = std::max(done_, serial);
    changed_.notify_all();
}

void SoundExchange::SetSink(SoundOutput::Sink sink) {
    // Indexed by the enum's value, so the order must follow Sink.
    static constexpr const char* kNames[] = {"nothing", "the sound server", "ALSA's default device",
                                             "the silent stand-in"};
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_ != sink) {
        qCDebug(soundLog) << "the sound goes to" << kNames[static_cast<int>(sink)];
    }
    sink_ = sink;
}

std::int64_t SoundExchange::HeardNow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the end this is 0, where the next pass starts, while PositionFrames gives the end
    // itself.
    return progress_.ended ? 0 : MovedOn();
}

bool SoundExchange::CarryingEnded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared with the wish being carried, not the latest one, so a wish the window has just
    // posted does not change the answer.
    return progress_.serial == carrying_ && progress_.ended;
}

}  // namespace kestrovan
