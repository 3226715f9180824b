// Renders of every EMF and WMF file of the shared picture corpus, for checking that a change to
// the metafile player leaves each drawing byte for byte as it was. Each file is read with the
// program's own reader and drawn at its natural size onto white, at device pixel ratio 1 and 2;
// one line per file gives the SHA-256 of both renders' pixels, or "refused" with the reader's
// message. Run it before and after the change and compare the two outputs with diff.
//
//   metafile_renders [corpus folder] [folder for PNG files]
//
// The corpus folder (default: ../shared/corpus beside the project) is read in place; with a second
// argument, each render is also written there as a PNG, to look at.
#include <QApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/CorpusMetafiles.h"
#include "ui/metafile/MetafileReader.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

QImage Render(kestrovan::Picture& picture, int pixelRatio) {
    QImage image(picture.Size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.Draw(painter, QPoint(0, 0));
    painter.end();
    return image;
}

void AddPixels(QCryptographicHash& hash, const QImage& image) {
    const auto rowBytes = static_cast<qsizetype>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : bench::DefaultCorpus();
    const fs::path pngs = argc > 2 ? fs::path(argv[2]) : fs::path();
    const std::vector<fs::path> files = bench::CorpusMetafiles(corpus, "");
    if (files.empty()) {
        std::fprintf(stderr, "no metafiles under %s\n", corpus.string().c_str());
        return 1;
    }
    int drawn = 0;
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, corpus).string();
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        kestrovan::PictureResult result =
            kestrovan::ReadMetafilePicture(kestrovan::ByteSpan(bytes.data(), bytes.size()));
        if (!result.ok()) {
            std::printf("refused %s  %s\n", result.error.toUtf8().constData(), name.c_str());
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int ratio : {1, 2}) {
            const QImage image = Render(*result.picture, ratio);
            AddPixels(hash, image);
            if (!pngs.empty()) {
                std::string flat = name;
                std::replace(flat.begin(), flat.end(), '/', '_');
                image.save(QString::fromStdString(
                    (pngs / (flat + "@" + std::to_string(ratio) + ".png")).string()));
            }
        }
        ++drawn;
        std::printf("%s  %s\n", hash.result().toHex().constData(), name.c_str());
    }
    std::printf("files: %zu, drawn: %d\n", files.size(), drawn);
    return 0;
}
