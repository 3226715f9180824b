#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace kestrovan {

// An interval timer with the rules the program is built on:
//  - assigning Enabled or Interval the value it already has does nothing (the countdown goes on);
//  - assigning a new value stops the pending countdown and, if the timer is then enabled (with a
//    non-zero interval and a handler), starts a fresh countdown of Interval from zero;
//  - so disabling and enabling again restarts it.
// Ticks arrive through the event loop. If the system gives no timer, enabling throws
// "Not enough timers available" after the new value has been stored.
class TTimer : public QObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent = nullptr, std::uint32_t interval = 1000);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t milliseconds);

    std::function<void()> OnTimer;

    // True while a system timer counts down for this timer.
    bool CountdownRunning() const { return timerId_ != 0; }
    // How many countdowns have been started since creation: lets tests tell a restarted
    // countdown from one that went on.
    std::uint64_t CountdownsStarted() const { return countdownsStarted_; }

    // Where system timers come from; tests can put a source here that refuses (returns 0).
    using SystemTimerSource = std::function<int(QObject& owner, int milliseconds)>;
    static void SetSystemTimerSource(SystemTimerSource source);

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void UpdateTimer();
    void StopCountdown();

    bool enabled_ = false;
    std::uint32_t interval_;
    int timerId_ = 0;
    std::uint64_t countdownsStarted_ = 0;
};

}  // namespace kestrovan
