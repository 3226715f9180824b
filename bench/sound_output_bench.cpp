// The sound output against what a sound server played, on PulseAudio and then on PipeWire in one
// run, each a server of the bench's own with null sinks whose monitors parec records. The output
// is driven as the main window drives it (TMediaPlayer: open, play, stop, previous, and a play at
// every 12 s tick). Prints, with the load average beside each figure:
//   - waits: how long each call of the window takes, with the surf and with an hour-long sound
//     made of the surf's frames (bench/HourLongSound.h). The open is measured as the window
//     does it: BeginOpen, then the window's own work, then FinishOpen, each half timed and their
//     sum; the work between them is a fixed CPU-bound loop (bench/WindowWork.h). The open reads
//     only the file's first frames; the length is found afterwards, once the window lets the
//     sound settle, on a thread of its own, so the hour-long sound holds up no call. Also the
//     time until the first switch-on after the open is carried out;
//   - idle wake-ups: the context switches of the output's threads over 10 s while the sound is
//     held silent, once right after the open and once after a switch-off;
//   - position against what was heard: through the first three passes, the output's position is
//     sampled every quarter second and set against where in the surf the recording stands at
//     that moment (found by correlating 46 ms of the recording with the decoded surf around the
//     position); median and max of the difference;
//   - the loop: --passes passes (ten by default) restarted by the ticks, the longest stretch
//     below 10 % of the median level in 50 ms windows and how many pass 500 ms, beside the same
//     for the floor: pacat playing the decoded surf to a second null sink at the same ticks;
//   - one line starting with "SUMMARY" per server, with every figure, for comparing runs.
// With --restart the server is killed one second into the second pass and started again at
// once on the same socket; the positions over the rest of that pass, once the sound came back,
// are set against the recording and the wall clock on their own.
//
//   sound_output_bench [--spin N] [--passes N] [--server pulseaudio|pipewire] [--restart]
// --spin N runs N endless CPU-bound loops at normal priority beside it; --server runs one server
// only. Ends everything it started.
#include "bench/HourLongSound.h"
#include "bench/PrivateSoundServer.h"
#include "bench/WindowWork.h"
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

#include <QString>

#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kestrovan::bench;
using kestrovan::TMediaPlayer;

constexpr double kTickSeconds = 12.0;
constexpr double kStampEvery = 0.25;
constexpr int kPositionPasses = 3;
// The stretch of the recording set against the surf: 2048 samples, 46 ms.
constexpr std::size_t kMatchWindow = 2048;

double Ms(double seconds) {
    return seconds * 1000;
}

std::string Figures(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f", Median(values), Max(values));
    return text;
}

// ---- waits on the window's thread -------------------------------------------------------------

struct Waits {
    std::vector<double> begin, finish, open, settle, play, stop, previous,
        close;                                // open: begin + finish
    std::vector<double> firstPlayCarriedOut;  // from the first play after the open
    std::string sink;
};

// Opens the file as the main window does, timing both halves; false when it is no sound.
bool OpenAsTheWindowDoes(TMediaPlayer& player, const fs::path& file, Waits& waits) {
    double before = Now();
    player.BeginOpen(QString::fromStdString(file.string()),
                     kestrovan::SoundOutput::Settling::WhenAsked);
    const double begin = Ms(Now() - before);
    WorkForCpu(kWindowWorkCpu);
    before = Now();
    try {
        player.FinishOpen();
    } catch (const kestrovan::EError& error) {
        std::printf("  %s cannot be opened: %s\n", file.c_str(),
                    error.Message().toUtf8().constData());
        return false;
    }
    waits.begin.push_back(begin);
    waits.finish.push_back(Ms(Now() - before));
    waits.open.push_back(waits.begin.back() + waits.finish.back());
    // Once the window has painted it lets the sound settle: find its length, meet the server.
    before = Now();
    player.Settle();
    waits.settle.push_back(Ms(Now() - before));
    return true;
}

const char* SinkName(kestrovan::SoundOutput::Sink sink) {
    static const char* const kNames[] = {"none", "server", "device", "silent"};
    return kNames[static_cast<int>(sink)];
}

