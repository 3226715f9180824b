/*
 * Runs a handler at an interval on top of QObject's timer events. A changed setting drops the
 * pending system timer and, if the timer can run, asks a replaceable source for a new one, whose
 * id then picks out the events that reach the handler.
 */
#include "ui/vcl/Timer.h"

#include <QTimerEvent>

#include <algorithm>
#include <limits>

#include "ui/common/Errors.h"

namespace kestrovan {
namespace {

// A precise timer keeps short phases (50 ms) steady.
int StartPreciseTimer(QObject& owner, int milliseconds) {
    return owner.startTimer(milliseconds, Qt::PreciseTimer);
}

// One source serves all timers and is built on first use; the reference lets SetSystemTimerSource
// replace it.
TTimer::SystemTimerSource& TimerSource() {
    static TTimer::SystemTimerSource source = StartPreciseTimer;
    return source;
}

}  // namespace

TTimer::TTimer(QObject* parent, std::uint32_t interval) : QObject(parent), interval_(interval) {}

TTimer::~TTimer() {
    StopCountdown();
}

void TTimer::SetSystemTimerSource(SystemTimerSource source) {
    TimerSource() = source ? std::move(source) : SystemTimerSource(StartPreciseTimer);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
    if (milliseconds == interval_) {
        return;
    }
    interval_ = milliseconds;
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    StopCountdown();
    // Assigning OnTimer does not come through here, so set it before enabling.
    if (!enabled_ || interval_ == 0 || !OnTimer) {
        return;
    }
    // The source takes an int, so an interval of 3000000000 is cut to 2147483647.
    const auto milliseconds =
        static_cast<int>(std::min<std::uint32_t>(interval_, std::numeric_limits<int>::max()));
    timerId_ = TimerSource()(*this, milliseconds);
    if (timerId_ == 0) {
        throw EError(QStringLiteral("Not enough timers available"));
    }
    ++countdownsStarted_;
}

void TTimer::StopCountdown() {
    if (timerId_ != 0) {
        killTimer(timerId_);
        // Zero marks that no countdown runs, so a repeated stop does nothing.
        timerId_ = 0;
    }
}

void TTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_) {
        return;
    }
    RunGuarded([this] { OnTimer(); });
}

}  // namespace kestrovan
