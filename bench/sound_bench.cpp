// What a user hears of the surf through a real sound server. Starts a sound server of its own
// (PulseAudio, or PipeWire with pipewire-pulse and WirePlumber on a private runtime folder and
// session bus; a null sink in both), a virtual X server and the program on it, clicks the sound
// button with real X input (xdotool) and records the null sink's monitor (parec). Prints:
//   - click to sound and click to silence, median and max over the switch-ons, for the program
//     and for the floor (bench/sound_floor: a bare client that starts writing at a click);
//   - the holes over three loops of the surf: the longest stretch below 10 % of the median
//     level in 50 ms windows, and every gap of silence with where it falls;
//   - the stream's properties as the server lists them (what a desktop's sound settings show);
//   - the load average beside each figure (the machine is shared), and one line starting with
//     "SUMMARY" with every figure of the run, for comparing runs.
// With --session it plays a practice session instead: under openbox, the sound on, the cycle
// running at its start-up preset (the fastest, 50 ms), the window full screen (F11), for the
// given number of seconds; it prints every stretch below 10 % with where it falls, and the
// program's processor share and memory near the start and near the end.
// Ends everything it started, the server included.
//
//   sound_bench [--busy] [--spin N] [--switches N] [--loops N] [--floor-plays N]
//               [--server pulseaudio|pipewire] [--priority realtime|normal|as-started]
//               [--session SECONDS]
// --busy keeps both cores compiling beside it (the dropout check); --spin N runs N endless
// CPU-bound loops at normal priority beside it (as a busy desktop would). --priority sets every
// thread of the server's processes once it runs: realtime is SCHED_RR 20 (a desktop's rtkit grants
// that to the server's I/O thread), normal is SCHED_OTHER at nice 0 (as CI runs it); as-started
// leaves what the server took itself (as root both servers take real-time priority). Run it from
// anywhere; it finds the program in ../app of its own folder and uses the Xvfb displays :110 to
// :119. --floor-plays N plays the surf N times through paplay, the sound server's own player, on
// the same server and load before the program, and prints each play's span from its first sound
// to its last beside the file's own: the loop holds only while the span stays short of the next
// tick, whoever plays it.
#include "bench/PrivateSoundServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrovan::bench;

constexpr int kFirstDisplay = 110;
constexpr int kLastDisplay = 119;
constexpr double kTickSeconds = 12.0;
constexpr int kTicksPerLoop = 3;

// When the X server saw each button release, whoever it went to: XInput2 raw events on the root
// window carry the server's time stamp, in milliseconds of the same monotonic clock as ours.
// Spawning xdotool takes anything from 5 to 150 ms on a busy machine, so the click's moment is
// taken from here, not from when xdotool was started.
class ClickWatcher {
  public:
    bool Start(const std::string& name) {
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
        XSync(display_, False);
        thread_ = std::thread([this] { Watch(); });
        return true;
    }

    void Stop() {
        if (!thread_.joinable()) {
            return;
        }
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = own_;
        message.xclient.format = 32;
        XSendEvent(display_, own_, False, 0, &message);
        XFlush(display_);
        thread_.join();
        XCloseDisplay(display_);
    }

    // The moment of the last release seen, waiting a little for it to arrive.
    double LastRelease(std::size_t count) {
        WaitFor(2, [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return releases_.size() >= count;
        });
        std::lock_guard<std::mutex> lock(mutex_);
        return releases_.size() >= count ? releases_[count - 1] : NAN;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return releases_.size();
    }
    // How long after the server's stamp the event reached this process: a check that the two
    // clocks agree.
    double MedianArrivalMs() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> values = arrivals_;
        std::sort(values.begin(), values.end());
        return values.empty() ? NAN : values[values.size() / 2];
    }

  private:
    void Watch() {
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
                stamp += std::round((arrived - stamp) / wrap) * wrap;
                std::lock_guard<std::mutex> lock(mutex_);
                releases_.push_back(stamp);
                arrivals_.push_back((arrived - stamp) * 1000);
            }
            XFreeEventData(display_, cookie);
        }
    }

    Display* display_ = nullptr;
    int opcode_ = 0;
    ::Window own_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> releases_;
    std::vector<double> arrivals_;
};

ClickWatcher releases;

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
        setup.xvfb = Start(
            {"Xvfb", setup.display, "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"},
            {}, (setup.folder / "xvfb.log").string());
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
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

struct ScreenWindow {
    std::string id;
    int x = 0;
    int y = 0;
};

