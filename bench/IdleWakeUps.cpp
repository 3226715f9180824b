// The wake-ups of the sound output's threads while nothing plays.
#include "bench/IdleWakeUps.h"

#include "bench/PrivateSoundServer.h"
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

namespace kestrovan::bench {

namespace {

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

}  // namespace

std::string MeasureIdleWakeUps(const fs::path& surf) {
    const auto bench = ThreadSwitches();
    kestrovan::TMediaPlayer player;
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

}  // namespace kestrovan::bench
