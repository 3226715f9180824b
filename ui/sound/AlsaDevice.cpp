#include "ui/sound/AlsaDevice.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kestrovan {

namespace {

// How much the device holds: as much as a sound server's stream, so a thread starved for a few
// hundred milliseconds is not heard.
constexpr unsigned kDeviceLatencyMicroseconds = 500000;

// ALSA reports what goes wrong on standard error unless told otherwise; a machine without a
// device is no error here.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// How many plugins deep a device is followed: ALSA's own configurations wrap a device in two or
// three; a chain that goes on (or loops back on itself) is taken for no sound server.
constexpr int kMostWrappers = 16;

// A definition ALSA made for the search, deleted with it.
struct ConfigDeleter {
    void operator()(snd_config_t* config) const { snd_config_delete(config); }
};
using OwnedConfig = std::unique_ptr<snd_config_t, ConfigDeleter>;

const char* StringAt(snd_config_t* node, const char* key) {
    snd_config_t* child = nullptr;
    const char* value = nullptr;
    if (snd_config_search(node, key, &child) == 0 &&
        snd_config_get_type(child) == SND_CONFIG_TYPE_STRING &&
        snd_config_get_string(child, &value) == 0) {
        return value;
    }
    return nullptr;
}

bool IsSoundServerType(const char* type) {
    return std::strcmp(type, "pulse") == 0 || std::strcmp(type, "pipewire") == 0 ||
           std::strcmp(type, "jack") == 0;
}

bool EndsOnASoundServer(snd_config_t* definition, int depth);

// A device named by a string (a definition of the configuration, with or without arguments) or
// written out in place (a compound).
bool DeviceEndsOnASoundServer(snd_config_t* device, int depth) {
    if (snd_config_get_type(device) == SND_CONFIG_TYPE_COMPOUND) {
        return EndsOnASoundServer(device, depth);
    }
    const char* name = nullptr;
    if (snd_config_get_type(device) != SND_CONFIG_TYPE_STRING ||
        snd_config_get_string(device, &name) != 0 || name == nullptr) {
        return false;
    }
    snd_config_t* found = nullptr;
    if (snd_config_search_definition(snd_config, "pcm", name, &found) < 0) {
        return false;
    }
    const OwnedConfig definition(found);
    return EndsOnASoundServer(definition.get(), depth);
}

// The device a plugin plays through: `slave.pcm` (the slave written out, or named among the
// configuration's `pcm_slave` definitions), or an `asym` device's `playback.pcm`.
bool SlaveEndsOnASoundServer(snd_config_t* definition, int depth) {
    snd_config_t* device = nullptr;
    if (snd_config_search(definition, "playback.pcm", &device) == 0) {
        return DeviceEndsOnASoundServer(device, depth);
    }
    snd_config_t* slave = nullptr;
    if (snd_config_search(definition, "slave", &slave) != 0) {
        return false;
    }
    if (snd_config_get_type(slave) == SND_CONFIG_TYPE_COMPOUND) {
        return snd_config_search(slave, "pcm", &device) == 0 &&
               DeviceEndsOnASoundServer(device, depth);
    }
    const char* name = nullptr;
    snd_config_t* found = nullptr;
    if (snd_config_get_string(slave, &name) != 0 || name == nullptr ||
        snd_config_search_definition(snd_config, "pcm_slave", name, &found) < 0) {
        return false;
    }
    const OwnedConfig named(found);
    return snd_config_search(named.get(), "pcm", &device) == 0 &&
           DeviceEndsOnASoundServer(device, depth);
}

// Whether the device, or the device it wraps, and so on, is a sound server's plugin.
bool EndsOnASoundServer(snd_config_t* definition, int depth) {
    if (depth > kMostWrappers) {
        return false;
    }
    const char* type = StringAt(definition, "type");
    if (type == nullptr) {
        return false;
    }
    return IsSoundServerType(type) || SlaveEndsOnASoundServer(definition, depth + 1);
}

}  // namespace

// Opening a sound server's plugin would speak to that server (and may start one, or wait on a
// frozen one for half a minute), which the program never does through ALSA: it speaks to a
// server itself, with bounded waits. A plugin wrapped in others (`plug`, `softvol`, ...) is
// followed down to the device that plays.
bool AlsaDevice::DefaultIsASoundServer() {
    if (snd_config_update() < 0 || snd_config == nullptr) {
        return false;
    }
    snd_config_t* found = nullptr;
    if (snd_config_search_definition(snd_config, "pcm", "default", &found) < 0) {
        return false;
    }
    const OwnedConfig definition(found);
    return EndsOnASoundServer(definition.get(), 0);
}

std::unique_ptr<AlsaDevice> AlsaDevice::Open(int rate, int channels) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });
    if (DefaultIsASoundServer()) {
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return nullptr;
    }
    const bool resample = true;  // a device that cannot take the file's rate is resampled
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(channels), static_cast<unsigned>(rate), resample,
                           kDeviceLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    // Start as soon as the first frames are there rather than once the buffer is full.
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if (snd_pcm_sw_params_current(pcm, software) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, software, 1);
        snd_pcm_sw_params(pcm, software);
    }
    return std::unique_ptr<AlsaDevice>(new AlsaDevice(pcm));
}

AlsaDevice::~AlsaDevice() {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
}

std::vector<pollfd> AlsaDevice::PollDescriptors() const {
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    std::vector<pollfd> descriptors(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (!descriptors.empty()) {
        const int filled = snd_pcm_poll_descriptors(pcm_, descriptors.data(),
                                                    static_cast<unsigned>(descriptors.size()));
        descriptors.resize(filled > 0 ? static_cast<std::size_t>(filled) : 0);
    }
    return descriptors;
}

bool AlsaDevice::HasRoom(std::vector<pollfd>& polled) const {
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, polled.data(), static_cast<unsigned>(polled.size()),
                                         &events) < 0) {
        return true;  // let Room() find out what is wrong
    }
    return (events & (POLLOUT | POLLERR)) != 0;
}

bool AlsaDevice::Recover(long error) {
    // An underrun (the feeding thread was starved) or a suspended device can go on; anything
    // else is the end of this device.
    return snd_pcm_recover(pcm_, static_cast<int>(error), 1) == 0;
}

long AlsaDevice::Room() {
    snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
    if (room < 0) {
        if (!Recover(room)) {
            return -1;
        }
        room = snd_pcm_avail_update(pcm_);
    }
    return room < 0 ? -1 : static_cast<long>(room);
}

long AlsaDevice::Write(const std::int16_t* frames, long count) {
    snd_pcm_sframes_t taken = snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
    if (taken == -EAGAIN) {
        return 0;
    }
    if (taken < 0) {
        if (!Recover(taken)) {
            return -1;
        }
        taken = snd_pcm_writei(pcm_, frames, static_cast<snd_pcm_uframes_t>(count));
        if (taken == -EAGAIN) {
            return 0;
        }
    }
    return taken < 0 ? -1 : static_cast<long>(taken);
}

long AlsaDevice::Queued() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
        return 0;
    }
    return static_cast<long>(delay);
}

}  // namespace kestrovan