ScreenWindow FindWindow(const Setup& setup, const std::string& name) {
    ScreenWindow window;
    const std::string display = "DISPLAY=" + setup.display + " ";
    WaitFor(30, [&] {
        std::istringstream ids(
            Output(display + "xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
        ids >> window.id;
        return !window.id.empty();
    });
    if (window.id.empty()) {
        return window;
    }
    const std::string info = Output(display + "xwininfo -id " + window.id);
    const auto field = [&](const std::string& label) {
        const std::size_t at = info.find(label);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
    };
    window.x = field("Absolute upper-left X:");
    window.y = field("Absolute upper-left Y:");
    return window;
}

// A real click where the pointer is; returns the moment the X server took the button's release.
double Click(const Setup& setup, double* took = nullptr) {
    const std::size_t seen = releases.Count();
    const double before = Now();
    Run({"xdotool", "click", "1"}, {"DISPLAY=" + setup.display},
        (setup.folder / "xdotool.log").string());
    if (took != nullptr) {
        *took = Now() - before;
    }
    return releases.LastRelease(seen + 1);
}

void MoveTo(const Setup& setup, int x, int y) {
    Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)},
        {"DISPLAY=" + setup.display}, (setup.folder / "xdotool.log").string());
}

double SilenceFrom(const std::vector<std::int16_t>& samples, std::size_t from) {
    const std::size_t quiet = kRate / 50;
    std::size_t run = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        run = std::abs(samples[i]) > kSilence ? 0 : run + 1;
        if (run == quiet) {
            return static_cast<double>(i + 1 - quiet);
        }
    }
    return NAN;
}

struct Switching {
    std::vector<double> on;   // ms from the click to the first sound
    std::vector<double> off;  // ms from the click to silence
    std::vector<double> xdotool;
};

// Switches the sound on and off at the button, with a pause to listen between.
Switching MeasureSwitching(const Setup& setup, Recorder& recorder, int times, double playing) {
    std::vector<std::pair<double, double>> clicks;
    Switching result;
    for (int i = 0; i < times; ++i) {
        double took = 0;
        const double on = Click(setup, &took);
        result.xdotool.push_back(took * 1000);
        Sleep(playing);
        const double off = Click(setup, &took);
        result.xdotool.push_back(took * 1000);
        Sleep(0.8);
        clicks.emplace_back(on, off);
    }
    recorder.WaitUntilRecorded(Now() - 0.1);
    const std::vector<std::int16_t> samples = recorder.Samples();
    for (const auto& [on, off] : clicks) {
        const double first = FirstSound(samples, recorder.SampleAt(on));
        const double silent = SilenceFrom(samples, recorder.SampleAt(off));
        if (std::isnan(first) || recorder.TimeOf(static_cast<std::size_t>(first)) > off) {
            std::printf("  a switch-on was not heard before its switch-off\n");
            continue;
        }
        result.on.push_back((recorder.TimeOf(static_cast<std::size_t>(first)) - on) * 1000);
        if (!std::isnan(silent)) {
            result.off.push_back((recorder.TimeOf(static_cast<std::size_t>(silent)) - off) * 1000);
        }
    }
    return result;
}

void PrintSwitching(const char* who, const Switching& s) {
    std::printf(
        "%s: click to sound median %.1f ms, max %.1f ms; click to silence median %.1f ms, "
        "max %.1f ms (%zu switch-ons; xdotool ran for a median %.1f ms); load %s\n",
        who, Median(s.on), Max(s.on), Median(s.off), Max(s.off), s.on.size(), Median(s.xdotool),
        LoadAverage().c_str());
    std::printf("  (X server stamp to this process: median %.1f ms)\n", releases.MedianArrivalMs());
    std::printf("  on:");
    for (double v : s.on) {
        std::printf(" %.0f", v);
    }
    std::printf("\n  off:");
    for (double v : s.off) {
        std::printf(" %.0f", v);
    }
    std::printf("\n");
}

