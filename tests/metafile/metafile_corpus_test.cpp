#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ui/common/PictureMessages.h"
#include "ui/metafile/EmfFile.h"
#include "ui/metafile/EmfPlayer.h"
#include "ui/metafile/MetafileReader.h"

namespace kestrovan::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every corpus file of one format and class.
std::vector<fs::path> CorpusFiles(const char* format, const char* kind) {
    std::vector<fs::path> files;
    const fs::path dir = CorpusDir() / format / kind;
    if (!fs::is_directory(dir)) {
        return files;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An unlikely colour to draw on, so that white-on-white pictures are not mistaken for blank ones.
const QColor kBackground(13, 200, 97);

// Draws on kBackground; where KESTROVAN_METAFILE_RENDERS names a folder, the render is kept there.
QImage RenderOnWhite(Picture& picture, const fs::path& source) {
    QImage image(picture.Size(), QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    picture.Draw(painter, QPoint(0, 0));
    painter.end();
    if (const char* dir = std::getenv("KESTROVAN_METAFILE_RENDERS")) {
        image.save(QString::fromStdString((fs::path(dir) / source.filename()).string() + ".png"));
    }
    return image;
}

bool Blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != kBackground.rgb()) {
                return false;
            }
        }
    }
    return true;
}

class MetafileCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(CorpusDir() / "emf") && !fs::is_directory(CorpusDir() / "wmf")) {
            GTEST_SKIP() << MissingCorpus(CorpusDir());
        }
    }
};

TEST_F(MetafileCorpus, GoodFilesLoadAndPaintSomething) {
    int seen = 0;
    for (const char* format : {"emf", "wmf"}) {
        for (const fs::path& path : CorpusFiles(format, "good")) {
            ++seen;
            const std::vector<std::uint8_t> bytes = ReadFile(path);
            PictureResult result = ReadMetafilePicture(ByteSpan(bytes.data(), bytes.size()));
            EXPECT_TRUE(result.ok()) << path << ": " << result.error.toStdString();
            if (!result.ok()) {
                continue;
            }
            EXPECT_FALSE(result.picture->Size().isEmpty()) << path;
            EXPECT_FALSE(Blank(RenderOnWhite(*result.picture, path))) << path << " is blank";
        }
    }
    EXPECT_GT(seen, 0);
}

// Whether an enhanced metafile that loaded holds a record the player skips as damaged.
bool HasSkippedRecord(const std::vector<std::uint8_t>& bytes) {
    const metafile::EmfParse parse = metafile::ParseEmf(ByteSpan(bytes.data(), bytes.size()));
    const ByteSpan file = ByteSpan(bytes.data(), bytes.size()).first(parse.header.bytes);
    std::size_t offset = parse.header.headerSize;
    while (offset + 8 <= file.size()) {
        const auto field = [&](std::size_t at) {
            return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 |
                   std::uint32_t{file[at + 2]} << 16 | std::uint32_t{file[at + 3]} << 24;
        };
        const std::uint32_t type = field(offset);
        const std::uint32_t size = field(offset + 4);
        if (!metafile::EmfRecordUsable(file.subspan(offset, size), type, parse.header.handles)) {
            return true;
        }
        offset += size;
    }
    return false;
}

// A damaged file fails with a metafile message, unless its record chain holds together and
// the damage lies inside records: then those records are skipped and the rest is drawn.
TEST_F(MetafileCorpus, BadFilesFailWithAMetafileMessageOrSkipTheirDamagedRecords) {
    int loaded = 0;
    for (const char* format : {"emf", "wmf"}) {
        for (const fs::path& path : CorpusFiles(format, "bad")) {
            const std::vector<std::uint8_t> bytes = ReadFile(path);
            PictureResult result = ReadMetafilePicture(ByteSpan(bytes.data(), bytes.size()));
            if (result.ok()) {
                ++loaded;
                EXPECT_EQ(std::string(format), "emf") << path;
                EXPECT_TRUE(HasSkippedRecord(bytes)) << path << " loads without a damaged record";
                EXPECT_FALSE(Blank(RenderOnWhite(*result.picture, path))) << path << " is blank";
                continue;
            }
            EXPECT_TRUE(result.error == messages::kMetafileNotValid ||
                        result.error == messages::kStreamReadError)
                << path << ": " << result.error.toStdString();
        }
    }
    std::printf("damaged files drawn without their damaged records: %d\n", loaded);
}

TEST_F(MetafileCorpus, OtherFilesEitherFailCleanlyOrPaint) {
    for (const char* format : {"emf", "wmf"}) {
        for (const char* kind : {"questionable", "crash", "unsupported"}) {
            for (const fs::path& path : CorpusFiles(format, kind)) {
                const std::vector<std::uint8_t> bytes = ReadFile(path);
                PictureResult result = ReadMetafilePicture(ByteSpan(bytes.data(), bytes.size()));
                if (result.ok()) {
                    RenderOnWhite(*result.picture, path);
                } else {
                    EXPECT_TRUE(result.error == messages::kMetafileNotValid ||
                                result.error == messages::kStreamReadError)
                        << path << ": " << result.error.toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrovan::test
