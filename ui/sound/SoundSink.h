#pragma once

#include <pulse/mainloop-api.h>

#include <cstdint>

namespace kestrovan {

class SoundExchange;
class SoundFeeder;

// What every sink works with, all on the output's thread: the loop it waits on, the sound it
// takes frames from, and where it says how the sound goes.
struct SinkContext {
    pa_mainloop_api* api;
    SoundFeeder* feeder;
    SoundExchange* exchange;
};

// Where the output's sound goes: the sound server, ALSA's device, or the silent stand-in. A sink
// plays from the frame it is given to the end, publishing where the sound stands by its own
// clock, and says when the last frame has been played.
class SoundSink {
  public:
    virtual ~SoundSink() = default;
    // Plays from `frame` to the end, faded in if asked; false when this sink cannot play now.
    virtual bool PlayFrom(std::int64_t frame, bool fadeIn) = 0;
    // Silences the sound at once, ready to play from `frame` next.
    virtual void HoldAt(std::int64_t frame) = 0;
    // Once the whole pass has been handed to it: goes on from frame 0 right after the pass's
    // last frame, with no gap; false when it plays nothing now.
    virtual bool FollowWithNextPass() = 0;
};

}  // namespace kestrovan