std::string PrintStreamProperties(const Setup& setup) {
    const std::string list =
        Output("PULSE_SERVER=" + setup.pulseServer + " pactl list sink-inputs 2>&1");
    std::printf("stream properties:");
    std::string summary;
    bool any = false;
    for (const char* key :
         {"application.name", "application.icon_name", "media.name", "media.role"}) {
        const std::string label = std::string(key) + " = ";
        const std::size_t at = list.find(label);
        if (at == std::string::npos) {
            std::printf(" %s (none);", key);
            summary += std::string(" ") + key + "=-";
            continue;
        }
        any = true;
        const std::size_t end = list.find('\n', at);
        std::printf(" %s;", list.substr(at, end - at).c_str());
        std::string value = list.substr(at + label.size(), end - at - label.size());
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        std::replace(value.begin(), value.end(), ' ', '_');
        summary += std::string(" ") + key + "=" + value;
    }
    std::printf("%s\n", any ? "" : " no stream");
    return summary;
}

// The program's processor time (user and system, in seconds) and resident memory (in MB).
std::pair<double, double> ProcessUse(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after = line.rfind(')');
    std::istringstream fields(after == std::string::npos ? "" : line.substr(after + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::atof(field.c_str());
        }
    }
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    double rss = 0;
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("VmRSS:", 0) == 0) {
            rss = std::atof(entry.c_str() + 6) / 1024;
        }
    }
    return {ticks / static_cast<double>(sysconf(_SC_CLK_TCK)), rss};
}

// The processor share over a minute (100 % is one core) and the memory at its end.
void PrintProcessUse(pid_t process, const char* when) {
    const auto [before, ignored] = ProcessUse(process);
    Sleep(60);
    const auto [after, rss] = ProcessUse(process);
    std::printf(
        "program %s: processor %.1f %% of one core over a minute, memory %.1f MB; load %s\n", when,
        (after - before) / 60 * 100, rss, LoadAverage().c_str());
    std::fflush(stdout);
}

fs::path OwnFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The surf decoded into a WAV file for paplay, and the span of the file from its first sound to
// its last, in seconds; 0 when the surf cannot be read.
double WriteSurfWav(const fs::path& surf, const fs::path& wav) {
    const DecodedSound decoded = DecodeSound(surf);
    if (decoded.samples.empty()) {
        return 0;
    }
    const int channels = decoded.channels;
    const std::vector<std::int16_t>& pcm = decoded.samples;
    const auto put32 = [](std::ofstream& out, std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [](std::ofstream& out, std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream out(wav, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(decoded.rate));
    put32(out, static_cast<std::uint32_t>(decoded.rate * channels * 2));
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
    std::size_t first = pcm.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(pcm[i]) > kSilence) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < last ? static_cast<double>(last - first) / channels / decoded.rate : 0;
}

// The loops' floor: the surf played through the same server, under the same load, by paplay
// with the program's buffer (750 ms), one play after another. Each play's span from its first
// sound to its last, by the moments the recording arrived, against the file's own span: a
// server that falls behind stretches every client's sound alike.
void PlayFloorLoops(const Setup& setup, Recorder& recorder, int plays, std::string& summary) {
    const fs::path wav = setup.folder / "surf.wav";
    const fs::path surf = OwnFolder().parent_path() / "app" / "sound.mp3";
    const double fileSpan = WriteSurfWav(surf, wav);
    if (fileSpan <= 0) {
        std::printf("floor loops: %s cannot be read\n", surf.c_str());
        return;
    }
    std::vector<double> spans;
    for (int play = 0; play < plays; ++play) {
        const double started = Now();
        Run({"paplay", "--latency-msec=750", wav.string()}, ClientEnvironment(setup),
            (setup.folder / "paplay.log").string());
        const double ended = Now();
        recorder.WaitUntilRecorded(ended + 0.2);
        const std::vector<std::int16_t> samples = recorder.Samples();
        const double first = FirstSound(samples, recorder.SampleAt(started));
        const double last = std::isnan(first) ? NAN
                                              : LastSound(samples, static_cast<std::size_t>(first),
                                                          recorder.SampleAt(ended + 0.2));
        if (std::isnan(last)) {
            std::printf("floor play %d: no sound\n", play + 1);
            continue;
        }
        const double span = recorder.TimeOf(static_cast<std::size_t>(last)) -
                            recorder.TimeOf(static_cast<std::size_t>(first));
        spans.push_back(span);
        std::printf(
            "floor play %d (paplay): %.2f s from its first sound to its last, the file's "
            "own %.2f s, %.2f s late; load %s\n",
            play + 1, span, fileSpan, span - fileSpan, LoadAverage().c_str());
        std::fflush(stdout);
    }
    if (!spans.empty()) {
        char figures[128];
        std::snprintf(figures, sizeof figures, " floor_late_s=%.2f/%.2f", Median(spans) - fileSpan,
                      Max(spans) - fileSpan);
        summary += figures;
    }
}

// A practice session as a user has it: full screen, the cycle at its fastest, the surf on.
void PlaySession(Setup& setup, Recorder& recorder, pid_t program, const ScreenWindow& window,
                 double seconds, std::string& summary) {
    const int strip = window.y + 469 - 85;          // the strip's top, at the window's bottom
    MoveTo(setup, window.x + 44, strip + 30 + 12);  // the sound button
    const double on = Click(setup);
    MoveTo(setup, window.x + 544 + 37, strip + 12);  // "цикл вкл", at the start-up preset
    Click(setup);
    Run({"xdotool", "key", "F11"}, {"DISPLAY=" + setup.display},
        (setup.folder / "xdotool.log").string());
    std::printf("session: %.0f s, the sound on, the cycle at 50 ms, full screen (F11); load %s\n",
                seconds, LoadAverage().c_str());
    std::fflush(stdout);
    Sleep(5);
    PrintProcessUse(program, "at the start");
    Sleep(std::max(0.0, seconds - 5 - 60 - 60));
    PrintProcessUse(program, "at the end");
    recorder.WaitUntilRecorded(on + seconds);
    const std::vector<std::int16_t> samples = recorder.Samples();
    const double first = FirstSound(samples, recorder.SampleAt(on));
    if (std::isnan(first)) {
        std::printf("session: no sound\n");
        summary += " session=no-sound";
        return;
    }
    const Holes holes = PrintHoles(samples, static_cast<std::size_t>(first) + kRate / 10,
                                   recorder.SampleAt(on + seconds - 0.5), on, recorder, 0.3);
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  " session_s=%.0f longest_below10_ms=%.0f over800=%d gaps=%d longest_gap_ms=%.1f",
                  seconds, holes.longestMs, holes.over800, holes.gaps, holes.longestGapMs);
    summary += figures;
}

}  // namespace

