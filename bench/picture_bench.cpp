// Opening a large photo: load plus first paint of a 6000 x 4000 JPEG in this program, beside
// libjpeg-turbo's own djpeg decoding the same file; the same opened inverted and fitted to the
// window; the picture dialog's preview of it; and the peak memory of opening it beside the
// decoded image's size. Then, in the real window: the window thread's longest stall while the
// photo is opened and while it is fitted again, and the resident memory after it was opened
// fitted and fitted again ten times. Each figure is printed beside the load average.
//
//   picture_bench [runs]     (needs djpeg on PATH: Debian's libjpeg-turbo-progs; run from the
//                             folder that holds sound.mp3)
//   picture_bench --window   only the window's figures
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/LargeJpeg.h"
#include "bench/ProcFigures.h"
#include "bench/StallWatch.h"
#include "ui/Unit1.h"
#include "ui/library/PictureLibrary.h"
#include "ui/library/PictureLoader.h"
#include "ui/picture/OpenPicture.h"
#include "ui/picture/PicturePreview.h"

namespace {

using kestrovan::bench::StallWatch;
using kestrovan::bench::StatusKilobytes;

constexpr int kWidth = kestrovan::bench::kLargeJpegWidth;
constexpr int kHeight = kestrovan::bench::kLargeJpegHeight;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor time of the last LoadAndPaintMs: steadier than the clock on a busy machine.
double g_lastCpuMs = 0;

// One load and first paint onto a window-sized canvas, as opening the file does.
double LoadAndPaintMs(const QString& path, const kestrovan::PictureOptions& options = {}) {
    QImage window(697, 469, QImage::Format_ARGB32_Premultiplied);
    const double cpuStart = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    kestrovan::PictureResult result = kestrovan::LoadPictureFile(path, options);
    if (!result.ok()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(result.error));
        std::exit(1);
    }
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    {
        QPainter painter(&window);
        result.picture->Draw(painter, QPoint(24, 24));
    }
    const double totalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    g_lastCpuMs = ThreadCpuMs() - cpuStart;
    if (qEnvironmentVariableIsSet("PICTURE_BENCH_VERBOSE")) {
        std::fprintf(stderr, "load %.1f ms, first paint %.1f ms\n", loadMs, totalMs - loadMs);
    }
    return totalMs;
}

