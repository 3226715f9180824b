/*
 * Checks the JPEG reader from header to painted pixels. Tests encode a small known picture, patch
 * or cut the bytes where a fault is wanted, read them, adopt options if needed and then paint or
 * decode. The order matters: loading deals with the header, options are adopted before the decode
 * they steer, and the decoded image is looked at after it. Faults in the header therefore appear
 * in the read result, faults in the scan at the first paint. Colours are compared with a
 * tolerance, except where two decodes of the same bytes are compared.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>
#include <string>
#include <vector>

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
    // Painted last, so it covers both halves. At 64 x 32 the halves meet at x = 32 and white fills
    // rows 0 to 7; at 256 x 256 it fills rows 0 to 63.
    painter.fillRect(0, 0, size.width(), size.height() / 4, Qt::white);
    return image;
}

bool Near(QRgb actual, QColor expected, int tolerance = 24) {
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

JpegPicture& AsJpeg(PictureResult& result) {
    // The cast is unchecked: call this for a result that is ok() and came from the JPEG reader.
    // The reference lives as long as the picture in the result.
    return static_cast<JpegPicture&>(*result.picture);
}

PictureResult Read(const std::vector<std::uint8_t>& bytes) {
    // The span just points at the bytes. Many tests pass a temporary vector that is gone before
    // the first paint, so the picture must not depend on the caller's memory after this returns.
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
        // Expected at (4, 20), below the white rows and in the red half. Grey is 85 because the
        // encoder averages 255, 0 and 0.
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
        // Orientation 6 sends (x, y) of the 64 x 32 pattern to (31 - y, x): the white corner (2,
        // 2) lands on (29, 2) and the blue one (61, 29) on (2, 61). Orientation 8 sends it to (y,
        // 63 - x), which swaps the two results.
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
    // Cut after 100 bytes, this file must give the same number as one with nothing between its
    // start and end markers: running out of data in the header counts as a file without an image.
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
}

std::size_t ScanStart(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        // FF DA is the start-of-scan marker, so the compressed data begin here. With no such
        // marker the size is returned, which makes the scan empty. Writing the bound as i + 1 <
        // size() also copes with an empty vector, where size() - 1 would wrap.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            return i;
        }
    }
    return bytes.size();
}

TEST(JpegPicture, ADamagedScanReportsOnceAtFirstPaintAndKeepsWhatWasDecoded) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({256, 256}), JpegKind::kColour);
    // Three quarters of the way into the scan: with a start at 600 and 3000 bytes in all it is 600
    // + 2400 * 3 / 4 = 2400. The header stays whole and the top rows come before the damage.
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
    // Half the scan goes, and the end-of-image marker with it. Unlike a misplaced marker, missing
    // data are no error here: the paint returns no message.
    bytes.resize(ScanStart(bytes) + (bytes.size() - ScanStart(bytes)) / 2);
    PictureResult result = Read(bytes);
    ASSERT_TRUE(result.ok());
    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    EXPECT_TRUE(Near(canvas.pixel(8, 2), Qt::white));
    // Blocks with no data decode to the middle of the range, 128 in each channel.
    EXPECT_TRUE(Near(canvas.pixel(8, 250), QColor(0x80, 0x80, 0x80))) << "the rest is grey";
}

// A few bytes of scan under a header that claims a big picture: the rows the data never reached
// are grey, and a damaged end is still reported.
TEST(JpegPicture, AScanFarShorterThanItsFrameEndsGrey) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({64, 64}), JpegKind::kColour);
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        // FF C0 opens the frame header, and the loop's bound keeps its size bytes inside the
        // vector. Height is stored high byte first, so 10 00 means 4096, while the scan still
        // holds data for 64 rows.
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
            // FD E8 is 253 * 256 + 232 = 65000, written into both the height and the width.
            bytes[i + 5] = bytes[i + 7] = 0xFD;
            bytes[i + 6] = bytes[i + 8] = 0xE8;
            break;
        }
    }
    const PictureResult result = Read(bytes);
    EXPECT_FALSE(result.ok());
    // Refused while loading, from the claimed size alone, under libjpeg's out-of-memory number.
    EXPECT_EQ(result.error, messages::JpegError(JERR_OUT_OF_MEMORY));
}

// Far more colours than any palette holds, so the palette is as full as it may be.
QImage ColourfulPicture() {
    QImage image(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Red and green encode x and y, so all 128 * 128 = 16384 pixels differ before
            // encoding.
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) & 0xFF));
        }
    }
    return image;
}

TEST(JpegPicture, PaletteScreensGet236Colours) {
    PictureOptions palette;
    palette.paletteScreen = true;
    PictureResult result = Read(EncodeJpeg(TestPattern(), JpegKind::kColour));
    PictureResult colourful = Read(EncodeJpeg(ColourfulPicture(), JpegKind::kColour));
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(colourful.ok());
    ASSERT_TRUE(result.picture->Adopt(palette));
    ASSERT_TRUE(colourful.picture->Adopt(palette));
    QImage canvas;
    EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
    EXPECT_FALSE(PaintOnce(*colourful.picture).has_value());
    const QImage& decoded = AsJpeg(result).Image();
    EXPECT_EQ(decoded.format(), QImage::Format_Indexed8);
    EXPECT_TRUE(Near(canvas.pixel(4, 20), Qt::red, 40));
    // The colourful picture has to fill the palette; the simple pattern is not held to a count.
    EXPECT_EQ(AsJpeg(colourful).Image().colorCount(), 236);
}

QColor Negative(QColor colour) {
    return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

// Inverted as it is decoded: every colour form, the palette one too, shows its negative.
TEST(JpegPicture, InvertedPicturesShowTheirNegative) {
    const struct {
        const char* name;
        JpegKind kind;
        bool palette;
        // The colour before inversion; the test negates it, so red is looked for as cyan and grey
        // 85 as 170.
        QColor left;
    } cases[] = {
        {"colour", JpegKind::kColour, false, Qt::red},
        {"progressive", JpegKind::kProgressive, false, Qt::red},
        {"greyscale", JpegKind::kGrey, false, QColor(85, 85, 85)},
        {"Adobe CMYK", JpegKind::kAdobeCmyk, false, Qt::red},
        {"palette", JpegKind::kColour, true, Qt::red},
        {"Adobe CMYK on a palette screen", JpegKind::kAdobeCmyk, true, Qt::red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureOptions invert;
        invert.invert = true;
        invert.paletteScreen = c.palette;
        PictureResult result = Read(EncodeJpeg(TestPattern(), c.kind));
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        ASSERT_TRUE(result.picture->Adopt(invert));
        QImage canvas;
        EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
        EXPECT_EQ(canvas.size(), QSize(64, 32));
        EXPECT_TRUE(Near(canvas.pixel(4, 20), Negative(c.left), 40))
            << std::hex << canvas.pixel(4, 20);
        EXPECT_TRUE(Near(canvas.pixel(60, 2), Qt::black, 40)) << std::hex << canvas.pixel(60, 2);
    }
}

// Rows are inverted a vector of pixels at a time, and the pixels left over one by one. Every
// width up to a little over twice the widest step (eight pixels) and either side of a few of its
// multiples beyond, with either step: every pixel of the inverted picture is the negative of the
// plain one, the right-most column too.
class JpegInversionStep : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Skipping in SetUp() keeps the test body from running, so the eight-pixel step is not
        // asked of a processor without it. The four-pixel case is not skipped.
        if (GetParam() && !JpegWideInversionAvailable()) {
            GTEST_SKIP() << "this processor has no eight-pixel step (AVX2)";
        }
    }
};

TEST_P(JpegInversionStep, ReachesEveryPixelAtEveryWidth) {
    std::vector<int> widths;
    // Widths 1 to 17 leave every possible remainder after steps of four or eight: 17 is two steps
    // of eight and one pixel, 15 is one step and seven.
    for (int width = 1; width <= 17; ++width) {
        widths.push_back(width);
    }
    widths.insert(widths.end(), {23, 25, 31, 33});
    PictureOptions invert;
    invert.invert = true;
    invert.wideInversion = GetParam();
    for (const int width : widths) {
        SCOPED_TRACE(testing::Message() << width << " wide");
        QImage varied(width, 3, QImage::Format_RGB32);
        for (int y = 0; y < varied.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                // Each column gets its own colour before encoding, so a pixel taken from a
                // neighbour can be told apart. Green does not wrap: at the largest width, 33, it
                // ends at 255 - 32 * 7 = 31.
                varied.setPixel(x, y, qRgb((x * 15) & 0xFF, (255 - x * 7) & 0xFF, 40 + y * 80));
            }
        }
        const std::vector<std::uint8_t> bytes = EncodeJpeg(varied, JpegKind::kColour);
        PictureResult plain = Read(bytes);
        // Both pictures come from the same bytes, so JPEG's losses are the same in each and the
        // comparison can be exact.
        PictureResult inverted = Read(bytes);
        ASSERT_TRUE(plain.ok() && inverted.ok());
        ASSERT_TRUE(inverted.picture->Adopt(invert));
        ASSERT_FALSE(AsJpeg(plain).Decode().has_value());
        ASSERT_FALSE(AsJpeg(inverted).Decode().has_value());
        const QImage& before = AsJpeg(plain).Image();
        const QImage& after = AsJpeg(inverted).Image();
        ASSERT_EQ(after.size(), QSize(width, 3));
        std::string missed;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                // The mask flips red, green and blue and leaves the top byte: 0xFFFF0000 becomes
                // 0xFF00FFFF.
                if (after.pixel(x, y) != (before.pixel(x, y) ^ 0x00FFFFFFu)) {
                    missed += " " + std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
        EXPECT_TRUE(missed.empty()) << "not the negative at" << missed;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, JpegInversionStep, ::testing::Values(true, false),
                         [](const auto& param) {
                             return std::string(param.param ? "EightPixels" : "FourPixels");
                         });

TEST(JpegPicture, ADamagedScanShowsInvertedUpToTheDamage) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(TestPattern({256, 256}), JpegKind::kColour);
    const std::size_t middle = ScanStart(bytes) + (bytes.size() - ScanStart(bytes)) * 3 / 4;
    bytes[middle] = 0xFF;
    bytes[middle + 1] = 0xD8;
    PictureResult result = Read(bytes);
    ASSERT_TRUE(result.ok());
    PictureOptions invert;
    invert.invert = true;
    result.picture->Adopt(invert);
    QImage canvas;
    EXPECT_EQ(PaintOnce(*result.picture, &canvas), messages::JpegError(JERR_SOI_DUPLICATE));
    // White fills rows 0 to 63 and red follows, so rows 2 and 100 test two colours above the
    // damage; their negatives are black and cyan.
    EXPECT_TRUE(Near(canvas.pixel(8, 2), Qt::black)) << "white rows before the damage";
    EXPECT_TRUE(Near(canvas.pixel(8, 100), Qt::cyan)) << "red rows before the damage";
    EXPECT_FALSE(PaintOnce(*result.picture).has_value()) << "reported once only";
}

// Fitting decodes at libjpeg's smallest scale that still covers the shown size, then smooths
// down to it: a big photo is never decoded whole.
TEST(JpegPicture, FittingDecodesAtAReducedSize) {
    const struct {
        QSize room;
        // Orientation 6 makes the picture 256 x 512 upright, which fits a room of 100 x 100 as 50
        // x 100. Turned back to the stored direction that is 100 x 50, so the scale is again a
        // quarter; an eighth, 64 x 32, would be too small.
        std::uint8_t orientation;
        QSize shown;
        QSize decoded;  // as stored, before the orientation
    } cases[] = {
        {{100, 100}, 1, {100, 50}, {128, 64}},    // a quarter: 128 x 64 covers 100 x 50
        {{40, 400}, 1, {40, 20}, {64, 32}},       // an eighth: 64 x 32
        {{600, 300}, 1, {512, 256}, {512, 256}},  // it fits: natural size, full scale
        {{100, 100}, 6, {50, 100}, {128, 64}},    // turned on its side by its EXIF orientation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.room.width() << " x " << c.room.height() << " #" << int{c.orientation});
        PictureResult result = Read(EncodeJpeg(TestPattern({512, 256}), JpegKind::kColour,
                                               ExifWithOrientation(c.orientation)));
        ASSERT_TRUE(result.ok());
        PictureOptions fit;
        fit.room = c.room;
        result.picture->Adopt(fit);
        EXPECT_EQ(result.picture->Size(), c.shown);
        QImage canvas;
        EXPECT_FALSE(PaintOnce(*result.picture, &canvas).has_value());
        // DecodedSize() is what libjpeg delivered; Image() is already smoothed to the shown size
        // and turned.
        EXPECT_EQ(AsJpeg(result).DecodedSize(), c.decoded);
        EXPECT_EQ(AsJpeg(result).Image().size(), c.shown);
    }
    PictureResult result = Read(EncodeJpeg(TestPattern({512, 256}), JpegKind::kColour));
    PictureOptions fit;
    fit.room = QSize(100, 100);
    result.picture->Adopt(fit);
    QImage canvas;
    PaintOnce(*result.picture, &canvas);
    // Shown at 100 x 50, the halves meet at x = 50 and the white band takes about the top 12 rows.
    EXPECT_TRUE(Near(canvas.pixel(10, 40), Qt::red)) << "the colours are where they were";
    EXPECT_TRUE(Near(canvas.pixel(90, 40), Qt::blue));
    EXPECT_TRUE(Near(canvas.pixel(10, 4), Qt::white));
}

// A decode told to stop (the preview of a selection already left) decodes no row more: the rows
// not reached are grey. Not told, the same picture decodes whole.
TEST(JpegPicture, ADecodeToldToStopLeavesTheRestGrey) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "told to stop" : "not told");
        PictureResult result = Read(EncodeJpeg(TestPattern({512, 256}), JpegKind::kColour));
        ASSERT_TRUE(result.ok());
        // Set before the decode starts. The options hold its address, so it must stay alive until
        // Decode() returns.
        const DrawStop stop(stopped);
        PictureOptions options;
        options.stop = &stop;
        result.picture->Adopt(options);
        EXPECT_FALSE(result.picture->Decode().has_value());
        const QImage& image = AsJpeg(result).Image();
        ASSERT_EQ(image.size(), QSize(512, 256));
        const QColor left = stopped ? QColor(0x80, 0x80, 0x80) : QColor(Qt::red);
        EXPECT_TRUE(Near(image.pixel(10, 200), left))
            << QColor(image.pixel(10, 200)).name().toStdString();
        // Row 10 lies in the white band near the top; grey even there shows that the stop took
        // effect before the first rows.
        EXPECT_TRUE(Near(image.pixel(10, 10), stopped ? left : QColor(Qt::white)));
    }
}

TEST(JpegCorpus, EveryFileMeetsItsClass) {
    SweepCorpusFormat("jpeg", ReadJpegPicture, {QStringLiteral("JPEG error #")});
}

// The same files decoded at reduced scales and inverted, as the preview and a fitted, inverted
// opening decode them.
TEST(JpegCorpus, EveryFileMeetsItsClassFittedAndInverted) {
    for (const QSize room : {QSize(156, 156), QSize(40, 300)}) {
        SCOPED_TRACE(room.width());
        // The wrapper hands the sweep pictures that already carry the options, so its checks run
        // on the reduced, inverted decode.
        SweepCorpusFormat("jpeg",
                          [room](ByteSpan bytes) {
                              PictureResult result = ReadJpegPicture(bytes);
                              PictureOptions options;
                              options.invert = true;
                              options.room = room;
                              if (result.ok()) {
                                  // Taken before Adopt(), since Size() afterwards answers with the
                                  // shown size.
                                  const QSize natural = result.picture->Size();
                                  result.picture->Adopt(options);
                                  EXPECT_EQ(result.picture->Size(), ShownSize(natural, options));
                              }
                              return result;
                          },
                          {QStringLiteral("JPEG error #")});
    }
}

}  // namespace
}  // namespace kestrovan::test
