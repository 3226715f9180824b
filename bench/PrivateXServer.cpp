// The bench's own X server, and the clicks on it with the moments the server took them.
#include "bench/PrivateXServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kestrovan::bench {

namespace {

// Runs a virtual X server for the bench, finds windows on it and clicks them, timing each click by
// the server's stamp. StartXServer comes first, because it fills in setup.display, which the
// clients' environment and the xdotool calls are built from. A ClickWatcher listens on its own
// connection in its own thread and appends to two lists under a mutex. Click waits for that list
// to grow, so the watcher must already be started on the same display.
constexpr int kFirstDisplay = 110;
constexpr int kLastDisplay = 119;

}  // namespace

bool ClickWatcher::Start(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    int event = 0;
    int error = 0;
    if (display_ == nullptr ||
        !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // A window of its own, only to be sent the message that ends the watching.
    own_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // The server must have taken the event selection before Start returns, or a click made right
    // afterwards could go unrecorded.
    XSync(display_, False);
    thread_ = std::thread([this] { Watch(); });
    return true;
}

void ClickWatcher::Stop() {
    // Nothing to end when Start failed or was not called, or after an earlier Stop.
    if (!thread_.joinable()) {
        return;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = own_;
    message.xclient.format = 32;
    // With an empty event mask the server delivers the message to the client that created the
    // window, here this same connection, which wakes the XNextEvent that Watch blocks in. Left
    // unflushed, it could sit in the output buffer while the join waits.
    XSendEvent(display_, own_, False, 0, &message);
    XFlush(display_);
    thread_.join();
    // Closed only after the join, since Watch reads from this connection until it returns.
    XCloseDisplay(display_);
}

double ClickWatcher::LastRelease(std::size_t count) {
    WaitFor(2, [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return releases_.size() >= count;
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because the wait may have run out. Counting starts at 1, so 3 gives
    // releases_[2]; NAN means that release had not come after 2 s.
    return releases_.size() >= count ? releases_[count - 1] : NAN;
}

std::size_t ClickWatcher::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return releases_.size();
}

double ClickWatcher::MedianArrivalMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A sorted copy leaves arrivals_ in the order of releases_. For an even number of values the
    // upper middle one is taken, the third of four.
    std::vector<double> values = arrivals_;
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

void ClickWatcher::Watch() {
    for (;;) {
        XEvent event;
        XNextEvent(display_, &event);
        const double arrived = Now();
        if (event.type == ClientMessage) {
            return;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
            !XGetEventData(display_, cookie)) {
            continue;
        }
        if (cookie->evtype == XI_RawButtonRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            // The stamp is the low 32 bits of the server's milliseconds: put back the high
            // bits from our own clock.
            const double wrap = 4294967.296;  // 2^32 ms in seconds
            double stamp = static_cast<double>(raw->time) / 1000.0;
            // Example: arrived is 5000000.010 and the raw time 705032704, so stamp starts as
            // 705032.704. The difference is just over 1 wrap and rounds to 1, giving 5000000.000,
            // 10 ms before arrival. Rounding to the nearest also copes with a stamp slightly ahead
            // of our clock.
            stamp += std::round((arrived - stamp) / wrap) * wrap;
            std::lock_guard<std::mutex> lock(mutex_);
            releases_.push_back(stamp);
            arrivals_.push_back((arrived - stamp) * 1000);
        }
        XFreeEventData(display_, cookie);
    }
}

std::vector<std::string> ClientEnvironment(const Setup& setup) {
    return {"PULSE_SERVER=" + setup.pulseServer, "DISPLAY=" + setup.display, "QT_QPA_PLATFORM=xcb",
            "HOME=" + setup.folder.string(), "XDG_RUNTIME_DIR=" + setup.folder.string()};
}

void StartXServer(Setup& setup) {
    for (int number = kFirstDisplay; number <= kLastDisplay; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (fs::exists(lock)) {
            continue;
        }
        setup.display = ":" + std::to_string(number);
        // Without -noreset the server would reset itself whenever its last client left, as each
        // short xdotool run may be.
        setup.xvfb = Start(
            {"Xvfb", setup.display, "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"},
            {}, (setup.folder / "xvfb.log").string());
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // The socket appearing shows that the server has come up; if it does not within 10 s, this
        // server is stopped and the next number tried.
        if (WaitFor(10, [&] { return fs::exists(socket); })) {
            Sleep(0.3);
            return;
        }
        Stop(setup.xvfb);
    }
    std::fprintf(stderr, "sound_bench: no free display from :%d to :%d\n", kFirstDisplay,
                 kLastDisplay);
    std::exit(1);
}

ScreenWindow FindWindow(const Setup& setup, const std::string& name) {
    ScreenWindow window;
    const std::string display = "DISPLAY=" + setup.display + " ";
    WaitFor(30, [&] {
        std::istringstream ids(
            Output(display + "xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
        // Only the first id is read when several windows match; no output leaves it empty and the
        // wait goes on.
        ids >> window.id;
        return !window.id.empty();
    });
    if (window.id.empty()) {
        return window;
    }
    const std::string info = Output(display + "xwininfo -id " + window.id);
    const auto field = [&](const std::string& label) {
        const std::size_t at = info.find(label);
        // atoi skips the blanks after the label and stops at the line's end; a missing label gives
        // 0.
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
    };
    window.x = field("Absolute upper-left X:");
    window.y = field("Absolute upper-left Y:");
    return window;
}

double Click(const Setup& setup, ClickWatcher& releases, double* took) {
    // Counted before the click, so that with 3 releases already seen it is the fourth that is
    // waited for.
    const std::size_t seen = releases.Count();
    const double before = Now();
    Run({"xdotool", "click", "1"}, {"DISPLAY=" + setup.display},
        (setup.folder / "xdotool.log").string());
    // Taken before waiting for the release, so the wait is not counted as xdotool's time.
    if (took != nullptr) {
        *took = Now() - before;
    }
    return releases.LastRelease(seen + 1);
}

void MoveTo(const Setup& setup, int x, int y) {
    Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)},
        {"DISPLAY=" + setup.display}, (setup.folder / "xdotool.log").string());
}

}  // namespace kestrovan::bench
