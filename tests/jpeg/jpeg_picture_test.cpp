#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "tests/jpeg/JpegEncoder.h"
#include "tests/support/CorpusSweep.h"
#include "ui/common/PictureMessages.h"
#include "ui/jpeg/JpegPicture.h"

namespace kestrovan::test {
namespace {

// Left half red, right half blue, top quarter white: colours and orientation are easy to see.
QImage TestPattern(QSize size = {64, 32}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(size.width() / 2, 0, size.width() / 2, size.height(), Qt::blue);
    painter.fillRect(0, 0, size.width(), size.height() / 4, Qt::white);
    return image;
}

bool Near(QRgb actual, QColor expected, int tolerance = 24) {
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

JpegPicture& AsJpeg(PictureResult& result) {
    return static_cast<JpegPicture&>(*result.picture);
}

PictureResult Read(const std::vector<std::uint8_t>& bytes) {
    return ReadJpegPicture(ByteSpan(bytes.data(), bytes.size()));
}

TEST(JpegPicture, LoadReadsTheHeaderOnlyAndFirstPaintDecodes) {
    PictureResult result = Read(EncodeJpeg(TestPattern(), JpegKind::kColour));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.picture->Size(), QSize(64, 32));
    EXPECT_FALSE(AsJpeg(result).Decoded());

    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    EXPECT_TRUE(AsJpeg(result).Decoded());
    EXPECT_TRUE(Near(canvas.pixel(4, 20), Qt::red));
    EXPECT_TRUE(Near(canvas.pixel(60, 20), Qt::blue));
    EXPECT_TRUE(Near(canvas.pixel(60, 2), Qt::white));
}

TEST(JpegPicture, DecodesEveryColourForm) {
    const struct {
        const char* name;
        JpegKind kind;
        QColor left;
    } cases[] = {
        {"progressive", JpegKind::kProgressive, Qt::red},
        {"greyscale", JpegKind::kGrey, QColor(85, 85, 85)},
        {"Adobe CMYK", JpegKind::kAdobeCmyk, Qt::red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureResult result = Read(EncodeJpeg(TestPattern(), c.kind));
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        QImage canvas;
        EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
        EXPECT_TRUE(Near(canvas.pixel(4, 20), c.left)) << std::hex << canvas.pixel(4, 20);
    }
}

TEST(JpegPicture, AppliesTheExifOrientation) {
    const struct {
        std::uint8_t orientation;
        QSize size;
        QPoint whiteCorner;  // where the pattern's top-left white band ends up
        QPoint blueCorner;   // where its bottom-right blue ends up
    } cases[] = {
        {1, {64, 32}, {2, 2}, {61, 29}},
        {3, {64, 32}, {61, 29}, {2, 2}},
        {6, {32, 64}, {29, 2}, {2, 61}},
        {8, {32, 64}, {2, 61}, {29, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        PictureResult result =
            Read(EncodeJpeg(TestPattern(), JpegKind::kColour, ExifWithOrientation(c.orientation)));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.picture->Size(), c.size);
        QImage canvas;
        PaintOnce(*result.picture, &canvas);
        EXPECT_TRUE(Near(canvas.pixel(c.whiteCorner), Qt::white));
        EXPECT_TRUE(Near(canvas.pixel(c.blueCorner), Qt::blue));
    }
}

TEST(JpegPicture, HeaderFaultsGiveLibjpegsNumbers) {
    const std::vector<std::uint8_t> valid = EncodeJpeg(TestPattern(), JpegKind::kColour);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int code;
    } cases[] = {
        {"empty file", {}, JERR_INPUT_EMPTY},
        {"random bytes", {0x12, 0x34, 0x56, 0x78, 0x9A}, JERR_NO_SOI},
        {"start and end markers only", {0xFF, 0xD8, 0xFF, 0xD9}, JERR_NO_IMAGE},
        {"cut inside the header", {valid.begin(), valid.begin() + 100}, JERR_NO_IMAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureResult result = Read(c.bytes);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, messages::JpegError(c.code));
    }
    EXPECT_EQ(JERR_INPUT_EMPTY, 42);  // the number users of the program have always seen
}

std::size_t ScanStart(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            return i;
        }
    }
    return bytes.size();
}

TEST(JpegPicture, ADamagedScanReportsOnceAtFirstPaintAndKeepsWhatWasDecoded) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({256, 256}), JpegKind::kColour);
    const std::size_t middle = ScanStart(bytes) + (bytes.size() - ScanStart(bytes)) * 3 / 4;
    bytes[middle] = 0xFF;
    bytes[middle + 1] = 0xD8;  // a second start-of-image marker
    PictureResult result = Read(bytes);
    ASSERT_TRUE(result.ok()) << "the header is intact, so loading succeeds";

    QImage canvas;
    EXPECT_EQ(PaintOnce(*result.picture, &canvas), messages::JpegError(JERR_SOI_DUPLICATE));
    EXPECT_TRUE(Near(canvas.pixel(8, 2), Qt::white)) << "rows before the damage are drawn";
    EXPECT_FALSE(PaintOnce(*result.picture).has_value()) << "reported once only";
}

