#pragma once

#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace kestrovan {

// A one-shot timer on the output's loop. Arming it again moves it; it is let go when cancelled
// or destroyed.
class LoopTimer {
  public:
    explicit LoopTimer(pa_mainloop_api* api) : api_(api) {}
    ~LoopTimer() { Cancel(); }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    void Arm(int milliseconds, std::function<void()> fired) {
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(std::max(0, milliseconds)) * PA_USEC_PER_MSEC);
        fired_ = std::move(fired);
        if (event_ != nullptr) {
            api_->time_restart(event_, &when);
        } else {
            event_ = api_->time_new(api_, &when, &LoopTimer::Fired, this);
        }
    }

    void Cancel() {
        if (event_ != nullptr) {
            api_->time_free(event_);
            event_ = nullptr;
        }
    }

  private:
    static void Fired(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        // A copy: what it runs may arm the timer again with something else.
        const std::function<void()> fired = static_cast<LoopTimer*>(self)->fired_;
        fired();
    }

    pa_mainloop_api* api_;
    pa_time_event* event_ = nullptr;
    std::function<void()> fired_;
};

}  // namespace kestrovan
