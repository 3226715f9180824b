// Arrowing through a folder of large photos in the picture dialog: 40 JPEGs of 6000 x 4000, one
// Down key to the dialog's file list every 50 ms, as a user holding the key would. Prints the
// resident memory's peak (the kernel's VmHWM, and the highest VmRSS sampled during the run), the
// window thread's longest stall while arrowing, and the time from the last key to the last
// selection's preview shown, each beside the load average.
//
//   arrowing_bench [photos] [distinct]   (offscreen unless QT_QPA_PLATFORM says otherwise;
//                                         default 40 photos, 8 of them distinct, the rest copies)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "bench/LargeJpeg.h"
#include "bench/ProcFigures.h"
#include "bench/StallWatch.h"
#include "ui/library/PictureLibrary.h"
#include "ui/picture/OpenPicture.h"
#include "ui/picture/PicturePreview.h"

namespace {

using kestrovan::bench::StatusKilobytes;

constexpr int kWidth = kestrovan::bench::kLargeJpegWidth;
constexpr int kHeight = kestrovan::bench::kLargeJpegHeight;
constexpr int kKeyIntervalMs = 50;
constexpr int kPatienceMs = 120000;

// The folder's photos, named so that the list sorts them in the order written.
std::vector<QString> WritePhotos(const QTemporaryDir& folder, int count, int distinct) {
    std::vector<QString> photos;
    for (int i = 0; i < count; ++i) {
        photos.push_back(folder.filePath(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QChar('0'))));
        if (i < distinct) {
            const auto seed = static_cast<quint32>(i + 1);
            kestrovan::bench::WriteLargeJpeg(photos.back(), seed,
                                             static_cast<int>(seed * 37 % 256));
        } else if (!QFile::copy(photos[static_cast<std::size_t>(i % distinct)], photos.back())) {
            std::fprintf(stderr, "cannot copy a photo\n");
            std::exit(1);
        }
    }
    return photos;
}

// Runs the window's events until `done` holds, in a loop of its own (quitting the
// application's loop would close the program's windows).
bool RunUntil(const std::function<bool()>& done, int patienceMs) {
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
        if (patience.elapsed() > patienceMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// The application, timing every event it hands to an object of the window's thread while
// `watching`: the longest, with what it was and where it went, says what a stall was.
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!watching || QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        const int type = event->type();
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestType = type;
            longestReceiver = receiver->metaObject()->className();
        }
        if (ms > kSlowEventMs) {
            ++slowEvents[type];
        }
        return handled;
    }
    static constexpr double kSlowEventMs = 5.0;
    bool watching = false;
    double longestMs = 0;
    int longestType = 0;
    QByteArray longestReceiver;
    std::map<int, int> slowEvents;  // by the event's type: how many took longer than 5 ms
};

struct Figures {
    long peakSampledKb = 0;
    double idleStallMs = 0;  // the same watch with the dialog up and no key: the machine's own
    double longestStallMs = 0;
    double lastPreviewMs = -1;
    int previewsShown = 0;
    QString lastSelected;
};

