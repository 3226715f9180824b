// end_sound_stream <server> <stream number>: ends a stream at a sound server, as one client ends
// another's (pactl has no command for it). Exits 0 once the server says it has ended it.
//
// The server tests run it as a process of its own, like pactl: the client library keeps free
// lists that every connection in a process shares, so ending the stream from the test's own
// process would mix its connection with the player's under a thread checker.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

void Said(pa_context*, int success, void* ended) {
    *static_cast<bool*>(ended) = success != 0;
}

bool EndStream(const char* server, std::uint32_t index) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kestrovan test");
    bool ended = false;
    pa_operation* ending = nullptr;
    if (context != nullptr &&
        pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            if (ending == nullptr && pa_context_get_state(context) == PA_CONTEXT_READY) {
                ending = pa_context_kill_sink_input(context, index, &Said, &ended);
                if (ending == nullptr) {
                    break;
                }
            }
            if (ending != nullptr && pa_operation_get_state(ending) != PA_OPERATION_RUNNING) {
                break;
            }
            pa_mainloop_iterate(loop, 0, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pa_context_disconnect(context);
    }
    if (ending != nullptr) {
        pa_operation_unref(ending);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ended;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    char* end = nullptr;
    const unsigned long index = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || index > UINT32_MAX) {
        return 2;
    }
    return EndStream(argv[1], static_cast<std::uint32_t>(index)) ? 0 : 1;
}