TEST(JpegPicture, TruncatedScanDrawsWithoutAMessage) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({256, 256}), JpegKind::kColour);
    bytes.resize(ScanStart(bytes) + (bytes.size() - ScanStart(bytes)) / 2);
    PictureResult result = Read(bytes);
    ASSERT_TRUE(result.ok());
    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    EXPECT_TRUE(Near(canvas.pixel(8, 2), Qt::white));
    EXPECT_TRUE(Near(canvas.pixel(8, 250), QColor(0x80, 0x80, 0x80))) << "the rest is grey";
}

// A few bytes of scan under a header that claims a big picture: the rows the data never reached
// are grey, and a damaged end is still reported.
TEST(JpegPicture, AScanFarShorterThanItsFrameEndsGrey) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({64, 64}), JpegKind::kColour);
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = 0x10;  // 4096 rows
            bytes[i + 6] = 0x00;
            break;
        }
    }
    PictureResult result = Read(bytes);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.picture->Size(), QSize(64, 4096));
    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    EXPECT_TRUE(Near(canvas.pixel(8, 2), Qt::white)) << "the rows the data hold are drawn";
    EXPECT_TRUE(Near(canvas.pixel(8, 4000), QColor(0x80, 0x80, 0x80)));

    std::vector<std::uint8_t> damaged = bytes;
    const std::size_t end = damaged.size() - 2;  // the end-of-image marker
    damaged[end + 1] = 0xD8;                     // ... made a second start-of-image
    result = Read(damaged);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(PaintOnce(*result.picture), messages::JpegError(JERR_SOI_DUPLICATE));
}

TEST(JpegPicture, ClaimedSizesBeyondTheCapAreRefused) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern(), JpegKind::kColour);
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 65000 x 65000.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = bytes[i + 7] = 0xFD;
            bytes[i + 6] = bytes[i + 8] = 0xE8;
            break;
        }
    }
    const PictureResult result = Read(bytes);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, messages::JpegError(JERR_OUT_OF_MEMORY));
}

TEST(JpegPicture, PaletteScreensGet236Colours) {
    SetJpegPaletteMode(true);
    PictureResult result = Read(EncodeJpeg(TestPattern(), JpegKind::kColour));
    ASSERT_TRUE(result.ok());
    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    SetJpegPaletteMode(false);
    const QImage& decoded = AsJpeg(result).Image();
    EXPECT_EQ(decoded.format(), QImage::Format_Indexed8);
    EXPECT_LE(decoded.colorCount(), 236);
    EXPECT_TRUE(Near(canvas.pixel(4, 20), Qt::red, 40));
}

TEST(JpegCorpus, EveryFileMeetsItsClass) {
    SweepCorpusFormat("jpeg", ReadJpegPicture, {QStringLiteral("JPEG error #")});
}

}  // namespace
}  // namespace kestrovan::test