// Opens the file `opens` times as the window does and closes it again; then opens it, switches
// the sound on and off three times as the sound button does, and closes it, `rounds` times;
// every call timed, and how long the first switch-on takes to be carried out (the stream
// uncorked, or the device or stand-in playing), which the length being found must not hold up.
Waits MeasureWaits(const fs::path& file, int opens, int rounds) {
    Waits waits;
    for (int open = 0; open < opens; ++open) {
        TMediaPlayer player;
        if (!OpenAsTheWindowDoes(player, file, waits)) {
            return waits;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        TMediaPlayer player;
        if (!OpenAsTheWindowDoes(player, file, waits)) {
            return waits;
        }
        double before = 0;
        for (int time = 0; time < 3; ++time) {
            before = Now();
            player.Play();
            waits.play.push_back(Ms(Now() - before));
            if (time == 0) {
                player.WaitUntilCarriedOut(std::chrono::seconds(20));
                waits.firstPlayCarriedOut.push_back(Ms(Now() - before));
            }
            Sleep(0.4);
            waits.sink = SinkName(player.Sink());
            before = Now();
            player.Stop();
            waits.stop.push_back(Ms(Now() - before));
            before = Now();
            player.Previous();
            waits.previous.push_back(Ms(Now() - before));
            Sleep(0.2);
        }
        before = Now();
        player.Close();
        waits.close.push_back(Ms(Now() - before));
    }
    return waits;
}

std::string PrintWaits(const char* what, const Waits& waits) {
    std::printf(
        "waits, %s (to the %s): open as the window does it (%.1f ms of CPU-bound work between "
        "the halves) %s ms in %zu opens: begin %s ms, finish %s ms; settle %s ms; play %s ms, "
        "stop %s ms, previous %s ms, close %s ms (median/max); the first switch-on carried out "
        "in %s ms; load %s\n",
        what, waits.sink.c_str(), Ms(kWindowWorkCpu), Figures(waits.open).c_str(),
        waits.open.size(), Figures(waits.begin).c_str(), Figures(waits.finish).c_str(),
        Figures(waits.settle).c_str(), Figures(waits.play).c_str(), Figures(waits.stop).c_str(),
        Figures(waits.previous).c_str(), Figures(waits.close).c_str(),
        Figures(waits.firstPlayCarriedOut).c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    const std::string tag = std::string(" ") + what + "_";
    return tag + "open_ms=" + Figures(waits.open) + tag + "open_begin_ms=" + Figures(waits.begin) +
           tag + "open_finish_ms=" + Figures(waits.finish) + tag +
           "play_ms=" + Figures(waits.play) + tag + "stop_ms=" + Figures(waits.stop) + tag +
           "previous_ms=" + Figures(waits.previous) + tag + "close_ms=" + Figures(waits.close) +
           tag + "settle_ms=" + Figures(waits.settle) + tag +
           "first_play_carried_out_ms=" + Figures(waits.firstPlayCarriedOut);
}

// ---- idle wake-ups ----------------------------------------------------------------------------

// Every thread of this process: its name and its context switches so far, voluntary and not.
std::map<std::string, std::pair<std::string, long>> ThreadSwitches() {
    std::map<std::string, std::pair<std::string, long>> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string name;
        long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                name = line.substr(line.find_first_not_of(" \t", 5));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                       line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
        threads[task.path().filename().string()] = {name, switches};
    }
    return threads;
}

// The wake-ups over `seconds` of the threads that are not in `others` (the bench's own).
long CountWakeUps(const std::map<std::string, std::pair<std::string, long>>& others, double seconds,
                  std::string& listed) {
    const auto before = ThreadSwitches();
    Sleep(seconds);
    const auto after = ThreadSwitches();
    long total = 0;
    for (const auto& [id, thread] : after) {
        if (others.count(id) != 0) {
            continue;
        }
        const auto earlier = before.find(id);
        const long woke = thread.second - (earlier == before.end() ? 0 : earlier->second.second);
        total += woke;
        listed += " " + thread.first + "(" + id + "):" + std::to_string(woke);
    }
    return total;
}

std::string MeasureIdleWakeUps(const fs::path& surf) {
    const auto bench = ThreadSwitches();
    TMediaPlayer player;
    try {
        player.Open(QString::fromStdString(surf.string()));
    } catch (const kestrovan::EError& error) {
        std::printf("idle: the surf cannot be opened: %s\n", error.Message().toUtf8().constData());
        return " idle=failed";
    }
    player.WaitUntilCarriedOut(std::chrono::milliseconds(2000));
    Sleep(1);
    std::string opened;
    const long afterOpen = CountWakeUps(bench, 10, opened);
    player.Play();
    Sleep(1);
    player.Stop();
    player.Previous();
    player.WaitUntilCarriedOut(std::chrono::milliseconds(2000));
    Sleep(1);
    std::string off;
    const long afterOff = CountWakeUps(bench, 10, off);
    std::printf(
        "idle wake-ups over 10 s held silent: %ld after the open (%s), %ld after a switch-off "
        "(%s); load %s\n",
        afterOpen, opened.empty() ? "no threads" : opened.c_str() + 1, afterOff,
        off.empty() ? "no threads" : off.c_str() + 1, LoadAverage().c_str());
    std::fflush(stdout);
    return " idle_wakeups_opened=" + std::to_string(afterOpen) +
           " idle_wakeups_off=" + std::to_string(afterOff);
}

// ---- position against what was heard ------------------------------------------------------------

// Both channels of the decoded surf averaged, as a mono recording mixes them.
std::vector<float> Mono(const DecodedSound& sound) {
    std::vector<float> mono(sound.samples.size() / static_cast<std::size_t>(sound.channels));
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0;
        for (int channel = 0; channel < sound.channels; ++channel) {
            sum += sound.samples[frame * static_cast<std::size_t>(sound.channels) +
                                 static_cast<std::size_t>(channel)];
        }
        mono[frame] = sum / static_cast<float>(sound.channels);
    }
    return mono;
}

