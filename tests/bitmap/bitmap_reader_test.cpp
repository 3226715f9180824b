#include <gtest/gtest.h>

#include "tests/bitmap/BitmapFixtures.h"
#include "tests/support/CorpusSweep.h"
#include "ui/bitmap/BitmapReader.h"
#include "ui/bitmap/IconReader.h"
#include "ui/common/PictureMessages.h"

namespace kestrovan::test {
namespace {

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kBlack = 0xFF000000;

QImage ImageOf(const PictureResult& result) {
    return static_cast<const RasterPicture&>(*result.picture).Image();
}

struct DecodeCase {
    const char* name;
    DibLayout layout;
    QSize size;
    QRgb topLeft;
    QRgb bottomRight;
};

// Two rows of two pixels; the bottom row comes first in the file unless the height is negative.
std::vector<DecodeCase> DecodeCases() {
    const std::vector<std::uint8_t> rgb24 = {0xFF, 0, 0,    0,    0xFF, 0,    0, 0,   // blue, green
                                             0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};  // red, white
    const std::uint32_t v5 = 124;
    return {
        {"24 bits, bottom-up", {.pixels = rgb24}, {2, 2}, kRed, kGreen},
        {"24 bits, top-down", {.height = -2, .pixels = rgb24}, {2, 2}, kBlue, kWhite},
        {"1 bit",
         {.bitCount = 1, .palette = {0x000000, 0xFFFFFF}, .pixels = {0x40, 0, 0, 0, 0x80, 0, 0, 0}},
         {2, 2},
         kWhite,
         kWhite},
        {"2 bits",
         {.bitCount = 2,
          .palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
          .pixels = {0x1B, 0, 0, 0, 0xB0, 0, 0, 0}},
         {2, 2},
         kGreen,
         kRed},
        {"4 bits",
         {.bitCount = 4,
          .palette = {0x000000, 0xFF0000, 0x00FF00},
          .pixels = {0x12, 0, 0, 0, 0x20, 0, 0, 0}},
         {2, 2},
         kGreen,
         kGreen},
        {"8 bits, core header",
         {.headerSize = 12,
          .bitCount = 8,
          .palette = std::vector<std::uint32_t>(256, 0x0000FF),
          .pixels = {1, 1, 0, 0, 1, 1, 0, 0}},
         {2, 2},
         kBlue,
         kBlue},
        {"16 bits 5-5-5",
         {.bitCount = 16, .pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}},
         {2, 2},
         kBlue,
         kGreen},
        {"16 bits 5-6-5 bitfields",
         {.bitCount = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}},
         {2, 2},
         kBlue,
         kGreen},
        {"32 bits",
         {.bitCount = 32,
          .pixels = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
         {2, 2},
         kBlue,
         kGreen},
        {"32 bits, v5 header with masks",
         {.headerSize = v5,
          .bitCount = 32,
          .compression = 3,
          .masks = {0xFF, 0xFF00, 0xFF0000},
          .pixels = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}},
         {2, 2},
         kBlue,
         kGreen},
        // RLE8, 3 x 2: bottom row a run of three 1s; top row a literal 2 1 2, then the end.
        {"RLE8",
         {.width = 3,
          .bitCount = 8,
          .compression = 1,
          .palette = {0x000000, 0xFF0000, 0x00FF00},
          .pixels = {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}},
         {3, 2},
         kGreen,
         kRed},
        // RLE4, 3 x 2: bottom row "1 2 1" as a run; a delta skips the top row's first pixel.
        {"RLE4 with a delta",
         {.width = 3,
          .bitCount = 4,
          .compression = 2,
          .palette = {0x0000FF, 0xFF0000, 0x00FF00},
          .pixels = {3, 0x12, 0, 0, 0, 2, 1, 0, 2, 0x22, 0, 1}},
         {3, 2},
         kBlue,
         kRed},
    };
}

TEST(BitmapReader, DecodesEveryVariant) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = BmpFile(c.layout);
        const PictureResult result = ReadBitmapPicture(file.Span());
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QImage image = ImageOf(result);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.pixel(0, 0), c.topLeft);
        EXPECT_EQ(image.pixel(c.size.width() - 1, c.size.height() - 1), c.bottomRight);
    }
}

struct FaultCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    QString message;
};

std::vector<std::uint8_t> Modified(const DibLayout& layout,
                                   const std::function<void(Bytes&)>& change) {
    Bytes file = BmpFile(layout);
    change(file);
    return file.Data();
}

