// The floor for bench/sound_bench: the least a program can do to be heard at a click. A plain X
// window with a PulseAudio stream that stays connected; a click (button release, as a push
// button reacts) starts writing noise in blocks of 5 ms, the next click drops what is queued and
// stops writing. The stream asks for 10 ms of buffering, far less than a program that must not
// drop out on a busy machine can afford: what sound_bench measures here is the server's and the
// X server's share of the delay, not a target.
//
//   sound_floor   (PULSE_SERVER and DISPLAY say where; the window is named "sound floor")
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = kRate / 200;        // 5 ms
constexpr int kBufferFrames = 2 * kBlockFrames;  // 10 ms

pa_simple* ConnectStream() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = kBufferFrames * 2;
    attributes.prebuf = kBlockFrames * 2;
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "sound floor", PA_STREAM_PLAYBACK, nullptr, "noise",
                                      &format, nullptr, &attributes, &error);
    if (stream == nullptr) {
        std::fprintf(stderr, "sound_floor: %s\n", pa_strerror(error));
    }
    return stream;
}

// Whether the window got a click since the last call; waits up to the given time for one.
bool Clicked(Display* display, int waitMs) {
    if (XPending(display) == 0) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, waitMs);
    }
    bool clicked = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        clicked = clicked || event.type == ButtonRelease;
    }
    return clicked;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "sound_floor: no X display\n");
        return 1;
    }
    pa_simple* stream = ConnectStream();
    if (stream == nullptr) {
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100,
                                              0, 0, WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "sound floor");
    XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display, window);
    XFlush(display);

    std::vector<std::int16_t> block(kBlockFrames);
    std::uint32_t noise = 0x12345678u;
    bool playing = false;
    for (;;) {
        // While playing the writes pace the loop (they block while the buffer is full); while
        // silent the loop sleeps until the X server has something.
        if (Clicked(display, playing ? 0 : -1)) {
            playing = !playing;
            int error = 0;
            if (!playing) {
                pa_simple_flush(stream, &error);
            }
        }
        if (playing) {
            for (std::int16_t& sample : block) {
                noise = noise * 1664525u + 1013904223u;
                sample =
                    static_cast<std::int16_t>(static_cast<std::int32_t>(noise >> 16) / 4 - 8192);
            }
            int error = 0;
            if (pa_simple_write(stream, block.data(), block.size() * sizeof(std::int16_t), &error) <
                0) {
                std::fprintf(stderr, "sound_floor: %s\n", pa_strerror(error));
                return 1;
            }
        }
    }
}