struct Match {
    double frame = NAN;  // the surf's frame heard at the window's middle
    double score = 0;    // normalized correlation
};

// Where in the surf the recording's window that starts at `start` comes from, searched within
// `reach` frames either side of `expected` (the surf's frame at the window's start).
Match FindInSurf(const std::vector<std::int16_t>& recorded, std::size_t start,
                 const std::vector<float>& surf, double expected, std::size_t reach) {
    Match best;
    if (start + kMatchWindow > recorded.size()) {
        return best;
    }
    double recordedEnergy = 0;
    for (std::size_t i = 0; i < kMatchWindow; ++i) {
        recordedEnergy += static_cast<double>(recorded[start + i]) * recorded[start + i];
    }
    if (recordedEnergy < kMatchWindow * 100.0 * 100.0) {
        return best;  // too quiet to place
    }
    const auto centre = static_cast<long>(std::lround(expected));
    const long from = std::max(0L, centre - static_cast<long>(reach));
    const long to =
        std::min(static_cast<long>(surf.size() - kMatchWindow), centre + static_cast<long>(reach));
    std::vector<float> window(recorded.begin() + static_cast<std::ptrdiff_t>(start),
                              recorded.begin() + static_cast<std::ptrdiff_t>(start + kMatchWindow));
    double energy = 0;  // of the surf's window at the offset, kept as the offset moves on
    for (std::size_t i = 0; i < kMatchWindow; ++i) {
        energy += static_cast<double>(surf[static_cast<std::size_t>(from) + i]) *
                  surf[static_cast<std::size_t>(from) + i];
    }
    for (long offset = from; offset <= to; ++offset) {
        const float* candidate = surf.data() + offset;
        if (offset > from) {
            const double left = candidate[-1];
            const double entered = candidate[kMatchWindow - 1];
            energy = std::max(0.0, energy - left * left + entered * entered);
        }
        float product = 0;
        for (std::size_t i = 0; i < kMatchWindow; ++i) {
            product += window[i] * candidate[i];
        }
        const double score = product / std::sqrt(recordedEnergy * energy + 1);
        if (score > best.score) {
            best.score = score;
            best.frame = static_cast<double>(offset) + kMatchWindow / 2.0;
        }
    }
    return best;
}

