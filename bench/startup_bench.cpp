// Start-up time: from process start to the first complete paint of the main window, beside a
// bare Qt window of the same size started the same way, with and without one label. Prints
// medians and their ratios. The sound goes wherever the environment says: run it once as it is
// and once with PULSE_SERVER naming no server to see what the machine's sound server costs.
//
// Given a photo, every child starts with it remembered for the start (a settings folder of the
// bench's own), and the bench also prints when the photo shows in place of the built-in picture.
// Beside each wall-clock figure it prints the window thread's own CPU time up to that moment,
// which a loaded machine disturbs far less.
//
//   startup_bench [runs] [photo]   (run from the folder that holds sound.mp3, e.g. build/app)
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>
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
#include "ui/vcl/Controls.h"

namespace {

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void PrintMoment() {
    std::printf("%lld %lld\n", static_cast<long long>(MonotonicNanoseconds()),
                static_cast<long long>(ThreadCpuNanoseconds()));
    std::fflush(stdout);
}

// Prints the moment the window's first paint pass is over, then quits; with `photo` set, first
// waits for a later paint of the picture element at another size than the built-in picture's,
// and prints that moment as well.
class FirstPaintWatch : public QObject {
  public:
    QWidget* photo = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) {
            return QObject::eventFilter(watched, event);
        }
        if (!seen_ && watched != photo) {
            seen_ = true;
            // The children are painted in the same pass; the zero timer runs after it.
            QTimer::singleShot(0, [this] {
                PrintMoment();
                if (photo == nullptr || photoSeen_) {
                    QCoreApplication::quit();
                }
            });
        }
        if (photo != nullptr && watched == photo && !photoSeen_ &&
            photo->size() != QSize(276, 226)) {
            photoSeen_ = true;
            QTimer::singleShot(0, [] {
                PrintMoment();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
    bool photoSeen_ = false;
};

enum class Child { kProgram, kProgramWithPhoto, kBare, kBareWithText };

int RunChild(int argc, char** argv, Child kind) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    FirstPaintWatch watch;
    std::unique_ptr<kestrovan::Application> kestrovan;
    std::unique_ptr<QWidget> bare;
    if (kind == Child::kProgram || kind == Child::kProgramWithPhoto) {
        kestrovan = std::make_unique<kestrovan::Application>();
        kestrovan->MainWindow().installEventFilter(&watch);
        if (kind == Child::kProgramWithPhoto) {
            watch.photo = kestrovan->MainWindow().Image1;
            watch.photo->installEventFilter(&watch);
        }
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

struct Moments {
    double wallMs = -1;  // from spawning the child
    double cpuMs = -1;   // the window thread's CPU time
};

// From spawning a child to its first complete paint, and to its photo's (when it has one).
std::vector<Moments> MeasureOnce(const char* self, const char* mode, const QString& config) {
    QProcess child;
    if (!config.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        child.setProcessEnvironment(environment);
    }
    const std::int64_t start = MonotonicNanoseconds();
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(mode)});
    child.waitForFinished(30000);
    std::vector<Moments> moments;
    for (const QString& line : QString::fromLatin1(child.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split(' ');
        if (fields.size() == 2) {
            moments.push_back({static_cast<double>(fields[0].toLongLong() - start) / 1e6,
                               static_cast<double>(fields[1].toLongLong()) / 1e6});
        }
    }
    return moments;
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
    if (argc >= 2 && std::strcmp(argv[1], "--program-photo") == 0) {
        return RunChild(argc, argv, Child::kProgramWithPhoto);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) {
        return RunChild(argc, argv, Child::kBare);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bare-text") == 0) {
        return RunChild(argc, argv, Child::kBareWithText);
    }
    QCoreApplication application(argc, argv);
    const int runs = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 15;
    // A settings folder that remembers the photo for the start.
    QTemporaryDir config;
    const QString photo =
        argc >= 3 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    if (!photo.isEmpty()) {
        QDir().mkpath(config.filePath(QStringLiteral("kestrovan")));
        QFile settings(config.filePath(QStringLiteral("kestrovan/kestrovan.conf")));
        if (!config.isValid() || !settings.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 1;
        }
        settings.write(
            QStringLiteral("[StartUp]\nfit=false\ninvert=false\npicture=%1\n").arg(photo).toUtf8());
    }
    const char* programMode = photo.isEmpty() ? "--program" : "--program-photo";
    std::vector<double> program;
    std::vector<double> programCpu;
    std::vector<double> photoShown;
    std::vector<double> photoShownCpu;
    std::vector<double> bare;
    std::vector<double> bareText;
    std::vector<double> soundOpen;
    for (int i = 0; i < runs; ++i) {  // alternate, so drift hits all alike
        const std::vector<Moments> moments =
            MeasureOnce(argv[0], programMode, photo.isEmpty() ? QString() : config.path());
        program.push_back(moments.empty() ? -1 : moments[0].wallMs);
        programCpu.push_back(moments.empty() ? -1 : moments[0].cpuMs);
        if (moments.size() >= 2) {
            photoShown.push_back(moments[1].wallMs);
            photoShownCpu.push_back(moments[1].cpuMs);
        }
        const std::vector<Moments> bareMoments = MeasureOnce(argv[0], "--bare", {});
        bare.push_back(bareMoments.empty() ? -1 : bareMoments[0].wallMs);
        const std::vector<Moments> textMoments = MeasureOnce(argv[0], "--bare-text", {});
        bareText.push_back(textMoments.empty() ? -1 : textMoments[0].wallMs);
        soundOpen.push_back(MeasureSoundOpen());
    }
    const double programMs = Median(program);
    const double bareMs = Median(bare);
    std::printf("platform: %s\n", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                      ? "default"
                                      : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("runs: %d\n", runs);
    std::printf("kestrovan first paint: median %.1f ms (min %.1f)\n", programMs,
                *std::min_element(program.begin(), program.end()));
    std::printf("  its window thread's CPU time by then: median %.1f ms\n", Median(programCpu));
    if (!photo.isEmpty()) {
        std::printf("remembered photo %s\n", qPrintable(photo));
        if (photoShown.size() == program.size()) {
            std::printf("  shown: median %.1f ms (min %.1f); window thread's CPU median %.1f ms\n",
                        Median(photoShown), *std::min_element(photoShown.begin(), photoShown.end()),
                        Median(photoShownCpu));
        } else {
            std::printf("  shown at the first paint in %zu of %zu runs\n",
                        program.size() - photoShown.size(), program.size());
        }
    }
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
