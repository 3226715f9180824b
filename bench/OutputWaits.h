#pragma once
// How long each call the main window makes of its player keeps the window's thread waiting, and
// how long the first switch-on takes to be carried out, for sound_output_bench.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrovan::bench {

struct Waits {
    std::vector<double> begin, finish, open, settle, play, stop, previous,
        close;                                // open: begin + finish
    std::vector<double> firstPlayCarriedOut;  // from the first play after the open
    std::string sink;
};

// Opens the file `opens` times as the window does and closes it again; then opens it, switches
// the sound on and off three times as the sound button does, and closes it, `rounds` times;
// every call timed, and how long the first switch-on takes to be carried out (the stream
// uncorked, or the device or stand-in playing), which the length being found must not hold up.
Waits MeasureWaits(const std::filesystem::path& file, int opens, int rounds);

// Prints the waits of the sound `what` ("surf", "hour"); their figures for the summary line.
std::string PrintWaits(const char* what, const Waits& waits);

// The floor of those waits: each call of the player ends by waking the output's thread (an
// eventfd write), which then works. Here a thread of the bench's own is woken `wakes` times the
// same way and works kWindowWorkCpu of CPU time each time, with nothing of the program's in it:
// the wake's wait is what the scheduler alone makes the waker wait. Prints it; its figures for
// the summary line.
std::string MeasureAndPrintWakeFloor(int wakes);

// The floor under that: the window's thread makes the same call `samples` times (about as many
// as the player's calls timed above) with no thread waiting on it, so nothing is woken; what it
// waits is what the machine takes from any thread (other processes, the servers' own threads,
// interrupts). Prints it; its figures for the summary line.
std::string MeasureAndPrintStillFloor(int samples);

}  // namespace kestrovan::bench
