// Phase timing of the automatic cycle on the real main window (offscreen by default): runs the
// cycle at 50 ms and at 1000 ms, records when each show and hide happened, and prints the error
// of the phase lengths against the requested duration, the CPU used while cycling, and how often
// the process wakes while no timer runs.
//
//   phase_bench [phases at 50 ms] [phases at 1000 ms]   (from the folder that holds sound.mp3)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QStyleFactory>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Records the moment the picture element is shown or hidden.
class PhaseRecorder : public QObject {
  public:
    explicit PhaseRecorder(int wanted) : wanted_(wanted) { clock_.start(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent on every change of a child's visibility (a Show event may be held back).
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            moments_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
            if (static_cast<int>(moments_.size()) > wanted_ + 1) {
                QCoreApplication::quit();
            }
        }
        return QObject::eventFilter(watched, event);
    }
    const std::vector<double>& Moments() const { return moments_; }

  private:
    int wanted_;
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
    PhaseRecorder recorder(phases);
    form.Image1->installEventFilter(&recorder);
    const Usage before = CurrentUsage();
    QElapsedTimer wall;
    wall.start();
    form.BitBtn3->click();
    QApplication::exec();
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

// Voluntary context switches of the calling thread alone (the window's thread).
long ThreadWakeups() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void MeasureIdle(double seconds) {
    const Usage before = CurrentUsage();
    const long threadBefore = ThreadWakeups();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::quit(); });
    QApplication::exec();
    const Usage after = CurrentUsage();
    const long threadAfter = ThreadWakeups();
    // The one timer above wakes the window's thread once; anything more is the program's own.
    // The sound library's output thread runs on its own clock (one wake-up per buffer of audio
    // it hands to the device, silent or not) and is counted apart.
    const long windowThread = threadAfter - threadBefore - 1;
    const long process = after.wakeups - before.wakeups - 1;
    std::printf(
        "idle, no timer enabled: window thread %ld wake-ups in %.0f s; other threads %ld; "
        "CPU %.3f %%\n",
        windowThread, seconds, process - windowThread,
        100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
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
    QApplication::processEvents();
    MeasureIdle(5.0);
    RunCycle(program.MainWindow(), 50, fastPhases);
    RunCycle(program.MainWindow(), 1000, slowPhases);
    return 0;
}
