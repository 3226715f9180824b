#pragma once
// A virtual X server of a bench's own (Xvfb, on one of the displays :110 to :119), the windows on
// it found by name, and real clicks on them (xdotool) with the moment the X server took each,
// for sound_bench. Ends what it started.
#include "bench/PrivateSoundServer.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Xlib's display connection, declared here so that Xlib's macros stay out of the bench's other
// files.
struct _XDisplay;

namespace kestrovan::bench {

// When the X server saw each button release, whoever it went to: XInput2 raw events on the root
// window carry the server's time stamp, in milliseconds of the same monotonic clock as ours.
// Spawning xdotool takes anything from 5 to 150 ms on a busy machine, so the click's moment is
// taken from here, not from when xdotool was started.
class ClickWatcher {
  public:
    // Watches the display `name`; false when it cannot be opened or has no XInput2.
    bool Start(const std::string& name);
    void Stop();

    // The moment of the last release seen, waiting a little for it to arrive.
    double LastRelease(std::size_t count);
    std::size_t Count();
    // How long after the server's stamp the event reached this process: a check that the two
    // clocks agree.
    double MedianArrivalMs();

  private:
    void Watch();

    _XDisplay* display_ = nullptr;
    int opcode_ = 0;
    unsigned long own_ = 0;  // a window of its own, to be sent the message that ends the watching
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> releases_;
    std::vector<double> arrivals_;
};

// What a client on the bench's servers is started with: the sound server, the display, and the
// bench's folder as its home.
std::vector<std::string> ClientEnvironment(const Setup& setup);

// Starts Xvfb on the first free display of the bench's; ends the bench when there is none.
void StartXServer(Setup& setup);

struct ScreenWindow {
    std::string id;  // empty when the window did not appear
    int x = 0;
    int y = 0;
};

// The visible window whose name matches `name`, waiting up to 30 s for it.
ScreenWindow FindWindow(const Setup& setup, const std::string& name);

// A real click where the pointer is; returns the moment the X server took the button's release,
// and in `took` how long xdotool ran.
double Click(const Setup& setup, ClickWatcher& releases, double* took = nullptr);

void MoveTo(const Setup& setup, int x, int y);

}  // namespace kestrovan::bench
