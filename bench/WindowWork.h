#pragma once
// The main window's own work while its sound opens, for the benches that time the open as the
// window does it: TForm1's constructor begins the open first thing, makes its controls, and
// finishes the open at its end.
#include <time.h>

namespace kestrovan::bench {

// What the constructor does between beginning the open and finishing it. startup_bench --steps
// gives the step "windows made" 3.7 ms of the window thread's CPU time (median of 7 offscreen
// runs), the start of the sound's thread and every other window included; the benches stand in
// for it with a CPU-bound loop of less than that, so the wait they find at the finish is if
// anything longer than the window's.
constexpr double kWindowWorkCpu = 0.0025;

inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps this thread busy until it has had `seconds` of CPU time, as the window's work would: a
// loaded machine stretches it in wall-clock time as it stretches the window's.
inline void WorkForCpu(double seconds) {
    volatile unsigned sink = 0;
    for (const double end = ThreadCpuSeconds() + seconds; ThreadCpuSeconds() < end;) {
        for (int i = 0; i < 1000; ++i) {
            sink = sink + static_cast<unsigned>(i);
        }
    }
}

}  // namespace kestrovan::bench
