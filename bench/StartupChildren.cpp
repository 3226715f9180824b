// The children of the start-up bench: each prints its moments as it reaches them, up to the
// first complete paint of its window (and the photo's, when the program has one to show).
#include "bench/StartupChildren.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QSize>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <memory>

#include "app/Startup.h"
#include "bench/WindowReplica.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/language/Language.h"
#include "ui/vcl/Controls.h"

namespace kestrovan::bench {

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

namespace {

std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// One line a moment: the clock, the window thread's CPU time, and what has just been done.
void PrintMoment(const char* step) {
    std::printf("%lld %lld %s\n", static_cast<long long>(MonotonicNanoseconds()),
                static_cast<long long>(ThreadCpuNanoseconds()), step);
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
                PrintMoment(kFirstPaint);
                if (photo == nullptr || photoSeen_) {
                    QCoreApplication::quit();
                }
            });
        }
        if (photo != nullptr && watched == photo && !photoSeen_ &&
            photo->size() != QSize(276, 226)) {
            photoSeen_ = true;
            QTimer::singleShot(0, [this] {
                PrintMoment(kPhotoShown);
                if (seen_) {
                    QCoreApplication::quit();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
    bool photoSeen_ = false;
};

// The program, started as main() starts it, with no argument of its own.
int RunProgramChild(char* self, Child kind) {
    FirstPaintWatch watch;
    kestrovan::StartupWatch startup;
    startup.stepDone = [](const char* step) { PrintMoment(step); };
    startup.beforeShow = [&](kestrovan::Application& program) {
        program.MainWindow().installEventFilter(&watch);
        if (kind == Child::kProgramWithPhoto) {
            watch.photo = program.MainWindow().Image1;
            watch.photo->installEventFilter(&watch);
        }
    };
    char* arguments[] = {self, nullptr};
    return kestrovan::RunProgram(1, arguments, startup);
}

int RunBareChild(int argc, char** argv, Child kind) {
    QApplication application(argc, argv);
    PrintMoment("application object");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    FirstPaintWatch watch;
    QWidget bare;
    bare.resize(697, 469);
    if (kind == Child::kBareWithText) {
        // One line of text: the font system starts up, as it must for any window with text.
        auto* label = new QLabel(QStringLiteral("звук играть"), &bare);
        label->move(10, 10);
    }
    bare.installEventFilter(&watch);
    bare.show();
    return QApplication::exec();
}

// The program's main window, made as at the start but not shown, described for the replica.
int DescribeProgramWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    kestrovan::SetUpLanguage();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    kestrovan::Application program;
    std::printf("%s\n", replica::Describe(program.MainWindow()).toUtf8().constData());
    return 0;
}

// The same controls as the program's window, in plain Qt, from the description in argv[2].
int RunReplicaChild(int argc, char** argv) {
    QApplication application(argc, argv);
    PrintMoment("application object");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFile description(QString::fromLocal8Bit(argc >= 3 ? argv[2] : ""));
    if (!description.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const std::unique_ptr<QWidget> window =
        replica::Build(QString::fromUtf8(description.readAll()));
    if (window == nullptr) {
        return 1;
    }
    FirstPaintWatch watch;
    window->installEventFilter(&watch);
    window->show();
    return QApplication::exec();
}

}  // namespace

int RunChild(int argc, char** argv, Child kind) {
    PrintMoment("main");
    switch (kind) {
        case Child::kProgram:
        case Child::kProgramWithPhoto:
            return RunProgramChild(argv[0], kind);
        case Child::kReplica:
            return RunReplicaChild(argc, argv);
        case Child::kDescribe:
            return DescribeProgramWindow(argc, argv);
        default:
            return RunBareChild(argc, argv, kind);
    }
}

}  // namespace kestrovan::bench
