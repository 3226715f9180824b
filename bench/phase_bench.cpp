// Phase timing of the automatic cycle on the real main window (offscreen by default): runs the
// cycle at 50 ms and at 1000 ms, records when each show and hide happened, and prints the error
// of the phase lengths against the requested duration, the CPU used while cycling, how often
// each thread of the process wakes while the sound is off and no timer runs (before and after
// the sound has played), and what switching the sound on and off costs.
//
// With "sound" as the third argument the cycles run with the sound on (to watch them while the
// sound server is killed, restarted or frozen beside them); it also prints how often each thread
// wakes while the sound plays.
//
//   phase_bench [phases at 50 ms] [phases at 1000 ms] [sound]
//   (from the folder that holds sound.mp3)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Unit1.h"

namespace {

struct Usage {
    double cpuSeconds;
    long wakeups;  // voluntary context switches: each is a sleep the process woke from
};

Usage CurrentUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

// Runs the window's events for `ms`. A loop of its own: QCoreApplication::quit() would also
// close the program's windows, and every figure after it would be of a hidden window.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The figures are of the window as the user has it: stops the bench when it is no longer shown.
void CheckShown(const kestrovan::TForm1& form, const char* when) {
    if (!form.isVisible()) {
        std::fprintf(stderr, "the main window is hidden %s\n", when);
        std::exit(1);
    }
}

// Records the moment the picture element is shown or hidden, and ends `loop` after enough.
class PhaseRecorder : public QObject {
  public:
    PhaseRecorder(int wanted, QEventLoop& loop) : wanted_(wanted), loop_(loop) { clock_.start(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent on every change of a child's visibility (a Show event may be held back).
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            moments_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
            if (static_cast<int>(moments_.size()) > wanted_ + 1) {
                loop_.quit();
            }
        }
        return QObject::eventFilter(watched, event);
    }
    const std::vector<double>& Moments() const { return moments_; }

  private:
    int wanted_;
    QEventLoop& loop_;
    QElapsedTimer clock_;
    std::vector<double> moments_;
};

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void RunCycle(kestrovan::TForm1& form, int duration, int phases) {
    form.ScrollBar1->SetPosition(duration);
    form.ScrollBar2->SetPosition(duration);
    QEventLoop loop;
    PhaseRecorder recorder(phases, loop);
    form.Image1->installEventFilter(&recorder);
    const Usage before = CurrentUsage();
    QElapsedTimer wall;
    wall.start();
    form.BitBtn3->click();
    loop.exec();
    CheckShown(form, "after the cycle");
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const Usage after = CurrentUsage();
    form.BitBtn4->click();
    form.Image1->removeEventFilter(&recorder);

    // The first transition ends the 1000 ms start phase; the rest are full phases.
    const std::vector<double>& moments = recorder.Moments();
    std::vector<double> errors;
    for (std::size_t i = 2; i < moments.size(); ++i) {
        errors.push_back(std::abs(moments[i] - moments[i - 1] - duration));
    }
    std::printf(
        "%5d ms: %zu phases, error median %.3f ms, p99 %.3f ms, max %.3f ms; "
        "CPU %.2f %% of one core\n",
        duration, errors.size(), Percentile(errors, 0.5), Percentile(errors, 0.99),
        *std::max_element(errors.begin(), errors.end()),
        100.0 * (after.cpuSeconds - before.cpuSeconds) / wallSeconds);
}

struct ThreadWakeups {
    std::string name;
    long wakeups;  // voluntary context switches: each is a sleep the thread woke from
};

// Every thread of the process by its id, with its name and how often it has woken so far.
std::map<long, ThreadWakeups> ThreadsNow() {
    std::map<long, ThreadWakeups> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string folder = tasks.filePath(id).toStdString();
        ThreadWakeups thread{"", 0};
        std::ifstream comm(folder + "/comm");
        std::getline(comm, thread.name);
        std::ifstream status(folder + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                thread.wakeups = std::atol(line.c_str() + line.find(':') + 1);
            }
        }
        threads[id.toLong()] = thread;
    }
    return threads;
}

const char* SinkName(kestrovan::SoundOutput::Sink sink) {
    switch (sink) {
        case kestrovan::SoundOutput::Sink::Server:
            return "the sound server";
        case kestrovan::SoundOutput::Sink::Device:
            return "ALSA";
        case kestrovan::SoundOutput::Sink::Silent:
            return "the silent stand-in";
        case kestrovan::SoundOutput::Sink::None:
            break;
    }
    return "nothing";
}

