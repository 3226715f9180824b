#pragma once
// A sound server of a bench's own and what it played: PulseAudio, or PipeWire with
// pipewire-pulse and WirePlumber on a private runtime folder and session bus, each with a null
// sink named "rec" whose monitor parec records with the moment every sample arrived. Also the
// load a bench starts beside it and where a recording's sound begins and ends (its holes:
// bench/RecordedHoles.h). Shared by the sound benches; everything here ends what it started.
#include "bench/ChildProcesses.h"
#include "bench/ProcFigures.h"
#include "ui/sound/Mp3Decoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace kestrovan::bench {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
// A sample louder than this is sound; the null sink gives exact zeros when nothing plays.
constexpr int kSilence = 64;

// A null sink's monitor, recorded by parec: every sample with the moment it was captured. Started
// again after a stop (the server restarted), it goes on adding to the same recording.
class Recorder {
  public:
    void Start(const std::vector<std::string>& environment, const std::string& log,
               const std::string& monitor = "rec.monitor") {
        int fds[2];
        if (pipe(fds) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        parec_ = bench::Start({"parec", "-d", monitor, "--raw", "--format=s16le", "--rate=44100",
                               "--channels=1", "--latency-msec=2"},
                              environment, log, "", fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }

    void Stop() {
        bench::Stop(parec_);
        if (reader_.joinable()) {
            reader_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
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

    // The sample heard at the moment by the recording's own steady clock. The monitor may hand
    // over what was mixed in bursts (PipeWire: a quantum, about 21 ms, at a time), and a read
    // that arrives with a burst is late by up to its length. Of the reads within `span` seconds
    // of the moment, the least late shows where the recording's clock stands: from it the count
    // moves on at the recording's rate.
    std::size_t SteadySampleAt(double time, double span = 1.0) {
        std::lock_guard<std::mutex> lock(mutex_);
        double ahead = -INFINITY;  // samples counted beyond rate × arrival, at the least late read
        for (const auto& [count, arrived] : reads_) {
            if (std::abs(arrived - time) <= span) {
                ahead = std::max(ahead, static_cast<double>(count) - kRate * arrived);
            }
        }
        if (!std::isfinite(ahead)) {
            return 0;
        }
        const double sample =
            std::clamp(kRate * time + ahead, 0.0, static_cast<double>(samples_.size()));
        return static_cast<std::size_t>(sample);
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

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double Max(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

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

inline bool ServerAnswers(const Setup& setup) {
    return Run({"pactl", "info"}, {"PULSE_SERVER=" + setup.pulseServer},
               (setup.folder / "pactl.log").string()) == 0;
}

// PipeWire as a desktop session runs it: the server, its session manager and its PulseAudio
// server, on a session bus of their own; the null sink is made through pipewire-pulse.
inline void StartPipeWire(Setup& setup) {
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
inline std::string SetServerPriority(const Setup& setup, const std::string& priority) {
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

inline void StartSoundServer(Setup& setup) {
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

// Both cores busy compiling, as a parallel build beside the program would keep them.
inline void StartBusy(Setup& setup) {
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
inline void StartSpinning(Setup& setup, int count) {
    for (int i = 0; i < count; ++i) {
        setup.busy.push_back(Start({"nice", "-n", "0", "bash", "-c", "while :; do :; done"}, {},
                                   (setup.folder / "busy.log").string()));
    }
}

// The first sound at or after `from` and the first moment after which 20 ms stay silent.
inline double FirstSound(const std::vector<std::int16_t>& samples, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > kSilence) {
            return static_cast<double>(i);
        }
    }
    return NAN;
}

// The last sound in [from, to) of the recording, or NAN.
inline double LastSound(const std::vector<std::int16_t>& samples, std::size_t from,
                        std::size_t to) {
    for (std::size_t i = std::min(to, samples.size()); i > from; --i) {
        if (std::abs(samples[i - 1]) > kSilence) {
            return static_cast<double>(i - 1);
        }
    }
    return NAN;
}

// Another null sink on the server. The program's sink stays the default: a server may make the
// newest sink its default.
inline void AddNullSink(const Setup& setup, const std::string& name) {
    const std::string pactl = "PULSE_SERVER=" + setup.pulseServer + " pactl ";
    Output(pactl + "load-module module-null-sink sink_name=" + name + " >/dev/null 2>&1");
    Output(pactl + "set-default-sink rec >/dev/null 2>&1");
}

// Ends the server's processes, last started first, and PipeWire's session bus.
inline void StopSoundServer(Setup& setup) {
    for (auto process = setup.sound.rbegin(); process != setup.sound.rend(); ++process) {
        Stop(*process);
    }
    setup.sound.clear();
    if (setup.bus > 0) {
        kill(setup.bus, SIGTERM);
        setup.bus = 0;
    }
}

// A sound file decoded whole by the program's decoder: interleaved frames, its rate and channels;
// no frames when it cannot be read (the reason on standard error).
struct DecodedSound {
    std::vector<std::int16_t> samples;
    int rate = 0;
    int channels = 0;
};

inline DecodedSound DecodeSound(const fs::path& file) {
    DecodedSound sound;
    kestrovan::Mp3Decoder::Opened opened =
        kestrovan::Mp3Decoder::Open(QString::fromStdString(file.string()));
    if (opened.decoder == nullptr) {
        std::fprintf(stderr, "%s\n", opened.error.toUtf8().constData());
        return sound;
    }
    kestrovan::Mp3Decoder& decoder = *opened.decoder;
    sound.rate = decoder.Rate();
    sound.channels = decoder.Channels();
    std::vector<std::int16_t> chunk(4096 * static_cast<std::size_t>(sound.channels));
    for (std::size_t got; (got = decoder.Read(chunk.data(), 4096)) > 0;) {
        sound.samples.insert(sound.samples.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(got) * sound.channels);
    }
    return sound;
}

}  // namespace kestrovan::bench