struct Stamp {
    double at;     // the moment, midway through the call
    double frame;  // where the output said the sound stands
    bool playing;
};

struct PositionErrors {
    std::vector<double> absolute;  // |position - heard|, ms
    std::vector<double> signed_;   // position - heard, ms
    // heard - what the wall clock says since the tick that started the pass, ms: the time the
    // sound takes to start, plus whatever it has lost or gained since
    std::vector<double> againstClock;
    int unplaced = 0;  // stamps whose recording could not be placed in the surf
};

// Each stamp's position against the surf's frame the recording holds at that moment. The
// recording's moments are when parec's reads arrived (it asks for 2 ms at a time).
PositionErrors CompareWithRecording(const std::vector<Stamp>& stamps, Recorder& recorder,
                                    const std::vector<float>& surf, int rate, double loopStart) {
    PositionErrors errors;
    const std::vector<std::int16_t> recorded = recorder.Samples();
    const double length = static_cast<double>(surf.size());
    for (const Stamp& stamp : stamps) {
        // Away from the sound's ends, where the recording may hold silence or the next pass.
        if (!stamp.playing || stamp.frame < 0.3 * rate || stamp.frame > length - 0.3 * rate) {
            continue;
        }
        const std::size_t heardNow = recorder.SampleAt(stamp.at);
        if (heardNow < kMatchWindow / 2) {
            continue;
        }
        const std::size_t windowStart = heardNow - kMatchWindow / 2;
        const double expected = stamp.frame - kMatchWindow / 2.0;
        Match match =
            FindInSurf(recorded, windowStart, surf, expected, static_cast<std::size_t>(rate / 5));
        if (match.score < 0.7) {
            match = FindInSurf(recorded, windowStart, surf, expected,
                               static_cast<std::size_t>(rate * 3));
        }
        if (match.score < 0.7) {
            ++errors.unplaced;
            continue;
        }
        const double error = (stamp.frame - match.frame) * 1000 / rate;
        errors.signed_.push_back(error);
        errors.absolute.push_back(std::abs(error));
        const double passStart =
            loopStart + std::floor((stamp.at - loopStart) / (3 * kTickSeconds)) * 3 * kTickSeconds;
        errors.againstClock.push_back(match.frame * 1000 / rate - (stamp.at - passStart) * 1000);
    }
    return errors;
}

std::string PrintPositionErrors(const char* what, const PositionErrors& errors,
                                const std::string& tag) {
    std::printf(
        "position against what was heard, %s: |position - heard| median %.1f ms, max %.1f ms; "
        "position - heard median %+.1f ms (%zu stamps placed, %d not); heard against the wall "
        "clock since the pass's tick median %+.0f ms, from %+.0f to %+.0f ms; load %s\n",
        what, Median(errors.absolute), Max(errors.absolute), Median(errors.signed_),
        errors.absolute.size(), errors.unplaced, Median(errors.againstClock),
        errors.againstClock.empty()
            ? NAN
            : *std::min_element(errors.againstClock.begin(), errors.againstClock.end()),
        Max(errors.againstClock), LoadAverage().c_str());
    std::fflush(stdout);
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  " %s_ms=%.1f/%.1f %s_bias_ms=%+.1f %s_stamps=%zu/%d %s_heard_vs_clock_ms=%+.0f",
                  tag.c_str(), Median(errors.absolute), Max(errors.absolute), tag.c_str(),
                  Median(errors.signed_), tag.c_str(), errors.absolute.size(), errors.unplaced,
                  tag.c_str(), Median(errors.againstClock));
    return figures;
}

// ---- one server -------------------------------------------------------------------------------

struct Options {
    int spin = 0;
    int passes = 10;
    bool restart = false;
    std::vector<std::string> servers = {"pulseaudio", "pipewire"};
};

struct Surf {
    fs::path file;
    fs::path raw;   // decoded, for pacat
    fs::path hour;  // an hour of it
    DecodedSound decoded;
    std::vector<float> mono;
    double seconds = 0;
};