// Prints, per thread, how often it woke in the given time and the process's processor share.
void PrintWakeups(const std::map<long, ThreadWakeups>& before,
                  const std::map<long, ThreadWakeups>& after, double seconds, double cpuSeconds,
                  long ownTimers) {
    const long windowThread = static_cast<long>(getpid());
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
        long woke = thread.wakeups - (earlier == before.end() ? 0 : earlier->second.wakeups);
        if (id == windowThread) {
            woke -= ownTimers;  // the measurement's own timers
        }
        std::printf(" \"%s\"%s %ld (%.1f/s);", thread.name.c_str(),
                    id == windowThread ? " (window)" : "", woke,
                    static_cast<double>(woke) / seconds);
    }
    for (const auto& [id, thread] : before) {
        if (after.count(id) == 0) {
            std::printf(" \"%s\" ended;", thread.name.c_str());
        }
    }
    std::printf(" CPU %.3f %%\n", 100.0 * cpuSeconds / seconds);
}

// Lets the program run for the given seconds and prints how often each of its threads woke.
void MeasureWakeups(const char* what, double seconds) {
    const Usage before = CurrentUsage();
    const std::map<long, ThreadWakeups> threadsBefore = ThreadsNow();
    RunFor(static_cast<int>(seconds * 1000));
    const Usage after = CurrentUsage();
    const std::map<long, ThreadWakeups> threadsAfter = ThreadsNow();
    std::printf("%s: wake-ups in %.0f s per thread:", what, seconds);
    PrintWakeups(threadsBefore, threadsAfter, seconds, after.cpuSeconds - before.cpuSeconds, 1);
}

// The sound on, nothing else: how often each thread wakes while it plays.
void MeasurePlaying(kestrovan::TForm1& form, double seconds) {
    form.BitBtn6->click();
    // Past the switch-on's own work: the output has queued its buffer and plays on.
    RunFor(1000);
    const std::string what = std::string("sound on (through ") + SinkName(form.MP1.Sink()) +
                             "), no timer but the sound's";
    MeasureWakeups(what.c_str(), seconds);
    form.BitBtn6->click();
}

void MeasureIdle(const char* when, double seconds) {
    const std::string what = std::string("idle, sound off, no timer enabled, ") + when;
    MeasureWakeups(what.c_str(), seconds);
}

double Milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Switches the sound on and off through its button a number of times and prints how long the
// click takes until the sound plays, until the output has mixed its first audio, how long the
// click that switches it off takes, and when the output is closed after it (in the background).
void MeasureSoundSwitching(kestrovan::TForm1& form, int times) {
    std::vector<double> on;
    std::vector<double> firstAudio;
    std::vector<double> off;
    std::vector<double> closed;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer clock;
        clock.start();
        form.BitBtn6->click();
        on.push_back(Milliseconds(clock));
        if (!form.MP1.Playing()) {
            std::printf("sound: the button did not start the sound\n");
            return;
        }
        while (form.MP1.PositionSeconds() <= 0.0 && clock.elapsed() < 5000) {
            QThread::usleep(100);
        }
        firstAudio.push_back(Milliseconds(clock));
        QThread::msleep(200);  // a little listening, as anyone who switches it on does
        clock.restart();
        form.BitBtn6->click();
        off.push_back(Milliseconds(clock));
        form.MP1.WaitUntilCarriedOut(std::chrono::seconds(5));
        closed.push_back(Milliseconds(clock));
        QThread::msleep(200);  // nobody clicks again at once
    }
    const auto line = [](const char* what, const std::vector<double>& values) {
        std::printf("sound %s: median %.1f ms, max %.1f ms\n", what, Percentile(values, 0.5),
                    *std::max_element(values.begin(), values.end()));
    };
    std::printf("sound switched on and off %d times, through %s\n", times,
                SinkName(form.MP1.Sink()));
    line("on, click to playing", on);
    line("on, click to the first audio mixed", firstAudio);
    line("off, click", off);
    line("off, click to the output silent (carried out)", closed);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int fastPhases = argc >= 2 ? std::max(10, std::atoi(argv[1])) : 400;
    const int slowPhases = argc >= 3 ? std::max(4, std::atoi(argv[2])) : 60;
    kestrovan::Application program;
    program.Show();
    // Start-up work handed to Qt's own threads (image conversions) ends within the first second.
    RunFor(1000);
    const bool withSound = argc >= 4 && std::strcmp(argv[3], "sound") == 0;
    kestrovan::TForm1& form = program.MainWindow();
    CheckShown(form, "a second after start-up");
    MeasureIdle("1 s after start-up", 5.0);
    CheckShown(form, "after the idle wait");
    MeasureSoundSwitching(form, 10);
    MeasureIdle("after the sound has played", 5.0);
    CheckShown(form, "after the sound was switched");
    if (withSound) {
        MeasurePlaying(form, 10.0);
        form.BitBtn6->click();
        std::printf("the cycles run with the sound on\n");
    }
    RunCycle(form, 50, fastPhases);
    RunCycle(form, 1000, slowPhases);
    if (withSound) {
        form.BitBtn6->click();
    }
    CheckShown(form, "at the end");
    std::printf("the main window stayed shown through the run\n");
    return 0;
}