// The dialog's preview of the file, read and drawn as its worker does.
double PreviewMs(const QString& path) {
    const double cpuStart = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    const QImage preview =
        kestrovan::RenderPreview(path, false, kestrovan::PicturePreview::kSide - 4, 1.0);
    if (preview.isNull()) {
        std::fprintf(stderr, "preview failed\n");
        std::exit(1);
    }
    g_lastCpuMs = ThreadCpuMs() - cpuStart;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double DjpegMs(const QString& path, const QStringList& options = {}) {
    QElapsedTimer timer;
    timer.start();
    QProcess djpeg;
    djpeg.setStandardOutputFile(QProcess::nullDevice());
    djpeg.start(QStringLiteral("djpeg"), QStringList(options) << path);
    if (!djpeg.waitForFinished(60000) || djpeg.exitCode() != 0) {
        std::fprintf(stderr, "djpeg failed\n");
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// In a fresh process: the memory before and at the peak of one load and paint.
int MeasureMemory(const QString& path) {
    const long idle = StatusKilobytes("VmRSS:");
    LoadAndPaintMs(path);
    const long peak = StatusKilobytes("VmHWM:");
    std::printf("%ld %ld\n", idle, peak);
    return 0;
}

std::string LoadAverage() {
    return "load " + kestrovan::bench::LoadAverage();
}

// Answers the open-photo button with one file, opened with the look the bench sets.
class AnsweringDialog final : public kestrovan::PictureDialog {
  public:
    AnsweringDialog(QString file, bool fit) : file_(std::move(file)), fit_(fit) {}
    std::optional<QString> Execute(kestrovan::PictureChoice& choice) override {
        choice.look.fitToWindow = fit_;
        return file_;
    }

  private:
    QString file_;
    bool fit_;
};

// Runs the event loop until the library has handed over a picture (or said why not).
bool AwaitPicture(kestrovan::PictureLibrary& pictures) {
    int ready = 0;
    int failed = 0;
    QObject context;
    QObject::connect(&pictures, &kestrovan::PictureLibrary::PictureReady, &context,
                     [&] { ++ready; });
    QObject::connect(&pictures, &kestrovan::PictureLibrary::PictureFailed, &context,
                     [&] { ++failed; });
    QElapsedTimer patience;
    patience.start();
    while (ready + failed == 0 && patience.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();  // the paint of what came
    return ready > 0;
}

// Opens the photo in the real window, fitted or not, and fits it again at the sizes given.
struct WindowRun {
    std::vector<double> idleStallMs;  // the same watch over a quiet half second: the machine's own
    std::vector<double> openStallMs;
    std::vector<double> refitStallMs;
};

void OpenInWindow(const QString& path, bool fit, int refits, WindowRun& run) {
    kestrovan::PictureLibrary pictures;
    kestrovan::TForm1 form(pictures);
    form.SetPictureDialog(std::make_unique<AnsweringDialog>(path, fit));
    form.show();
    QCoreApplication::processEvents();
    StallWatch watch;
    watch.Start();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    run.idleStallMs.push_back(watch.LongestMs());
    watch.Start();
    form.BitBtn2->click();
    if (!AwaitPicture(pictures)) {
        std::fprintf(stderr, "the photo did not open\n");
        std::exit(1);
    }
    run.openStallMs.push_back(watch.LongestMs());
    for (int i = 0; i < refits; ++i) {
        watch.Start();
        form.resize(i % 2 == 0 ? QSize(1200, 800) : QSize(697, 469));
        if (!AwaitPicture(pictures)) {
            std::fprintf(stderr, "the photo was not fitted again\n");
            std::exit(1);
        }
        run.refitStallMs.push_back(watch.LongestMs());
    }
}

// In a fresh process: resident memory before, and after opening the photo fitted and fitting
// it again ten times.
int MeasureRefitMemory(const QString& path) {
    const long idle = StatusKilobytes("VmRSS:");
    WindowRun run;
    kestrovan::PictureLibrary pictures;
    kestrovan::TForm1 form(pictures);
    form.SetPictureDialog(std::make_unique<AnsweringDialog>(path, true));
    form.show();
    QCoreApplication::processEvents();
    const long windowUp = StatusKilobytes("VmRSS:");
    form.BitBtn2->click();
    AwaitPicture(pictures);
    for (int i = 0; i < 10; ++i) {
        form.resize(i % 2 == 0 ? QSize(1200, 800) : QSize(697, 469));
        AwaitPicture(pictures);
    }
    const long after = StatusKilobytes("VmRSS:");
    const long peak = StatusKilobytes("VmHWM:");
    std::printf("%ld %ld %ld %ld\n", idle, windowUp, after, peak);
    return 0;
}

void PrintWindowFigures(const QString& path, int runs, const char* self) {
    WindowRun full;
    WindowRun fitted;
    for (int i = 0; i < runs; ++i) {
        OpenInWindow(path, false, 0, full);
        OpenInWindow(path, true, 4, fitted);
    }
    // What the window's thread stalled for before the library: the whole read and decode.
    std::vector<double> onThread;
    for (int i = 0; i < std::min(runs, 3); ++i) {
        onThread.push_back(LoadAndPaintMs(path));
    }
    const auto longest = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    std::printf("window thread's longest stall (target <= 16 ms, one frame), %s:\n",
                LoadAverage().c_str());
    std::printf("  opening it at full size: median %.1f ms, worst %.1f ms (%zu opens)\n",
                Median(full.openStallMs), longest(full.openStallMs), full.openStallMs.size());
    std::printf("  opening it fitted: median %.1f ms, worst %.1f ms (%zu opens)\n",
                Median(fitted.openStallMs), longest(fitted.openStallMs), fitted.openStallMs.size());
    std::printf("  fitting it again: median %.1f ms, worst %.1f ms (%zu refits)\n",
                Median(fitted.refitStallMs), longest(fitted.refitStallMs),
                fitted.refitStallMs.size());
    std::printf(
        "  nothing opening, the window up for half a second: median %.1f ms, worst %.1f ms\n",
        Median(full.idleStallMs), longest(full.idleStallMs));
    std::printf("  read and decoded on the window's thread instead: median %.1f ms\n",
                Median(onThread));
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--refit-memory"), path});
    child.waitForFinished(120000);
    long idleKb = 0, windowKb = 0, afterKb = 0, peakKb = 0;
    std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %ld %ld", &idleKb, &windowKb,
                &afterKb, &peakKb);
    std::printf(
        "resident memory, opened fitted and fitted again ten times (%s): window up %.1f MiB, "
        "after %.1f MiB (+%.1f MiB), peak %.1f MiB; the file is %.1f MiB, held once\n",
        LoadAverage().c_str(), static_cast<double>(windowKb) / 1024,
        static_cast<double>(afterKb) / 1024, static_cast<double>(afterKb - windowKb) / 1024,
        static_cast<double>(peakKb) / 1024, static_cast<double>(QFileInfo(path).size()) / 1048576);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
        return MeasureMemory(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--refit-memory") == 0) {
        return MeasureRefitMemory(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {  // the test photo, for profiling
        kestrovan::bench::WriteLargeJpeg(QString::fromLocal8Bit(argv[2]), 42, 0);
        return 0;
    }
    const bool windowOnly = argc >= 2 && std::strcmp(argv[1], "--window") == 0;
    const int runs = argc >= 2 && !windowOnly ? std::max(3, std::atoi(argv[1])) : 7;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.jpg"));
    kestrovan::bench::WriteLargeJpeg(path, 42, 0);
    if (windowOnly) {
        PrintWindowFigures(path, 5, argv[0]);
        return 0;
    }

    kestrovan::PictureOptions inverted;
    inverted.invert = true;
    kestrovan::PictureOptions fitted;
    fitted.room = QSize(697 - 24, 469 - 85 - 24);  // the room at the picture's first place
    std::vector<double> ours;
    std::vector<double> djpeg;
    std::vector<double> djpegEighth;  // libjpeg's least decode of the file: an eighth a side
    std::vector<double> invertedMs;
    std::vector<double> fittedMs;
    std::vector<double> previewMs;
    std::vector<double> inversionCost;  // of each plain and inverted pair run back to back
    std::vector<double> plainCpu;
    std::vector<double> invertedCpu;
    std::vector<double> fittedCpu;
    std::vector<double> previewCpu;
    for (int i = 0; i < runs; ++i) {  // interleaved, so drift hits all alike
        // Which of the pair goes first alternates: the second one of a pair runs faster.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + i) % 2 == 0) {
                ours.push_back(LoadAndPaintMs(path));
                plainCpu.push_back(g_lastCpuMs);
            } else {
                invertedMs.push_back(LoadAndPaintMs(path, inverted));
                invertedCpu.push_back(g_lastCpuMs);
            }
        }
        inversionCost.push_back(invertedMs.back() / ours.back() - 1);
        djpeg.push_back(DjpegMs(path));
        djpegEighth.push_back(DjpegMs(path, {QStringLiteral("-scale"), QStringLiteral("1/8")}));
        fittedMs.push_back(LoadAndPaintMs(path, fitted));
        fittedCpu.push_back(g_lastCpuMs);
        previewMs.push_back(PreviewMs(path));
        previewCpu.push_back(g_lastCpuMs);
    }
    QProcess child;
    child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--memory"), path});
    child.waitForFinished(60000);
    long idleKb = 0, peakKb = 0;
    std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld", &idleKb, &peakKb);
    const double decodedMb = double(kWidth) * kHeight * 4 / (1024 * 1024);
    const double growthMb = double(peakKb - idleKb) / 1024;

    std::printf("picture: %d x %d JPEG, %lld bytes, %d runs\n", kWidth, kHeight,
                static_cast<long long>(QFileInfo(path).size()), runs);
    std::printf("load + first paint: median %.1f ms\n", Median(ours));
    std::printf("djpeg (whole process): median %.1f ms\n", Median(djpeg));
    std::printf("ratio: %.2f x (target <= 1.15)\n", Median(ours) / Median(djpeg));
    std::printf(
        "inverted: median %.1f ms, %+.1f %%; back-to-back pairs: median %+.1f %% "
        "(target <= +5 %%)\n",
        Median(invertedMs), (Median(invertedMs) / Median(ours) - 1) * 100,
        Median(inversionCost) * 100);
    std::printf("  processor time: plain %.1f ms, inverted %.1f ms, %+.1f %%\n", Median(plainCpu),
                Median(invertedCpu), (Median(invertedCpu) / Median(plainCpu) - 1) * 100);
    std::printf("fitted to %d x %d: median %.1f ms, %.2f of full size (target <= 0.50)\n",
                fitted.room.width(), fitted.room.height(), Median(fittedMs),
                Median(fittedMs) / Median(ours));
    std::printf("  processor time: %.1f ms, %.2f of full size\n", Median(fittedCpu),
                Median(fittedCpu) / Median(plainCpu));
    std::printf("dialog preview: median %.1f ms (target <= 25) beside the full load's %.1f ms\n",
                Median(previewMs), Median(ours));
    std::printf("  processor time: %.1f ms beside the full load's %.1f ms\n", Median(previewCpu),
                Median(plainCpu));
    std::printf("djpeg -scale 1/8 (whole process), the floor of both: median %.1f ms\n",
                Median(djpegEighth));
    std::printf(
        "memory: idle %.1f MiB, peak %.1f MiB; growth %.1f MiB for %.1f MiB of pixels "
        "(%.2f x, target <= 1.30)\n",
        static_cast<double>(idleKb) / 1024, static_cast<double>(peakKb) / 1024, growthMb, decodedMb,
        growthMb / decodedMb);
    PrintWindowFigures(path, 5, argv[0]);
    return 0;
}
