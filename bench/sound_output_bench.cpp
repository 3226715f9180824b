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
//     time until the first switch-on after the open is carried out. Beside them, their floor: a
//     thread of the bench's own woken the same way, which then works as long as the window's
//     work, with nothing of the program's in it; and under that, the same call waking no thread;
//   - idle wake-ups: the context switches of the output's threads over 10 s while the sound is
//     held silent, once right after the open and once after a switch-off;
//   - position against what was heard: through the first three passes, the output's position is
//     sampled every quarter second and set against where in the surf the recording stands at
//     that moment (found by correlating 46 ms of the recording with the decoded surf around the
//     position); median and max of the difference. Once with each sample's moment as its read's
//     arrival, and once by the recording's steady clock, which a monitor that hands its samples
//     over in bursts (PipeWire: a quantum at a time) does not shift;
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
#include "bench/IdleWakeUps.h"
#include "bench/OutputLoop.h"
#include "bench/OutputWaits.h"
#include "bench/PositionAgainstRecording.h"
#include "bench/PrivateSoundServer.h"
#include "bench/ProcFigures.h"
#include "ui/sound/MediaPlayer.h"

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kestrovan::bench;
using kestrovan::TMediaPlayer;

struct Options {
    int spin = 0;
    int passes = 10;
    bool restart = false;
    std::vector<std::string> servers = {"pulseaudio", "pipewire"};
};

// A server just started works for a few seconds more (PipeWire's session manager above all),
// which would show in the first figures as the server's start, not the program's. The figures
// begin once the server's processes have used under 10 % of a core over a whole second (at most
// 20 s). Returns how long that took.
double WaitUntilTheServerIsQuiet(const Setup& setup) {
    const auto serverCpu = [&setup] {
        double seconds = 0;
        for (const pid_t process : setup.sound) {
            seconds += ProcessCpuSeconds(process);
        }
        return seconds;
    };
    const double start = Now();
    double before = serverCpu();
    while (Now() - start < 20) {
        Sleep(1.0);
        const double now = serverCpu();
        if (now - before < 0.1) {
            break;
        }
        before = now;
    }
    return Now() - start;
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
    const double quietAfter = WaitUntilTheServerIsQuiet(setup);
    if (options.spin > 0) {
        StartSpinning(setup, options.spin);
    }
    std::printf(
        "== %s, %d CPU-bound loops beside it; load %s; the server was quiet %.1f s after its "
        "start\n",
        server.c_str(), options.spin, startLoad.c_str(), quietAfter);
    std::fflush(stdout);
    std::string summary = "SUMMARY server=" + server + " spin=" + std::to_string(options.spin) +
                          " load_start=" + startLoad.substr(0, 4);

    summary += PrintWaits("surf", MeasureWaits(surf.file, 20, 3));
    summary += PrintWaits("hour", MeasureWaits(surf.hour, 10, 5));
    summary += MeasureAndPrintWakeFloor(60);
    summary += MeasureAndPrintStillFloor(200);
    summary += MeasureIdleWakeUps(surf.file);

    // The loop as the window runs it: switched on, then a play at every tick.
    TMediaPlayer player;
    player.Open(QString::fromStdString(surf.file.string()));
    const Loop loop =
        PlayLoop(player, setup, recorder, floorRecorder, surf, options.passes, options.restart);
    summary += PrintLoopPositions(loop, recorder, surf);
    summary += PrintLoopHoles(loop, recorder, floorRecorder, options.passes);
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
