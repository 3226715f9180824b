// Whether the picture box's render of a metafile on a worker shows what a paint straight onto the
// box shows, for every good EMF and WMF file of the shared picture corpus: each is read with the
// program's own reader, rendered as the box renders it (PictureRender: onto an image filled with
// the box's white, then copied onto the box) and painted straight onto white, at its natural size
// and at device pixel ratio 1 and 2. One line per file gives the pixels that differ and the largest
// difference of a colour channel; a file the box would not render on a worker (too large an
// image) says so.
//
//   metafile_render_match [corpus folder]
//
// The corpus folder (default: ../shared/corpus beside the project) is read in place.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/CorpusMetafiles.h"
#include "ui/metafile/MetafileReader.h"
#include "ui/vcl/PictureRender.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

QImage OnWhite(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// What the box shows when it paints the picture straight.
QImage Direct(kestrovan::Picture& picture, qreal ratio) {
    QImage image = OnWhite(picture.Size(), ratio);
    QPainter painter(&image);
    picture.Draw(painter, QPoint(0, 0));
    return image;
}

// What the box shows when it copies the worker's finished render; null when none came.
QImage FromWorker(const std::shared_ptr<kestrovan::Picture>& picture, qreal ratio) {
    bool finished = false;
    kestrovan::PictureRender render([&finished] { finished = true; });
    render.SetPicture(picture);
    if (const QImage* done = render.Finished(picture->Size(), ratio, Qt::white)) {
        finished = true;
        (void)done;
    }
    QElapsedTimer patience;
    patience.start();
    while (!finished && patience.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!finished) {
        return {};
    }
    QImage image = OnWhite(picture->Size(), ratio);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), render.Latest(Qt::white));
    return image;
}

struct Difference {
    long pixels = 0;
    int channel = 0;  // the largest difference of one colour channel
};

Difference Compare(const QImage& a, const QImage& b) {
    Difference difference;
    if (a.size() != b.size()) {
        difference.pixels = -1;
        return difference;
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (left[x] == right[x]) {
                continue;
            }
            ++difference.pixels;
            const int channel = std::max({std::abs(qRed(left[x]) - qRed(right[x])),
                                          std::abs(qGreen(left[x]) - qGreen(right[x])),
                                          std::abs(qBlue(left[x]) - qBlue(right[x])),
                                          std::abs(qAlpha(left[x]) - qAlpha(right[x]))});
            difference.channel = std::max(difference.channel, channel);
        }
    }
    return difference;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : bench::DefaultCorpus();
    const std::vector<fs::path> files = bench::CorpusMetafiles(corpus, "good");
    if (files.empty()) {
        std::fprintf(stderr, "no good metafiles under %s\n", corpus.string().c_str());
        return 1;
    }
    int same = 0;
    int differing = 0;
    int notOnWorker = 0;
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, corpus).string();
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        kestrovan::PictureResult result =
            kestrovan::ReadMetafilePicture(kestrovan::ByteSpan(bytes.data(), bytes.size()));
        if (!result.ok()) {
            std::printf("refused (%s)  %s\n", result.error.toUtf8().constData(), name.c_str());
            continue;
        }
        const std::shared_ptr<kestrovan::Picture> picture = std::move(result.picture);
        const QSize size = picture->Size();
        std::string line;
        bool allSame = true;
        bool worker = true;
        for (const qreal ratio : {1.0, 2.0}) {
            if (!kestrovan::PictureRender::Takes(*picture, size, ratio)) {
                line += " @" + std::to_string(static_cast<int>(ratio)) + ": not on a worker;";
                worker = false;
                continue;
            }
            const QImage direct = Direct(*picture, ratio);
            const QImage rendered = FromWorker(picture, ratio);
            const Difference difference = Compare(direct, rendered);
            char text[96];
            std::snprintf(text, sizeof text, " @%d: %ld px differ, max %d;",
                          static_cast<int>(ratio), difference.pixels, difference.channel);
            line += text;
            allSame = allSame && difference.pixels == 0;
        }
        if (!worker) {
            ++notOnWorker;
        } else if (allSame) {
            ++same;
        } else {
            ++differing;
        }
        std::printf("%4d x %-4d%s  %s\n", size.width(), size.height(), line.c_str(), name.c_str());
    }
    std::printf("files: %zu; identical at both ratios: %d, differing: %d, not on a worker: %d\n",
                files.size(), same, differing, notOnWorker);
    return 0;
}
