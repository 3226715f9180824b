// The loader's table of formats: every extension in any letter case reaches its reader, and a
// file whose data end early fails at load unless its format decodes at the first paint.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/metafile/MetafileBuilders.h"
#include "tests/support/CorpusSweep.h"
#include "ui/library/PictureLoader.h"

namespace kestrovan {
namespace {

// Detailed enough that the pixels, not the headers, take most of any file.
QByteArray Encoded(const char* format) {
    QImage image(128, 96, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) & 0xFF));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray FromVector(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// A whole file of each format, as the table lists them.
QByteArray Sample(const QString& extension) {
    if (extension == "jpg" || extension == "jpeg") {
        return Encoded("JPG");
    }
    if (extension == "bmp" || extension == "ico") {
        return Encoded(extension == "bmp" ? "BMP" : "ICO");
    }
    if (extension == "wmf") {
        return FromVector(
            test::WmfBuilder().SolidBrush(test::kRed).Select(0).Rectangle(0, 0, 500, 500).Build());
    }
    return FromVector(
        test::EmfBuilder(64).SolidBrush(1, test::kRed).Select(1).Rectangle(0, 0, 50, 50).Build());
}

TEST(PictureLoader, EveryFormatOfTheTableLoadsAndAFileCutShortFailsWhereItsFormatSays) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const PictureFormat& format : PictureFormats()) {
        SCOPED_TRACE(format.extension.toStdString());
        const QByteArray whole = Sample(format.extension);
        ASSERT_FALSE(whole.isEmpty());
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(folder.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            return file.fileName();
        };
        PictureResult result = LoadPictureFile(write("whole." + format.extension.toUpper(), whole));
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_FALSE(result.picture->Size().isEmpty());
        EXPECT_FALSE(test::PaintOnce(*result.picture).has_value());

        PictureResult cut =
            LoadPictureFile(write("cut." + format.extension, whole.left(whole.size() * 9 / 10)));
        EXPECT_EQ(cut.ok(), format.decodesAtFirstPaint) << cut.error.toStdString();
        EXPECT_EQ(FindPictureFormat(format.extension.toUpper()), &format);
    }
    EXPECT_EQ(FindPictureFormat("png"), nullptr);
    EXPECT_EQ(FindPictureFormat(""), nullptr);
}

}  // namespace
}  // namespace kestrovan
