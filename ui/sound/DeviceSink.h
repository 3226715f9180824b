#pragma once

#include "ui/sound/LoopTimer.h"
#include "ui/sound/PlaybackDevice.h"
#include "ui/sound/SoundSink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrovan {

// ALSA's default device (or any playback device): taken while the sound plays and let go when
// it is held, so that another program, or a sound server started later, can take it. It is fed
// as its poll says it has room; frames a short or refused write did not take go first next time.
class DeviceSink : public SoundSink {
  public:
    using DeviceOpener = std::function<std::unique_ptr<PlaybackDevice>(int rate, int channels)>;
    struct Events {
        std::function<void()> playedOut;
        // The device failed while it played (unplugged): the sound goes on from `heard`.
        std::function<void(std::int64_t heard)> failed;
    };

    DeviceSink(const SinkContext& context, DeviceOpener open, Events events);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    // False when the device could not be opened, or failed at once.
    bool PlayFrom(std::int64_t frame, bool fadeIn) override;
    // Lets the device go.
    void HoldAt(std::int64_t frame) override;
    bool FollowWithNextPass() override;

  private:
    static void Ready(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events,
                      void* self);
    void Feed();
    // Reads the next frames from the sound unless some are still pending.
    void ReadMore(long room);

    SinkContext context_;
    DeviceOpener open_;
    Events events_;
    std::unique_ptr<PlaybackDevice> device_;
    std::vector<pollfd> polled_;
    std::vector<pa_io_event*> watches_;
    std::int64_t start_ = 0;  // the frame the first one handed stands for; below 0 after a pass
                              // that was followed by the next
    std::int64_t handed_ = 0;
    std::vector<std::int16_t> pending_;  // decoded, not yet taken by the device
    std::size_t pendingFrom_ = 0;
    std::size_t pendingFrames_ = 0;
    bool endRead_ = false;
    bool endHanded_ = false;
    LoopTimer end_;
};

}  // namespace kestrovan
