#pragma once
// How long the window's thread went without running its event loop, for the benches' figures.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace kestrovan::bench {

// A timer asks for every millisecond; the longest gap between its ticks is what the window's
// thread stalled (the millisecond itself included).
class StallWatch {
  public:
    StallWatch() {
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.setInterval(1);
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void Start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        ticks_.start();
    }
    double LongestMs() {
        ticks_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

  private:
    QTimer ticks_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

}  // namespace kestrovan::bench
