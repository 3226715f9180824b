// A practice session played on the program's window, with what it costs the machine.
#include "bench/PracticeSession.h"

#include "bench/ProcFigures.h"
#include "bench/RecordedHoles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

namespace kestrovan::bench {

namespace {

// The program's processor time (user and system, in seconds) and resident memory (in MB).
std::pair<double, double> ProcessUse(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    double rss = 0;
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("VmRSS:", 0) == 0) {
            rss = std::atof(entry.c_str() + 6) / 1024;
        }
    }
    return {ProcessCpuSeconds(process), rss};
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

}  // namespace

// A practice session as a user has it: full screen, the cycle at its fastest, the surf on.
void PlaySession(Setup& setup, ClickWatcher& releases, Recorder& recorder, pid_t program,
                 const ScreenWindow& window, double seconds, std::string& summary) {
    const int strip = window.y + 469 - 85;          // the strip's top, at the window's bottom
    MoveTo(setup, window.x + 44, strip + 30 + 12);  // the sound button
    const double on = Click(setup, releases);
    MoveTo(setup, window.x + 544 + 37, strip + 12);  // "цикл вкл", at the start-up preset
    Click(setup, releases);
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
    const std::optional<Holes> holes =
        PrintHolesAfterFirstSound("session", recorder, on, on + seconds - 0.5, summary);
    if (!holes) {
        return;
    }
    char figures[32];
    std::snprintf(figures, sizeof figures, " session_s=%.0f", seconds);
    summary += figures + HoleFigures(*holes);
}

}  // namespace kestrovan::bench