int main(int argc, char** argv) {
    bool busy = false;
    int spin = 0;
    int switches = 8;
    int loops = 3;
    int floorPlays = 0;
    double session = 0;
    std::string priority = "as-started";
    Setup setup;
    const auto oneOf = [](const std::string& value, std::initializer_list<const char*> choices) {
        return std::any_of(choices.begin(), choices.end(),
                           [&](const char* choice) { return value == choice; });
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--busy") {
            busy = true;
        } else if (option == "--switches" && !value.empty()) {
            switches = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--loops" && !value.empty()) {
            loops = std::max(0, std::atoi(argv[++i]));
        } else if (option == "--floor-plays" && !value.empty()) {
            floorPlays = std::max(0, std::atoi(argv[++i]));
        } else if (option == "--session" && !value.empty()) {
            session = std::max(130.0, std::atof(argv[++i]));
        } else if (option == "--server" && oneOf(value, {"pulseaudio", "pipewire"})) {
            setup.server = argv[++i];
        } else if (option == "--spin" && !value.empty()) {
            spin = std::max(0, std::atoi(argv[++i]));
        } else if (option == "--priority" && oneOf(value, {"realtime", "normal", "as-started"})) {
            priority = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: sound_bench [--busy] [--spin N] [--switches N] [--loops N] "
                         "[--floor-plays N] "
                         "[--server pulseaudio|pipewire] "
                         "[--priority realtime|normal|as-started] [--session SECONDS]\n");
            return 2;
        }
    }
    const fs::path program = OwnFolder().parent_path() / "app" / "kestrovan";
    const fs::path floor = OwnFolder() / "sound_floor";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "sound_bench: %s is missing (build it first)\n", program.c_str());
        return 1;
    }
    char folderName[] = "/tmp/pa-sound-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setup.folder = folderName;
    signal(SIGPIPE, SIG_IGN);
    XInitThreads();
    const std::string startLoad = LoadAverage();
    StartSoundServer(setup);
    const std::string threads = SetServerPriority(setup, priority);
    std::printf("server %s (threads by class %s, priority %s); load %s\n", setup.server.c_str(),
                threads.c_str(), priority.c_str(), startLoad.c_str());
    std::string summary = "SUMMARY server=" + setup.server + " priority=" + priority +
                          " threads=" + threads + " busy=" + (busy ? "1" : "0") +
                          " spin=" + std::to_string(spin) + " load_start=" + startLoad.substr(0, 4);
    StartXServer(setup);
    pid_t openbox = 0;
    if (session > 0) {
        openbox = Start({"openbox"}, {"DISPLAY=" + setup.display, "HOME=" + setup.folder.string()},
                        (setup.folder / "openbox.log").string());
        Sleep(1.0);
    }
    if (!releases.Start(setup.display)) {
        std::fprintf(stderr, "sound_bench: the X server has no XInput2\n");
        return 1;
    }
    Recorder recorder;
    recorder.Start({"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "parec.log").string());
    if (busy) {
        StartBusy(setup);
        std::printf("both cores kept busy compiling\n");
    }
    if (spin > 0) {
        StartSpinning(setup, spin);
        std::printf("%d CPU-bound loops at normal priority beside it\n", spin);
    }
    std::fflush(stdout);

    char figures[256];
    if (session == 0 && fs::exists(floor)) {
        pid_t client = Start({floor.string()}, ClientEnvironment(setup),
                             (setup.folder / "floor.log").string());
        const ScreenWindow window = FindWindow(setup, "^sound floor$");
        if (!window.id.empty()) {
            MoveTo(setup, window.x + 100, window.y + 50);
            Sleep(1.0);
            const Switching floorSwitching = MeasureSwitching(setup, recorder, switches, 0.6);
            PrintSwitching("floor (bare client, 10 ms buffer)", floorSwitching);
            std::snprintf(figures, sizeof figures, " floor_on=%.1f/%.1f floor_off=%.1f/%.1f",
                          Median(floorSwitching.on), Max(floorSwitching.on),
                          Median(floorSwitching.off), Max(floorSwitching.off));
            summary += figures;
        } else {
            std::printf("floor: its window did not appear\n");
        }
        Stop(client);
    } else if (session == 0) {
        std::printf("floor: %s is missing\n", floor.c_str());
    }
    if (floorPlays > 0) {
        PlayFloorLoops(setup, recorder, floorPlays, summary);
    }
    std::fflush(stdout);

    pid_t kestrovan =
        Start({program.string()}, ClientEnvironment(setup), (setup.folder / "program.log").string(),
              program.parent_path().string());
    const ScreenWindow window = FindWindow(setup, "Kestrovan 1.23");
    if (window.id.empty()) {
        std::printf("program: its window did not appear\n");
    } else if (session > 0) {
        PlaySession(setup, recorder, kestrovan, window, session, summary);
    } else {
        // The sound button, in the middle of it, on the strip at the window's bottom.
        MoveTo(setup, window.x + 44, window.y + 469 - 85 + 30 + 12);
        Sleep(1.0);
        const Switching switching = MeasureSwitching(setup, recorder, switches, 1.2);
        PrintSwitching("program", switching);
        std::snprintf(figures, sizeof figures, " on=%.1f/%.1f off=%.1f/%.1f", Median(switching.on),
                      Max(switching.on), Median(switching.off), Max(switching.off));
        summary += figures;
        std::fflush(stdout);
        if (loops > 0) {
            const double on = Click(setup);
            Sleep(3);
            summary += PrintStreamProperties(setup);
            std::fflush(stdout);
            const double length = loops * kTicksPerLoop * kTickSeconds + 1.0;
            Sleep(length - 3);
            Click(setup);
            recorder.WaitUntilRecorded(on + length);
            const std::vector<std::int16_t> samples = recorder.Samples();
            const double first = FirstSound(samples, recorder.SampleAt(on));
            if (std::isnan(first)) {
                std::printf("loops: no sound\n");
                summary += " loops=no-sound";
            } else {
                const Holes holes =
                    PrintHoles(samples, static_cast<std::size_t>(first) + kRate / 10,
                               recorder.SampleAt(on + length - 0.5), on, recorder, 0.3);
                std::snprintf(figures, sizeof figures,
                              " loops=%d longest_below10_ms=%.0f over800=%d gaps=%d "
                              "longest_gap_ms=%.1f",
                              loops, holes.longestMs, holes.over800, holes.gaps,
                              holes.longestGapMs);
                summary += figures;
            }
        }
    }
    Stop(kestrovan);
    for (pid_t& child : setup.busy) {
        Stop(child);
    }
    recorder.Stop();
    releases.Stop();
    Stop(openbox);
    Stop(setup.xvfb);
    StopSoundServer(setup);
    std::printf("%s load_end=%s\n", summary.c_str(), LoadAverage().substr(0, 4).c_str());
    std::error_code ignored;
    fs::remove_all(setup.folder, ignored);
    return 0;
}