void StartServerAndRecorders(Setup& setup, Recorder& program, Recorder& floor) {
    StartSoundServer(setup);
    AddNullSink(setup, "floor");
    program.Start({"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "parec.log").string());
    floor.Start({"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "parec-floor.log").string(),
                "floor.monitor");
}

std::string RunServer(const std::string& server, const Options& options, const Surf& surf) {
    Setup setup;
    setup.server = server;
    char folderName[] = "/tmp/sound-output-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return "";
    }
    setup.folder = folderName;
    const std::string startLoad = LoadAverage();
    Recorder recorder;
    Recorder floorRecorder;
    StartServerAndRecorders(setup, recorder, floorRecorder);
    setenv("PULSE_SERVER", setup.pulseServer.c_str(), 1);
    if (options.spin > 0) {
        StartSpinning(setup, options.spin);
    }
    std::printf("== %s, %d CPU-bound loops beside it; load %s\n", server.c_str(), options.spin,
                startLoad.c_str());
    std::fflush(stdout);
    std::string summary = "SUMMARY server=" + server + " spin=" + std::to_string(options.spin) +
                          " load_start=" + startLoad.substr(0, 4);

    summary += PrintWaits("surf", MeasureWaits(surf.file, 20, 3));
    summary += PrintWaits("hour", MeasureWaits(surf.hour, 10, 5));
    summary += MeasureIdleWakeUps(surf.file);

    // The loop as the window runs it: switched on, then a play at every tick.
    TMediaPlayer player;
    player.Open(QString::fromStdString(surf.file.string()));
    const int rate = surf.decoded.rate;
    const double passSeconds = 3 * kTickSeconds;
    const double start = Now() + 0.5;
    const double end = start + options.passes * passSeconds;
    const double restartAt = start + passSeconds + 1;
    double returnedAt = NAN;
    std::vector<Stamp> stamps;
    std::vector<pid_t> floorPlayers;
    double nextStamp = start;
    for (int tick = 0; tick <= options.passes * 3; ++tick) {
        const double tickAt = start + tick * kTickSeconds;
        while (Now() < tickAt) {
            if (options.restart && std::isnan(returnedAt) && Now() >= restartAt) {
                recorder.Stop();
                floorRecorder.Stop();
                StopSoundServer(setup);
                StartServerAndRecorders(setup, recorder, floorRecorder);
                returnedAt = Now();
                std::printf("server restarted %.1f s into the loop; load %s\n", returnedAt - start,
                            LoadAverage().c_str());
            }
            Sleep(std::max(0.0, std::min(nextStamp, tickAt) - Now()));
            if (Now() >= nextStamp) {
                const double before = Now();
                const double frame = player.PositionSeconds() * rate;
                const double after = Now();
                stamps.push_back({(before + after) / 2, frame, player.Playing()});
                nextStamp += kStampEvery;
            }
        }
        if (tick == options.passes * 3) {
            break;
        }
        player.Play();
        if (tick % 3 == 0) {
            floorPlayers.push_back(Start(
                {"pacat", "--raw", "--format=s16le", "--rate=" + std::to_string(rate),
                 "--channels=" + std::to_string(surf.decoded.channels), "--latency-msec=750", "-d",
                 "floor", surf.raw.string()},
                {"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "pacat.log").string()));
        }
    }
    player.Stop();
    player.Previous();
    recorder.WaitUntilRecorded(end + 0.3);
    floorRecorder.WaitUntilRecorded(end + 0.3);
    for (pid_t& floorPlayer : floorPlayers) {
        Stop(floorPlayer);
    }

    std::vector<Stamp> firstPasses;
    std::vector<Stamp> returned;
    for (const Stamp& stamp : stamps) {
        if (stamp.at < start + kPositionPasses * passSeconds &&
            (std::isnan(returnedAt) || stamp.at < restartAt)) {
            firstPasses.push_back(stamp);
        } else if (!std::isnan(returnedAt) && stamp.at > returnedAt + 2 &&
                   stamp.at < start + 2 * passSeconds - 1) {
            // The rest of the pass the server came back in: a pass that comes back late misses
            // its tick, and the passes after it no longer start on the ticks counted here.
            returned.push_back(stamp);
        }
    }
    if (!std::isnan(returnedAt)) {
        // The output's own position against the wall clock around the restart, a stamp every
        // quarter second: where it loses or gains time shows without the recording.
        std::printf(
            "position against the wall clock around the restart (s after the loop's "
            "start: ms):");
        for (const Stamp& stamp : stamps) {
            if (stamp.at > restartAt - 1 && stamp.at < returnedAt + 3) {
                const double passStart = start + passSeconds;
                std::printf(" %.2f: %+.0f;", stamp.at - start,
                            stamp.frame * 1000 / rate - (stamp.at - passStart) * 1000);
            }
        }
        std::printf(" (the server was started again %.2f s after the loop's start)\n",
                    returnedAt - start);
    }
    summary += PrintPositionErrors(
        "the first three passes",
        CompareWithRecording(firstPasses, recorder, surf.mono, rate, start), "position");
    if (!std::isnan(returnedAt)) {
        summary += PrintPositionErrors(
            "the rest of the pass after the server's restart",
            CompareWithRecording(returned, recorder, surf.mono, rate, start), "restart_position");
    }

    char figures[200];
    for (const auto& [who, heard] :
         {std::pair<const char*, Recorder*>{"program", &recorder}, {"floor", &floorRecorder}}) {
        const std::vector<std::int16_t> samples = heard->Samples();
        const double first = FirstSound(samples, heard->SampleAt(start));
        if (std::isnan(first)) {
            std::printf("%s: no sound\n", who);
            summary += std::string(" ") + who + "=no-sound";
            continue;
        }
        std::printf("%s, %d passes:\n", who, options.passes);
        const Holes holes = PrintHoles(samples, static_cast<std::size_t>(first) + kRate / 10,
                                       heard->SampleAt(end - 0.1), start, *heard, 0.3);
        std::snprintf(figures, sizeof figures,
                      " %s_passes=%d %s_longest_below10_ms=%.0f %s_over500=%d", who, options.passes,
                      who, holes.longestMs, who, holes.over500);
        summary += figures;
    }
    std::fflush(stdout);

    player.Close();
    for (pid_t& child : setup.busy) {
        Stop(child);
    }
    recorder.Stop();
    floorRecorder.Stop();
    StopSoundServer(setup);
    std::error_code ignored;
    fs::remove_all(setup.folder, ignored);
    return summary + " load_end=" + LoadAverage().substr(0, 4);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--spin" && !value.empty()) {
            options.spin = std::max(0, std::atoi(argv[++i]));
        } else if (option == "--passes" && !value.empty()) {
            options.passes = std::max(kPositionPasses, std::atoi(argv[++i]));
        } else if (option == "--server" && (value == "pulseaudio" || value == "pipewire")) {
            options.servers = {argv[++i]};
        } else if (option == "--restart") {
            options.restart = true;
        } else {
            std::fprintf(stderr,
                         "usage: sound_output_bench [--spin N] [--passes N] "
                         "[--server pulseaudio|pipewire] [--restart]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char folderName[] = "/tmp/sound-output-bench-files-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderName;
    Surf surf;
    surf.file = KESTROVAN_SURF;
    surf.decoded = DecodeSound(surf.file);
    if (surf.decoded.samples.empty()) {
        return 1;
    }
    surf.mono = Mono(surf.decoded);
    surf.seconds = static_cast<double>(surf.mono.size()) / surf.decoded.rate;
    surf.raw = folder / "surf.raw";
    std::ofstream(surf.raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(surf.decoded.samples.data()),
               static_cast<std::streamsize>(surf.decoded.samples.size() * 2));
    surf.hour = folder / "hour.mp3";
    if (!MakeLongSound(surf.file, surf.hour)) {
        std::fprintf(stderr, "sound_output_bench: the hour-long sound could not be made\n");
        return 1;
    }
    std::printf("surf %.2f s at %d Hz; the hour-long sound %.1f MB\n", surf.seconds,
                surf.decoded.rate, static_cast<double>(fs::file_size(surf.hour)) / (1 << 20));
    std::vector<std::string> summaries;
    for (const std::string& server : options.servers) {
        summaries.push_back(RunServer(server, options, surf));
    }
    for (const std::string& summary : summaries) {
        std::printf("%s\n", summary.c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
