#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace kestrovan {

// ALSA's default playback device, for a machine without a sound server: opened without
// blocking, it never holds up the thread that feeds it. That thread waits on the device's poll
// descriptors for room.
class AlsaDevice {
  public:
    // The device set up for interleaved signed 16-bit frames at the given rate; null when the
    // machine has no such device, it is taken, or it is a sound server's plugin.
    static std::unique_ptr<AlsaDevice> Open(int rate, int channels);
    // Whether ALSA's default device plays through a sound server's plugin, directly or through
    // plugins that wrap it; Open never opens such a device.
    static bool DefaultIsASoundServer();
    ~AlsaDevice();  // drops what is queued and lets the device go
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    // What to wait on, and whether what came back means the device has room.
    std::vector<pollfd> PollDescriptors() const;
    bool HasRoom(std::vector<pollfd>& polled) const;

    // Frames the device takes now; -1 once it has failed for good.
    long Room();
    // Hands over frames; how many it took, -1 once it has failed for good.
    long Write(const std::int16_t* frames, long count);
    // Frames handed over and not yet heard.
    long Queued();

  private:
    explicit AlsaDevice(snd_pcm_t* pcm) : pcm_(pcm) {}
    bool Recover(long error);

    snd_pcm_t* pcm_;
};

}  // namespace kestrovan