std::vector<FaultCase> FaultCases() {
    const DibLayout valid{.pixels = std::vector<std::uint8_t>(16, 0x55)};
    const std::vector<std::uint8_t> whole = BmpFile(valid).Data();
    auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(whole.begin(), whole.begin() + size);
    };
    Bytes huge = BmpFile({.width = 60000, .height = 60000});
    huge.Zeros(100 - huge.Size());
    DibLayout sevenBits{.bitCount = 7, .pixels = std::vector<std::uint8_t>(16)};
    DibLayout twoPlanes{.pixels = std::vector<std::uint8_t>(16), .planes = 2};
    DibLayout jpegInside{.compression = 4, .pixels = std::vector<std::uint8_t>(16)};
    DibLayout runPastRow{
        .width = 3, .bitCount = 8, .compression = 1, .palette = {0, 0xFF}, .pixels = {5, 1, 0, 1}};
    std::vector<std::uint8_t> notBm = whole;
    notBm[0] = 'X';
    return {
        {"empty file", {}, messages::kStreamReadError},
        {"inside the file header", cut(10), messages::kStreamReadError},
        {"inside the bitmap header", cut(30), messages::kStreamReadError},
        {"pixels cut in half", cut(whole.size() - 8), messages::kStreamReadError},
        {"pixel offset past the end", Modified(valid, [](Bytes& b) { b.PatchU32(10, 5000); }),
         messages::kStreamReadError},
        {"no BM signature", notBm, messages::kBitmapNotValid},
        {"60000 x 60000 in 100 bytes", huge.Data(), messages::kBitmapNotValid},
        {"header of 200 bytes", Modified(valid, [](Bytes& b) { b.PatchU32(14, 200); }),
         messages::kBitmapNotValid},
        {"7 bits per pixel", BmpFile(sevenBits).Data(), messages::kBitmapNotValid},
        {"two planes", BmpFile(twoPlanes).Data(), messages::kBitmapNotValid},
        {"embedded JPEG", BmpFile(jpegInside).Data(), messages::kBitmapNotValid},
        {"run past the row", BmpFile(runPastRow).Data(), messages::kBitmapNotValid},
        {"zero width", Modified(valid, [](Bytes& b) { b.PatchU32(18, 0); }),
         messages::kBitmapNotValid},
    };
}

TEST(BitmapReader, ReportsEachFaultWithItsMessage) {
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        const PictureResult result = ReadBitmapPicture(ByteSpan(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.message);
    }
}

TEST(IconReader, DecodesAlphaMaskAndPngImages) {
    // 32 bits with its own alpha: the mask is ignored.
    const Bytes alpha =
        IconDib(32, {0, 0, 0xFF, 0x80, 0, 0, 0xFF, 0x80, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF},
                std::vector<std::uint8_t>(8, 0xFF));
    PictureResult result = ReadIconPicture(IconFile({alpha}).Span());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(qAlpha(ImageOf(result).pixel(0, 1)), 0x80);
    EXPECT_EQ(ImageOf(result).pixel(0, 0), kGreen);

    // 24 bits: a set mask bit makes the pixel transparent (the mask's bottom row comes first).
    const Bytes masked =
        IconDib(24, std::vector<std::uint8_t>(16, 0xFF), {0x80, 0, 0, 0, 0x00, 0, 0, 0});
    result = ReadIconPicture(IconFile({masked}).Span());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(qAlpha(ImageOf(result).pixel(0, 1)), 0);
    EXPECT_EQ(ImageOf(result).pixel(0, 0), kWhite);

    // A PNG image beside a smaller DIB one: the largest is the picture.
    result = ReadIconPicture(IconFile({masked, PngBytes({32, 32}, Qt::blue)}, 1, {2, 32}).Span());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(ImageOf(result).size(), QSize(32, 32));
    EXPECT_EQ(ImageOf(result).pixel(5, 5), kBlue);
}

TEST(IconReader, ReportsEachFaultWithItsMessage) {
    const Bytes good =
        IconDib(24, std::vector<std::uint8_t>(16, 0xFF), std::vector<std::uint8_t>(8));
    const std::vector<std::uint8_t> whole = IconFile({good}).Data();
    Bytes fiftyClaimed;
    fiftyClaimed.U16(0).U16(1).U16(50).Append(
        std::vector<std::uint8_t>(whole.begin() + 6, whole.end()));
    Bytes pastEnd = IconFile({good});
    pastEnd.PatchU32(6 + 12, 100000);
    Bytes garbage;
    garbage.Zeros(60);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        QString message;
    } cases[] = {
        {"empty file", {}, messages::kStreamReadError},
        {"50 images claimed, one stored", fiftyClaimed.Data(), messages::kStreamReadError},
        {"a cursor, not an icon", IconFile({good}, 2).Data(), messages::kIconNotValid},
        {"image past the end", pastEnd.Data(), messages::kIconNotValid},
        {"garbage image", IconFile({garbage}).Data(), messages::kIconNotValid},
        {"no images", {0, 0, 1, 0, 0, 0}, messages::kIconNotValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureResult result = ReadIconPicture(ByteSpan(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.message);
    }
}

TEST(BitmapCorpus, EveryFileMeetsItsClass) {
    SweepCorpusFormat("bmp", ReadBitmapPicture,
                      {messages::kStreamReadError, messages::kBitmapNotValid});
}

TEST(IconCorpus, EveryFileMeetsItsClass) {
    SweepCorpusFormat("ico", ReadIconPicture,
                      {messages::kStreamReadError, messages::kIconNotValid});
}

}  // namespace
}  // namespace kestrovan::test
