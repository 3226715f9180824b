// Metafile load and first paint: for every "good" EMF and WMF file of the shared picture corpus,
// the time to read it and draw it once at its natural size. Prints each file's time, then the
// maximum and the median (targets: none above 100 ms, median below 10 ms). Last, a poster-size
// drawing (about 12000 x 15500 at 96 dpi, 61 fills over the whole sheet) painted into a window of
// 800 x 600: what one paint of the part a window shows costs (median of 9).
//
//   metafile_bench [corpus folder]     (default: ../shared/corpus beside the source tree)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"
#include "ui/metafile/MetafileReader.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Milliseconds to load the metafile and paint it once; negative when it does not load.
double LoadAndPaint(const std::vector<std::uint8_t>& bytes) {
    QElapsedTimer timer;
    timer.start();
    kestrovan::PictureResult result =
        kestrovan::ReadMetafilePicture(kestrovan::ByteSpan(bytes.data(), bytes.size()));
    if (!result.ok()) {
        return -1;
    }
    QImage image(result.picture->Size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    result.picture->Draw(painter, QPoint(0, 0));
    painter.end();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds of one paint of the metafile fitted to a full screen of 1920 x 1080, as the
// window shows it at each show once it was opened fitted (the paint alone: it was read before);
// negative when it does not load.
double PaintFittedFullScreen(const std::vector<std::uint8_t>& bytes) {
    kestrovan::PictureResult result =
        kestrovan::ReadMetafilePicture(kestrovan::ByteSpan(bytes.data(), bytes.size()));
    if (!result.ok()) {
        return -1;
    }
    kestrovan::PictureOptions fitted;
    fitted.room = QSize(1920, 1080);
    std::unique_ptr<kestrovan::Picture> picture =
        kestrovan::ApplyOptions(std::move(result.picture), fitted);
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&screen);
    picture->Draw(painter, QPoint(0, 0));
    painter.end();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds to paint the part of a poster-size drawing a window of 800 x 600 shows.
double PaintPosterWindow(kestrovan::Picture& poster) {
    QImage window(800, 600, QImage::Format_RGB32);
    window.fill(Qt::white);
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&window);
    poster.Draw(painter, QPoint(24, 24));
    painter.end();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void MeasurePoster() {
    constexpr int kWidth = 12094;
    constexpr int kHeight = 15496;
    kestrovan::test::EmfBuilder builder;
    builder.FrameSize(kWidth, kHeight);
    for (std::uint32_t i = 0; i < 61; ++i) {
        builder.SolidBrush(1, i % 2 == 0 ? kestrovan::test::kRed : kestrovan::test::kBlue)
            .Select(1)
            .Rectangle(0, 0, kWidth, kHeight);
    }
    kestrovan::PictureResult result = kestrovan::test::Read(builder.Build());
    if (!result.ok()) {
        std::printf("poster: %s\n", result.error.toStdString().c_str());
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        times.push_back(PaintPosterWindow(*result.picture));
    }
    std::sort(times.begin(), times.end());
    std::printf("poster %d x %d, 800 x 600 window: median %.2f ms  max %.2f ms\n",
                result.picture->Size().width(), result.picture->Size().height(), times[4],
                times.back());
}

// The shared corpus beside the project: <project>/../shared/corpus, from this file's place.
fs::path DefaultCorpus() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : DefaultCorpus();
    std::vector<double> times;
    std::vector<std::pair<double, std::string>> fittedTimes;
    for (const char* format : {"emf", "wmf"}) {
        const fs::path dir = corpus / format / "good";
        if (!fs::is_directory(dir)) {
            std::printf("no folder %s\n", dir.string().c_str());
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& path : files) {
            const std::vector<std::uint8_t> bytes = ReadFile(path);
            const double ms = LoadAndPaint(bytes);
            const double fitted = PaintFittedFullScreen(bytes);
            std::printf("%9.2f ms  fitted to 1920 x 1080: %9.2f ms  %s\n", ms, fitted,
                        path.filename().string().c_str());
            if (ms >= 0) {
                times.push_back(ms);
                fittedTimes.emplace_back(fitted, path.filename().string());
            }
        }
    }
    if (times.empty()) {
        std::printf("no files measured\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("files %zu  max %.2f ms  median %.2f ms\n", times.size(), times.back(),
                times[times.size() / 2]);
    std::sort(fittedTimes.begin(), fittedTimes.end());
    std::size_t overFrame = 0;
    for (const auto& [ms, name] : fittedTimes) {
        overFrame += ms > 16 ? 1 : 0;
    }
    std::printf(
        "one paint fitted to 1920 x 1080: max %.2f ms (%s)  median %.2f ms  over a frame "
        "(16 ms): %zu of %zu\n",
        fittedTimes.back().first, fittedTimes.back().second.c_str(),
        fittedTimes[fittedTimes.size() / 2].first, overFrame, fittedTimes.size());
    MeasurePoster();
    return 0;
}
