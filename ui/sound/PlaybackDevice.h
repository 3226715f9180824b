#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

namespace kestrovan {

// A device that plays frames as fast as it plays them: the thread that feeds it waits on its
// poll descriptors for room and never blocks in it.
class PlaybackDevice {
  public:
    virtual ~PlaybackDevice() = default;

    // What to wait on, and whether what came back means the device has room.
    virtual std::vector<pollfd> PollDescriptors() const = 0;
    virtual bool HasRoom(std::vector<pollfd>& polled) const = 0;

    // Frames the device takes now; -1 once it has failed for good.
    virtual long Room() = 0;
    // Hands over frames; how many it took (maybe fewer, maybe none), -1 once it has failed for
    // good.
    virtual long Write(const std::int16_t* frames, long count) = 0;
    // Frames handed over and not yet heard.
    virtual long Queued() = 0;
};

}  // namespace kestrovan
