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
#include "bench/FloorPlays.h"
#include "bench/PracticeSession.h"
#include "bench/PrivateSoundServer.h"
#include "bench/PrivateXServer.h"
#include "bench/RecordedHoles.h"
#include "bench/SwitchingTimes.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kestrovan::bench;

constexpr double kTickSeconds = 12.0;
constexpr int kTicksPerLoop = 3;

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

fs::path OwnFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The floor of the clicks: a bare client that starts writing at a click, switched as often as the
// program will be.
void MeasureFloorSwitching(const Setup& setup, ClickWatcher& releases, Recorder& recorder,
                           const fs::path& floor, int switches, std::string& summary) {
    if (!fs::exists(floor)) {
        std::printf("floor: %s is missing\n", floor.c_str());
        return;
    }
    pid_t client =
        Start({floor.string()}, ClientEnvironment(setup), (setup.folder / "floor.log").string());
    const ScreenWindow window = FindWindow(setup, "^sound floor$");
    if (!window.id.empty()) {
        MoveTo(setup, window.x + 100, window.y + 50);
        Sleep(1.0);
        const Switching floorSwitching = MeasureSwitching(setup, releases, recorder, switches, 0.6);
        PrintSwitching("floor (bare client, 10 ms buffer)", floorSwitching, releases);
        char figures[128];
        std::snprintf(figures, sizeof figures, " floor_on=%.1f/%.1f floor_off=%.1f/%.1f",
                      Median(floorSwitching.on), Max(floorSwitching.on), Median(floorSwitching.off),
                      Max(floorSwitching.off));
        summary += figures;
    } else {
        std::printf("floor: its window did not appear\n");
    }
    Stop(client);
}

// Switches the sound on at the button under the pointer, prints what the server lists of the
// stream, and lets the surf loop `loops` times before switching it off; the holes heard.
void PlayLoops(const Setup& setup, ClickWatcher& releases, Recorder& recorder, int loops,
               std::string& summary) {
    const double on = Click(setup, releases);
    Sleep(3);
    summary += PrintStreamProperties(setup);
    std::fflush(stdout);
    const double length = loops * kTicksPerLoop * kTickSeconds + 1.0;
    Sleep(length - 3);
    Click(setup, releases);
    recorder.WaitUntilRecorded(on + length);
    const std::optional<Holes> holes =
        PrintHolesAfterFirstSound("loops", recorder, on, on + length - 0.5, summary);
    if (holes) {
        summary += " loops=" + std::to_string(loops) + HoleFigures(*holes);
    }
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
    ClickWatcher releases;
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

    if (session == 0) {
        MeasureFloorSwitching(setup, releases, recorder, floor, switches, summary);
    }
    if (floorPlays > 0) {
        PlayFloorLoops(setup, recorder, OwnFolder().parent_path() / "app" / "sound.mp3", floorPlays,
                       summary);
    }
    std::fflush(stdout);

    pid_t kestrovan =
        Start({program.string()}, ClientEnvironment(setup), (setup.folder / "program.log").string(),
              program.parent_path().string());
    const ScreenWindow window = FindWindow(setup, "Kestrovan 1.23");
    if (window.id.empty()) {
        std::printf("program: its window did not appear\n");
    } else if (session > 0) {
        PlaySession(setup, releases, recorder, kestrovan, window, session, summary);
    } else {
        // The sound button, in the middle of it, on the strip at the window's bottom.
        MoveTo(setup, window.x + 44, window.y + 469 - 85 + 30 + 12);
        Sleep(1.0);
        const Switching switching = MeasureSwitching(setup, releases, recorder, switches, 1.2);
        PrintSwitching("program", switching, releases);
        char figures[128];
        std::snprintf(figures, sizeof figures, " on=%.1f/%.1f off=%.1f/%.1f", Median(switching.on),
                      Max(switching.on), Median(switching.off), Max(switching.off));
        summary += figures;
        std::fflush(stdout);
        if (loops > 0) {
            PlayLoops(setup, releases, recorder, loops, summary);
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
