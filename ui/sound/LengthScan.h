#pragma once

#include "ui/sound/PcmSource.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrovan {

// Finds the sound's length on a thread of its own, so that the output's thread goes on playing,
// switching and closing meanwhile: an hour-long file takes seconds to read through on a busy
// machine. The thread is never waited for. Once the scan is let go its finder is told to stop,
// and whatever it still finds is dropped.
class LengthScan {
  public:
    // Starts `finder` on a new thread; `found` is called on that thread once the answer is
    // there, unless the scan has been let go by then.
    LengthScan(PcmSource::LengthFinder finder, std::function<void()> found);
    ~LengthScan();
    LengthScan(const LengthScan&) = delete;
    LengthScan& operator=(const LengthScan&) = delete;

    // The answer, once it is there; given once.
    std::optional<PcmSource::Length> TakeAnswer();

  private:
    // What the scan's thread shares with its owner, kept for as long as either needs it.
    struct Shared {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::optional<PcmSource::Length> answer;
        std::function<void()> found;  // emptied once the scan is let go
    };
    static void Run(const PcmSource::LengthFinder& finder, const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrovan
