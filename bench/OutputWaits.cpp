// The waits of the main window's calls of its player, timed as the window makes them.
#include "bench/OutputWaits.h"

#include "bench/PrivateSoundServer.h"
#include "bench/WindowWork.h"
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

#include <QString>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace kestrovan::bench {

namespace {

// Times the calls a window makes of its player and prints each kind as median/max milliseconds.
// MeasureWaits fills a Waits by opening, settling, switching on and off and closing real players,
// and PrintWaits turns it into a printed line and figures for the summary. The two floor
// measurements time a bare eventfd write, with and without a thread to wake, so that the player's
// waits can be read against what the machine itself costs.
double Ms(double seconds) {
    return seconds * 1000;
}

// Values of 1, 2 and 9 give "2.00/9.00"; with no values both halves are NAN.
std::string Figures(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f", Median(values), Max(values));
    return text;
}

// Opens the file as the main window does, timing both halves; false when it is no sound.
bool OpenAsTheWindowDoes(TMediaPlayer& player, const fs::path& file, Waits& waits) {
    double before = Now();
    player.BeginOpen(QString::fromStdString(file.string()),
                     kestrovan::SoundOutput::Settling::WhenAsked);
    // Held back until FinishOpen has succeeded, so that a failed open leaves no lone entry and the
    // begin, finish and open lists stay in step.
    const double begin = Ms(Now() - before);
    // Stands for the window's own work between the halves; it falls outside both timings.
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
    // A begin of 1.5 ms and a finish of 4 ms make 5.5; the work between them is not counted.
    waits.open.push_back(waits.begin.back() + waits.finish.back());
    // Once the window has painted it lets the sound settle: find its length, meet the server.
    before = Now();
    player.Settle();
    waits.settle.push_back(Ms(Now() - before));
    return true;
}

const char* SinkName(kestrovan::SoundOutput::Sink sink) {
    // Indexed by the enumerator's value, so the names must keep the order of Sink, and a new
    // enumerator needs a name here.
    static const char* const kNames[] = {"none", "server", "device", "silent"};
    return kNames[static_cast<int>(sink)];
}

}  // namespace

Waits MeasureWaits(const fs::path& file, int opens, int rounds) {
    Waits waits;
    for (int open = 0; open < opens; ++open) {
        // A fresh player for every open, ended by its destructor; close is timed just in the
        // rounds below. With 20 opens and 5 rounds there are 25 opens, 15 plays and 5 closes.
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
                // Counted from before Play, so this figure includes Play's own wait, which has
                // already been noted separately.
                player.WaitUntilCarriedOut(std::chrono::seconds(20));
                waits.firstPlayCarriedOut.push_back(Ms(Now() - before));
            }
            Sleep(0.4);
            // Asked while the sound is on; the last answer is the one that gets printed.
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
        // Closed by hand, ahead of the destructor, so that the call can be timed.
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
    // The leading space lets the figures be appended straight to a summary line, as in "
    // surf_open_ms=".
    const std::string tag = std::string(" ") + what + "_";
    return tag + "open_ms=" + Figures(waits.open) + tag + "open_begin_ms=" + Figures(waits.begin) +
           tag + "open_finish_ms=" + Figures(waits.finish) + tag +
           "play_ms=" + Figures(waits.play) + tag + "stop_ms=" + Figures(waits.stop) + tag +
           "previous_ms=" + Figures(waits.previous) + tag + "close_ms=" + Figures(waits.close) +
           tag + "settle_ms=" + Figures(waits.settle) + tag +
           "first_play_carried_out_ms=" + Figures(waits.firstPlayCarriedOut);
}

std::string MeasureAndPrintWakeFloor(int wakes) {
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        std::perror("eventfd");
        return {};
    }
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // The read sleeps while the counter is zero, and takes the count and resets it when woken.
        // A failed or short read ends the thread.
        for (std::uint64_t count = 0; read(wake, &count, sizeof count) == sizeof count;) {
            if (stop) {
                return;
            }
            WorkForCpu(kWindowWorkCpu);
        }
    });
    const std::uint64_t one = 1;
    std::vector<double> waits;
    for (int time = 0; time < wakes; ++time) {
        const double before = Now();
        (void)!write(wake, &one, sizeof one);
        waits.push_back(Ms(Now() - before));
        Sleep(0.05);  // the work done, the thread asleep again
    }
    // Set before the last write: the other way round, the thread could wake, see no stop, work and
    // go back to sleep, and the join would wait for ever.
    stop = true;
    (void)!write(wake, &one, sizeof one);
    // The descriptor is closed after the join, so the thread is no longer reading from it.
    worker.join();
    close(wake);
    std::printf(
        "waits, floor: waking a thread of the bench's own that then works %.1f ms of CPU "
        "time: %s ms in %zu wakes (median/max); load %s\n",
        Ms(kWindowWorkCpu), Figures(waits).c_str(), waits.size(), LoadAverage().c_str());
    std::fflush(stdout);
    return " wake_floor_ms=" + Figures(waits);
}

std::string MeasureAndPrintStillFloor(int samples) {
    const int nobody = eventfd(0, EFD_CLOEXEC);
    if (nobody < 0) {
        std::perror("eventfd");
        return {};
    }
    // Not const, because the read after each write stores the counter here. A single write of 1
    // reads back as 1, so the next write sends the same value.
    std::uint64_t one = 1;
    std::vector<double> waits;
    for (int time = 0; time < samples; ++time) {
        Sleep(0.025);
        const double before = Now();
        (void)!write(nobody, &one, sizeof one);
        // Noted before the read that empties the counter, which keeps that read out of the timing.
        waits.push_back(Ms(Now() - before));
        (void)!read(nobody, &one, sizeof one);
    }
    close(nobody);
    std::printf(
        "waits, floor: the same call that wakes no thread: %s ms in %zu calls (median/max); "
        "load %s\n",
        Figures(waits).c_str(), waits.size(), LoadAverage().c_str());
    std::fflush(stdout);
    return " still_floor_ms=" + Figures(waits);
}

}  // namespace kestrovan::bench
