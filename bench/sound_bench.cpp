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
#include "bench/ProcFigures.h"
#include "ui/sound/Mp3Decoder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrovan::bench::LoadAverage;

constexpr int kRate = 44100;
// A sample louder than this is sound; the null sink gives exact zeros when nothing plays.
constexpr int kSilence = 64;
constexpr int kFirstDisplay = 110;
constexpr int kLastDisplay = 119;
constexpr double kTickSeconds = 12.0;
constexpr int kTicksPerLoop = 3;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A child process with its own environment additions; output goes to a log file.
pid_t Start(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& log, const std::string& folder = "", int outputFd = -1) {
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        const bool overridden =
            std::any_of(environment.begin(), environment.end(),
                        [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        if (!overridden) {
            variables.push_back(entry);
        }
    }
    std::vector<char*> argv;
    for (const std::string& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(outputFd >= 0 ? outputFd : logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

int Run(const std::vector<std::string>& command, const std::vector<std::string>& environment,
        const std::string& log) {
    const pid_t child = Start(command, environment, log);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a command.
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    pclose(pipe);
    return text;
}

void Stop(pid_t& child) {
    if (child > 0) {
        kill(-child, SIGTERM);
        kill(child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) {
            Sleep(0.02);
        }
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        child = 0;
    }
}

bool WaitFor(double seconds, const std::function<bool()>& ready) {
    for (const double end = Now() + seconds; Now() < end; Sleep(0.05)) {
        if (ready()) {
            return true;
        }
    }
    return ready();
}

// The null sink's monitor, recorded by parec: every sample with the moment it was captured.
class Recorder {
  public:
    void Start(const std::vector<std::string>& environment, const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        parec_ = ::Start({"parec", "-d", "rec.monitor", "--raw", "--format=s16le", "--rate=44100",
                          "--channels=1", "--latency-msec=2"},
                         environment, log, "", fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }

    void Stop() {
        ::Stop(parec_);
        if (reader_.joinable()) {
            reader_.join();
        }
        close(fd_);
    }

    // When a sample reached this process: the moment of the read that brought it. The server
    // hands the monitor what it has just mixed for the sink (sometimes a little ahead of the
    // sink's clock, and mixed again after a rewind), so sample counts are no clock: arrival is.
    // parec reads every 2 ms, which bounds the error.
    double TimeOf(std::size_t sample) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto read = std::upper_bound(
            reads_.begin(), reads_.end(), sample,
            [](std::size_t s, const std::pair<std::size_t, double>& r) { return s < r.first; });
        return read == reads_.end() ? NAN : read->second;
    }
    // The first sample that arrived at or after the moment.
    std::size_t SampleAt(double time) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto read = std::lower_bound(
            reads_.begin(), reads_.end(), time,
            [](const std::pair<std::size_t, double>& r, double t) { return r.second < t; });
        if (read == reads_.begin()) {
            return 0;
        }
        return std::prev(read)->first;
    }

    std::vector<std::int16_t> Samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }

    // Waits until the recording reaches the given moment.
    bool WaitUntilRecorded(double time) {
        return WaitFor(10, [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return !reads_.empty() && reads_.back().second > time;
        });
    }

  private:
    void Read() {
        std::vector<char> buffer(4096);
        std::size_t pending = 0;  // a byte of a sample split across two reads
        char odd = 0;
        for (;;) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            const double arrived = Now();
            if (got <= 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            std::size_t at = 0;
            if (pending != 0) {
                const char bytes[2] = {odd, buffer[0]};
                std::int16_t sample;
                std::memcpy(&sample, bytes, 2);
                samples_.push_back(sample);
                at = 1;
                pending = 0;
            }
            for (; at + 1 < static_cast<std::size_t>(got); at += 2) {
                std::int16_t sample;
                std::memcpy(&sample, buffer.data() + at, 2);
                samples_.push_back(sample);
            }
            if (at < static_cast<std::size_t>(got)) {
                odd = buffer[at];
                pending = 1;
            }
            reads_.emplace_back(samples_.size(), arrived);
        }
    }

    pid_t parec_ = 0;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<std::size_t, double>> reads_;  // samples so far, and when
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Max(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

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

struct Setup {
    fs::path folder;                    // the server's socket and state, the logs
    std::string server = "pulseaudio";  // or "pipewire"
    std::string pulseServer;            // PULSE_SERVER for clients
    std::string display;                // DISPLAY
    std::vector<pid_t> sound;           // the server's processes, the first is the server
    pid_t bus = 0;                      // PipeWire's session bus, started by dbus-launch
    pid_t xvfb = 0;
    std::vector<pid_t> busy;
};

std::vector<std::string> ClientEnvironment(const Setup& setup) {
    return {"PULSE_SERVER=" + setup.pulseServer, "DISPLAY=" + setup.display, "QT_QPA_PLATFORM=xcb",
            "HOME=" + setup.folder.string(), "XDG_RUNTIME_DIR=" + setup.folder.string()};
}

bool ServerAnswers(const Setup& setup) {
    return Run({"pactl", "info"}, {"PULSE_SERVER=" + setup.pulseServer},
               (setup.folder / "pactl.log").string()) == 0;
}

// PipeWire as a desktop session runs it: the server, its session manager and its PulseAudio
// server, on a session bus of their own; the null sink is made through pipewire-pulse.
void StartPipeWire(Setup& setup) {
    const std::string home = setup.folder.string();
    std::string bus;
    std::istringstream launched(Output("HOME=" + home + " dbus-launch 2>/dev/null"));
    for (std::string line; std::getline(launched, line);) {
        if (line.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) {
            bus = line;
        } else if (line.rfind("DBUS_SESSION_BUS_PID=", 0) == 0) {
            setup.bus = std::atoi(line.c_str() + std::strlen("DBUS_SESSION_BUS_PID="));
        }
    }
    const std::vector<std::string> environment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home,
                                                  "XDG_CONFIG_HOME=" + home + "/config",
                                                  "XDG_STATE_HOME=" + home + "/state", bus};
    // No Bluetooth: WirePlumber's Bluetooth monitor asks logind about the seat and ends where
    // no logind runs (a container, a chroot).
    const fs::path bluetooth = setup.folder / "config" / "wireplumber" / "bluetooth.lua.d";
    fs::create_directories(bluetooth);
    std::ofstream(bluetooth / "51-no-bluetooth.lua") << "bluez_monitor.enabled = false\n";
    const std::string log = (setup.folder / "pipewire.log").string();
    setup.sound.push_back(Start({"pipewire"}, environment, log));
    WaitFor(10, [&] { return fs::exists(setup.folder / "pipewire-0"); });
    setup.sound.push_back(Start({"wireplumber"}, environment, log));
    setup.sound.push_back(Start({"pipewire-pulse"}, environment, log));
    setup.pulseServer = "unix:" + (setup.folder / "pulse" / "native").string();
    if (WaitFor(20, [&] { return ServerAnswers(setup); })) {
        const std::string pactl = "PULSE_SERVER=" + setup.pulseServer + " pactl ";
        Output(pactl + "load-module module-null-sink sink_name=rec >/dev/null 2>&1");
        Output(pactl + "set-default-sink rec >/dev/null 2>&1");
    }
}

// Every thread of the server's processes at the given scheduling; what they run at, counted by
// class (TS normal, RR and FF real-time).
std::string SetServerPriority(const Setup& setup, const std::string& priority) {
    for (pid_t process : setup.sound) {
        const std::string pid = std::to_string(process);
        if (priority == "realtime") {
            Run({"chrt", "-a", "-r", "-p", "20", pid}, {}, (setup.folder / "chrt.log").string());
        } else if (priority == "normal") {
            Run({"chrt", "-a", "-o", "-p", "0", pid}, {}, (setup.folder / "chrt.log").string());
            Run({"renice", "-n", "0", "-p", pid}, {}, (setup.folder / "chrt.log").string());
            for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task")) {
                Run({"renice", "-n", "0", "-p", task.path().filename().string()}, {},
                    (setup.folder / "chrt.log").string());
            }
        }
    }
    std::map<std::string, int> classes;
    for (pid_t process : setup.sound) {
        std::istringstream listed(Output("ps -L -o cls= -p " + std::to_string(process)));
        for (std::string kind; listed >> kind;) {
            ++classes[kind];
        }
    }
    std::string counted;
    for (const auto& [kind, count] : classes) {
        counted += (counted.empty() ? "" : ",") + kind + ":" + std::to_string(count);
    }
    return counted;
}

void StartSoundServer(Setup& setup) {
    if (setup.server == "pipewire") {
        StartPipeWire(setup);
        if (!ServerAnswers(setup)) {
            std::fprintf(stderr, "sound_bench: PipeWire did not start (see %s)\n",
                         (setup.folder / "pipewire.log").c_str());
            std::exit(1);
        }
        return;
    }
    const fs::path socket = setup.folder / "sock";
    setup.pulseServer = "unix:" + socket.string();
    const std::string home = setup.folder.string();
    setup.sound.push_back(
        Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--load=module-null-sink sink_name=rec",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
              {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "PULSE_RUNTIME_PATH=" + home + "/run",
               "PULSE_STATE_PATH=" + home + "/state"},
              (setup.folder / "pulseaudio.log").string()));
    const bool up = WaitFor(20, [&] { return ServerAnswers(setup); });
    if (!up) {
        std::fprintf(stderr, "sound_bench: the PulseAudio server did not start (see %s)\n",
                     (setup.folder / "pulseaudio.log").c_str());
        std::exit(1);
    }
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

// Both cores busy compiling, as a parallel build beside the program would keep them.
void StartBusy(Setup& setup) {
    const fs::path source = setup.folder / "busy.cpp";
    std::ofstream(source) << "#include <regex>\n#include <map>\n#include <string>\n"
                             "int main() { std::map<std::string, std::regex> m; "
                             "m.emplace(\"a\", std::regex(\"a+b*\")); "
                             "return std::regex_match(\"aab\", m.at(\"a\")); }\n";
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    for (long i = 0; i < cores; ++i) {
        setup.busy.push_back(
            Start({"bash", "-c", "while :; do g++ -O2 -o /dev/null \"$0\"; done", source.string()},
                  {}, (setup.folder / "busy.log").string()));
    }
}

// Loops that only burn the processor, at normal priority.
void StartSpinning(Setup& setup, int count) {
    for (int i = 0; i < count; ++i) {
        setup.busy.push_back(Start({"nice", "-n", "0", "bash", "-c", "while :; do :; done"}, {},
                                   (setup.folder / "busy.log").string()));
    }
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

// The first sound at or after `from` and the first moment after which 20 ms stay silent.
double FirstSound(const std::vector<std::int16_t>& samples, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > kSilence) {
            return static_cast<double>(i);
        }
    }
    return NAN;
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

struct Holes {
    double longestMs = NAN;  // the longest stretch below 10 % of the median level
    int gaps = 0;            // silent runs over 2 ms
    double longestGapMs = 0;
    int over800 = 0;  // stretches below 10 % longer than 800 ms
};

// The holes of a long stretch of playing: the longest run of consecutive 50 ms windows below
// 10 % of the median window level (and, with `listFrom` set, every run at least that long with
// where it falls), and every run of silent samples longer than 2 ms.
Holes PrintHoles(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
                 double startedAt, Recorder& recorder, double listFrom = 0) {
    Holes holes;
    const std::size_t window = kRate / 20;
    std::vector<double> levels;
    for (std::size_t at = from; at + window <= to; at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        levels.push_back(std::sqrt(sum / window));
    }
    const double median = Median(levels);
    std::size_t run = 0;
    std::size_t longest = 0;
    std::string listed;
    for (std::size_t i = 0; i <= levels.size(); ++i) {
        if (i < levels.size() && levels[i] < 0.1 * median) {
            ++run;
            continue;
        }
        longest = std::max(longest, run);
        holes.over800 += run * 50 > 800 ? 1 : 0;
        if (listFrom > 0 && static_cast<double>(run) * 50 >= listFrom * 1000) {
            const std::size_t start = from + (i - run) * window;
            char entry[64];
            std::snprintf(entry, sizeof entry, " %.1f s: %zu ms;",
                          recorder.TimeOf(start) - startedAt, run * 50);
            listed += entry;
        }
        run = 0;
    }
    holes.longestMs = static_cast<double>(longest) * 50;
    std::printf(
        "loops: %.1f s played, median level %.0f, longest stretch below 10 %% of it: "
        "%zu ms (50 ms windows); load %s\n",
        static_cast<double>(to - from) / kRate, median, longest * 50, LoadAverage().c_str());
    if (listFrom > 0) {
        std::printf(
            "  stretches below 10 %% of at least %.0f ms (seconds after the click: "
            "length):%s\n",
            listFrom * 1000, listed.empty() ? " none" : listed.c_str());
    }
    std::printf("  silent gaps over 2 ms (seconds after the click: length):");
    std::size_t gapStart = 0;
    std::size_t gapLength = 0;
    int gaps = 0;
    double longestGap = 0;
    for (std::size_t i = from; i <= to; ++i) {
        if (i < to && std::abs(samples[i]) <= kSilence) {
            if (gapLength++ == 0) {
                gapStart = i;
            }
            continue;
        }
        if (gapLength > kRate / 500) {
            const double ms = 1000.0 * static_cast<double>(gapLength) / kRate;
            std::printf(" %.3f: %.1f ms;", recorder.TimeOf(gapStart) - startedAt, ms);
            longestGap = std::max(longestGap, ms);
            ++gaps;
        }
        gapLength = 0;
    }
    std::printf(" %d gaps, longest %.1f ms\n", gaps, longestGap);
    holes.gaps = gaps;
    holes.longestGapMs = longestGap;
    return holes;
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
    kestrovan::Mp3Decoder::Opened opened =
        kestrovan::Mp3Decoder::Open(QString::fromStdString(surf.string()));
    if (opened.decoder == nullptr) {
        std::fprintf(stderr, "sound_bench: %s\n", opened.error.toUtf8().constData());
        return 0;
    }
    kestrovan::Mp3Decoder& decoder = *opened.decoder;
    const int channels = decoder.Channels();
    std::vector<std::int16_t> pcm;
    std::vector<std::int16_t> chunk(4096 * static_cast<std::size_t>(channels));
    for (std::size_t got; (got = decoder.Read(chunk.data(), 4096)) > 0;) {
        pcm.insert(pcm.end(), chunk.begin(),
                   chunk.begin() + static_cast<std::ptrdiff_t>(got) * channels);
    }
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
    put32(out, static_cast<std::uint32_t>(decoder.Rate()));
    put32(out, static_cast<std::uint32_t>(decoder.Rate() * channels * 2));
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
    return first < last ? static_cast<double>(last - first) / channels / decoder.Rate() : 0;
}

// The last sound in [from, to) of the recording, or NAN.
double LastSound(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    for (std::size_t i = std::min(to, samples.size()); i > from; --i) {
        if (std::abs(samples[i - 1]) > kSilence) {
            return static_cast<double>(i - 1);
        }
    }
    return NAN;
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
    for (auto process = setup.sound.rbegin(); process != setup.sound.rend(); ++process) {
        Stop(*process);
    }
    if (setup.bus > 0) {
        kill(setup.bus, SIGTERM);
    }
    std::printf("%s load_end=%s\n", summary.c_str(), LoadAverage().substr(0, 4).c_str());
    std::error_code ignored;
    fs::remove_all(setup.folder, ignored);
    return 0;
}
