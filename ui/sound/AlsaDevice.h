#pragma once

#include "ui/sound/PlaybackDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace kestrovan {

// ALSA's default playback device, for a machine without a sound server: opened without
// blocking, it never holds up the thread that feeds it. That thread waits on the device's poll
// descriptors for room.
class AlsaDevice : public PlaybackDevice {
  public:
    // The device set up for interleaved signed 16-bit frames at the given rate; null when the
    // machine has no such device, it is taken, or it is a sound server's plugin.
    static std::unique_ptr<AlsaDevice> Open(int rate, int channels);
    // Whether ALSA's default device plays through a sound server's plugin, directly or through
    // plugins that wrap it; Open never opens such a device.
    static bool DefaultIsASoundServer();
    ~AlsaDevice() override;  // drops what is queued and lets the device go
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    std::vector<pollfd> PollDescriptors() const override;
    bool HasRoom(std::vector<pollfd>& polled) const override;
    long Room() override;
    long Write(const std::int16_t* frames, long count) override;
    long Queued() override;

  private:
    explicit AlsaDevice(snd_pcm_t* pcm) : pcm_(pcm) {}
    bool Recover(long error);

    snd_pcm_t* pcm_;
};

}  // namespace kestrovan