// What the bench does with the dialog while its own loop runs: waits for the list to hold the
// folder, arrows through it, waits for the last preview, and closes the dialog.
Figures Arrow(QFileDialog& dialog, const std::vector<QString>& photos) {
    Figures figures;
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* preview = dialog.findChild<kestrovan::PicturePreview*>(QStringLiteral("picturePreview"));
    if (list == nullptr || preview == nullptr) {
        std::fprintf(stderr, "the dialog has no file list or no preview\n");
        std::exit(1);
    }
    const int count = static_cast<int>(photos.size());
    const auto shown = [preview] { return !preview->Busy() && !preview->pixmap().isNull(); };
    const bool listed =
        RunUntil([&] { return list->model()->rowCount(list->rootIndex()) >= count && shown(); },
                 kPatienceMs);
    if (!listed) {
        std::fprintf(stderr, "the folder did not show, or its first photo's preview\n");
        std::exit(1);
    }
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
    RunUntil(shown, kPatienceMs);
    {
        kestrovan::bench::StallWatch idle;
        idle.Start();
        QElapsedTimer quiet;
        quiet.start();
        RunUntil([&] { return quiet.elapsed() >= 1000; }, kPatienceMs);
        figures.idleStallMs = idle.LongestMs() - 1.0;
    }
    auto* application = static_cast<TimedApplication*>(QCoreApplication::instance());
    application->watching = true;

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&figures] {
        figures.peakSampledKb = std::max(figures.peakSampledKb, StatusKilobytes("VmRSS:"));
    });
    sampler.start(5);
    kestrovan::bench::StallWatch stalls;
    stalls.Start();
    QElapsedTimer sinceKey;
    for (int key = 1; key < count; ++key) {
        QElapsedTimer interval;
        interval.start();
        if (!preview->Busy()) {
            ++figures.previewsShown;  // the selection's preview came before the next key
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        QCoreApplication::sendEvent(list, &release);
        sinceKey.start();
        if (key + 1 < count) {
            RunUntil([&] { return interval.elapsed() >= kKeyIntervalMs; }, kPatienceMs);
        }
    }
    if (RunUntil(shown, kPatienceMs)) {
        figures.lastPreviewMs = static_cast<double>(sinceKey.nsecsElapsed()) / 1e6;
    }
    figures.longestStallMs = stalls.LongestMs() - 1.0;  // less the watch's own millisecond
    application->watching = false;
    sampler.stop();
    figures.peakSampledKb = std::max(figures.peakSampledKb, StatusKilobytes("VmRSS:"));
    figures.lastSelected = list->currentIndex().data().toString();
    dialog.reject();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TimedApplication application(argc, argv);
    const int count = argc >= 2 ? std::clamp(std::atoi(argv[1]), 2, 200) : 40;
    const int distinct = argc >= 3 ? std::clamp(std::atoi(argv[2]), 1, count) : 8;
    QTemporaryDir folder;  // removed with everything in it when the bench ends
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QElapsedTimer writing;
    writing.start();
    const std::vector<QString> photos = WritePhotos(folder, count, distinct);
    std::printf("%d photos of %d x %d (%d distinct), %.1f MiB each, written in %.1f s\n", count,
                kWidth, kHeight, distinct,
                static_cast<double>(QFileInfo(photos.front()).size()) / 1048576,
                static_cast<double>(writing.elapsed()) / 1000);

    const long idleKb = StatusKilobytes("VmRSS:");
    QWidget owner;
    owner.resize(1920, 1080);
    owner.show();
    kestrovan::PictureLibrary pictures;
    std::unique_ptr<kestrovan::PictureDialog> dialog =
        kestrovan::CreateFilePictureDialog(&owner, pictures);
    kestrovan::PictureChoice choice;
    choice.file = photos.front();
    Figures figures;
    QTimer::singleShot(0, [&] {
        auto* fileDialog = owner.findChild<QFileDialog*>();
        if (fileDialog == nullptr) {
            std::fprintf(stderr, "no file dialog\n");
            std::exit(1);
        }
        figures = Arrow(*fileDialog, photos);
    });
    dialog->Execute(choice);
    const long hwmKb = StatusKilobytes("VmHWM:");

    const std::string load = kestrovan::bench::LoadAverage();
    std::printf("arrowing through %d photos, a key every %d ms (load %s):\n", count, kKeyIntervalMs,
                load.c_str());
    std::printf(
        "  resident memory peak: VmHWM %.1f MiB, sampled during the run %.1f MiB "
        "(target <= 300 MiB; %.1f MiB before the dialog)\n",
        static_cast<double>(hwmKb) / 1024, static_cast<double>(figures.peakSampledKb) / 1024,
        static_cast<double>(idleKb) / 1024);
    std::printf(
        "  window thread's longest stall: %.1f ms (target <= 16 ms); a second with the "
        "dialog up and no key: %.1f ms\n",
        figures.longestStallMs, figures.idleStallMs);
    std::printf("  longest event handled while arrowing: %.1f ms, type %d to a %s\n",
                application.longestMs, application.longestType,
                application.longestReceiver.constData());
    std::printf("  events that took over %.0f ms, by type:", TimedApplication::kSlowEventMs);
    for (const auto& [type, times] : application.slowEvents) {
        std::printf(" %d: %d;", type, times);
    }
    std::printf("\n");
    std::printf("  last key to the last selection's preview shown: %.1f ms (target <= 500 ms)\n",
                figures.lastPreviewMs);
    std::printf("  previews that had come before the next key: %d of %d; last selected %s\n",
                figures.previewsShown, count - 1, qPrintable(figures.lastSelected));
    return figures.lastPreviewMs < 0 ? 1 : 0;
}
