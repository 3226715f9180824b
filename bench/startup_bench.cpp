// Start-up time: from process start to the first complete paint of the main window, beside a
// bare Qt window of the same size started the same way, with and without one label. Prints
// medians and their ratios. The sound driver is whatever the environment picks: run it once as
// it is and once with SDL_AUDIODRIVER=dummy to see what the machine's sound output costs.
//
//   startup_bench [runs]        (run from the folder that holds sound.mp3, e.g. build/app)
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

namespace {

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Prints the moment the window's first paint pass is over, then quits.
class FirstPaintWatch : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // The children are painted in the same pass; the zero timer runs after it.
            QTimer::singleShot(0, [] {
                std::printf("%lld\n", static_cast<long long>(MonotonicNanoseconds()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

enum class Child { kProgram, kBare, kBareWithText };

int RunChild(int argc, char** argv, Child kind) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    FirstPaintWatch watch;
    std::unique_ptr<kestrovan::Application> kestrovan;
    std::unique_ptr<QWidget> bare;
    if (kind == Child::kProgram) {
        kestrovan = std::make_unique<kestrovan::Application>();
        kestrovan->MainWindow().installEventFilter(&watch);
        kestrovan->Show();
    } else {
        bare = std::make_unique<QWidget>();
        bare->resize(697, 469);
        if (kind == Child::kBareWithText) {
            // One line of text: the font system starts up, as it must for any window with text.
            auto* label = new QLabel(QStringLiteral("звук играть"), bare.get());
            label->move(10, 10);
        }
        bare->installEventFilter(&watch);
        bare->show();
    }
    return QApplication::exec();
}

// Milliseconds from spawning a child to its first complete paint.
double MeasureOnce(const char* self, const char* mode) {
    QProcess child;
    const std::int64_t start = MonotonicNanoseconds();
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(mode)});
    child.waitForFinished(30000);
    const long long painted =
        QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLongLong();
    return painted > 0 ? static_cast<double>(painted - start) / 1e6 : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds the main window's player takes to open "sound.mp3", its share of the start-up
// (measured in this process, apart from the window; -1 when the file does not open).
double MeasureSoundOpen() {
    kestrovan::TMediaPlayer player;
    QElapsedTimer clock;
    clock.start();
    try {
        player.Open(QStringLiteral("sound.mp3"));
    } catch (const kestrovan::EError&) {
        return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--program") == 0) {
        return RunChild(argc, argv, Child::kProgram);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) {
        return RunChild(argc, argv, Child::kBare);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bare-text") == 0) {
        return RunChild(argc, argv, Child::kBareWithText);
    }
    QCoreApplication application(argc, argv);
    const int runs = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 15;
    std::vector<double> program;
    std::vector<double> bare;
    std::vector<double> bareText;
    std::vector<double> soundOpen;
    for (int i = 0; i < runs; ++i) {  // alternate, so drift hits all alike
        program.push_back(MeasureOnce(argv[0], "--program"));
        bare.push_back(MeasureOnce(argv[0], "--bare"));
        bareText.push_back(MeasureOnce(argv[0], "--bare-text"));
        soundOpen.push_back(MeasureSoundOpen());
    }
    if (std::any_of(program.begin(), program.end(), [](double v) { return v < 0; })) {
        std::fprintf(stderr, "the program did not paint (is sound.mp3 in this folder?)\n");
        return 1;
    }
    const double programMs = Median(program);
    const double bareMs = Median(bare);
    std::printf("platform: %s\n", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                      ? "default"
                                      : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("runs: %d\n", runs);
    std::printf("kestrovan first paint: median %.1f ms (min %.1f)\n", programMs,
                *std::min_element(program.begin(), program.end()));
    std::printf("bare window first paint: median %.1f ms (min %.1f)\n", bareMs,
                *std::min_element(bare.begin(), bare.end()));
    std::printf("bare window with one label: median %.1f ms (min %.1f)\n", Median(bareText),
                *std::min_element(bareText.begin(), bareText.end()));
    std::printf("opening sound.mp3 in the player: median %.1f ms (max %.1f)\n", Median(soundOpen),
                *std::max_element(soundOpen.begin(), soundOpen.end()));
    std::printf("ratio to the bare window: %.2f x\n", programMs / bareMs);
    std::printf("ratio to the bare window with one label: %.2f x (target <= 1.20)\n",
                programMs / Median(bareText));
    return 0;
}
