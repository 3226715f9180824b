// The automatic cycle at 50 ms for 30 s on the real main window sized to a full screen of
// 1920 x 1080 (offscreen), three times: with the built-in picture, with the slowest good metafile
// of the shared corpus fitted to the screen (its finished render copied at each show), and with
// the same metafile played straight at each show, as a picture that cannot be drawn on a worker
// is. Prints for each the window thread's longest stall (the longest gap between the ticks of a
// 1 ms timer, less the millisecond), the phase error (median, p99, max) and the CPU used.
//
//   metafile_cycle_bench [metafile] [seconds]
//   (from the folder that holds sound.mp3; default: libemf2svg__EA-test-file-020.emf)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/StallWatch.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/metafile/MetafileReader.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Records the moment the picture element is shown or hidden, and quits after enough of them.
class PhaseRecorder : public QObject {
  public:
    PhaseRecorder(int wanted, QEventLoop& loop) : wanted_(wanted), loop_(loop) { clock_.start(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            moments_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
            if (static_cast<int>(moments_.size()) > wanted_ + 1) {
                loop_.quit();
            }
        }
        return QObject::eventFilter(watched, event);
    }
    const std::vector<double>& Moments() const { return moments_; }
    int Paints() const { return paints_; }

  private:
    int wanted_;
    QEventLoop& loop_;
    int paints_ = 0;
    QElapsedTimer clock_;
    std::vector<double> moments_;
};

// The metafile as a picture that only draws straight, on the window's thread, at each paint.
class PlayedStraight final : public kestrovan::Picture {
  public:
    explicit PlayedStraight(std::unique_ptr<kestrovan::Picture> inner) : inner_(std::move(inner)) {}
    QSize Size() const override { return inner_->Size(); }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        return inner_->Draw(painter, origin);
    }

  private:
    std::unique_ptr<kestrovan::Picture> inner_;
};

// Runs the window's events for `ms`. A local loop: QCoreApplication::quit() would also close
// the program's windows.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void RunCycle(const char* what, kestrovan::TForm1& form, int phases) {
    form.ScrollBar1->SetPosition(50);
    form.ScrollBar2->SetPosition(50);
    QEventLoop loop;
    PhaseRecorder recorder(phases, loop);
    form.Image1->installEventFilter(&recorder);
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    double longestStall = 0;
    {
        kestrovan::bench::StallWatch stalls;
        stalls.Start();
        form.BitBtn3->click();
        loop.exec();
        // Less the millisecond the watch's timer waits by design.
        longestStall = stalls.LongestMs() - 1.0;
    }
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    form.BitBtn4->click();
    form.Image1->removeEventFilter(&recorder);
    const std::vector<double>& moments = recorder.Moments();
    std::vector<double> errors;
    for (std::size_t i = 2; i < moments.size(); ++i) {
        errors.push_back(std::abs(moments[i] - moments[i - 1] - 50));
    }
    std::printf(
        "%-34s %zu phases, %d paints; longest stall %.1f ms; phase error median %.3f ms, p99 %.3f "
        "ms, "
        "max %.3f ms; CPU %.2f %% of one core\n",
        what, errors.size(), recorder.Paints(), longestStall, Percentile(errors, 0.5),
        Percentile(errors, 0.99), *std::max_element(errors.begin(), errors.end()),
        100.0 * cpu / wallSeconds);
}

std::unique_ptr<kestrovan::Picture> FittedMetafile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    kestrovan::PictureResult result =
        kestrovan::ReadMetafilePicture(kestrovan::ByteSpan(bytes.data(), bytes.size()));
    if (!result.ok()) {
        std::printf("%s: %s\n", path.string().c_str(), result.error.toStdString().c_str());
        return nullptr;
    }
    kestrovan::PictureOptions fitted;
    fitted.room = QSize(1920, 1080);
    return kestrovan::ApplyOptions(std::move(result.picture), fitted);
}

void Show(kestrovan::TForm1& form, std::shared_ptr<kestrovan::Picture> picture) {
    form.Image1->SetPicture(std::move(picture));
    form.Image1->move(0, 0);
    // Its first render ends before the cycle starts, as it does while one looks at the picture.
    RunFor(2000);
}

fs::path DefaultMetafile() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus" /
           "emf" / "good" / "libemf2svg__EA-test-file-020.emf";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const fs::path path = argc >= 2 ? fs::path(argv[1]) : DefaultMetafile();
    const int seconds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 30;
    const int phases = seconds * 1000 / 50;
    std::unique_ptr<kestrovan::Picture> rendered = FittedMetafile(path);
    std::unique_ptr<kestrovan::Picture> straight = FittedMetafile(path);
    if (!rendered || !straight) {
        return 1;
    }
    kestrovan::Application program;
    program.Show();
    kestrovan::TForm1& form = program.MainWindow();
    form.resize(1920, 1080);
    RunFor(1000);
    std::printf("%s fitted to %d x %d, %d s at 50 ms\n", path.filename().string().c_str(),
                rendered->Size().width(), rendered->Size().height(), seconds);
    RunCycle("built-in picture", form, phases);
    Show(form, std::move(rendered));
    RunCycle("metafile, its render copied", form, phases);
    Show(form, std::make_shared<PlayedStraight>(std::move(straight)));
    RunCycle("metafile, played at each show", form, phases);
    return 0;
}
