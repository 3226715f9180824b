// Writes small, valid pictures of every form the readers take, built with the same fixture code as
// the reader tests, as starting inputs for the fuzzers: make_seeds <folder> writes
// <folder>/{jpeg,bmp,ico,emf,wmf}/<name>.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/bitmap/BitmapFixtures.h"
#include "tests/jpeg/JpegEncoder.h"

namespace {

using kestrovan::test::Bytes;
using kestrovan::test::DibLayout;
using kestrovan::test::ExifWithOrientation;
using kestrovan::test::IconDib;
using kestrovan::test::IconFile;
using kestrovan::test::JpegKind;
using kestrovan::test::PackedDib;
using kestrovan::test::PngBytes;
namespace fs = std::filesystem;

bool WriteSeed(const fs::path& folder, const std::string& name,
               const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

QImage Pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
    painter.fillRect(size.width() / 2, size.height() / 2, size.width(), size.height(), Qt::blue);
    return image;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> JpegSeeds() {
    const QImage small = Pattern({16, 16});
    return {
        {"colour.jpg", EncodeJpeg(small, JpegKind::kColour)},
        {"grey.jpg", EncodeJpeg(small, JpegKind::kGrey)},
        {"progressive.jpg", EncodeJpeg(small, JpegKind::kProgressive)},
        {"adobe_cmyk.jpg", EncodeJpeg(small, JpegKind::kAdobeCmyk)},
        {"exif_rotated.jpg",
         EncodeJpeg(Pattern({24, 8}), JpegKind::kColour, ExifWithOrientation(6))},
    };
}

std::vector<std::pair<std::string, DibLayout>> DibSeeds() {
    const std::vector<std::uint8_t> rgb24 = {0xFF, 0, 0,    0,    0xFF, 0,    0, 0,
                                             0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    return {
        {"rgb24", {.pixels = rgb24}},
        {"rgb24_top_down", {.height = -2, .pixels = rgb24}},
        {"bits1",
         {.bitCount = 1,
          .palette = {0x000000, 0xFFFFFF},
          .pixels = {0x40, 0, 0, 0, 0x80, 0, 0, 0}}},
        {"bits4",
         {.bitCount = 4,
          .palette = {0x000000, 0xFF0000, 0x00FF00},
          .pixels = {0x12, 0, 0, 0, 0x20, 0, 0, 0}}},
        {"bits8_core",
         {.headerSize = 12,
          .bitCount = 8,
          .palette = std::vector<std::uint32_t>(256, 0x0000FF),
          .pixels = {1, 1, 0, 0, 1, 1, 0, 0}}},
        {"bits16_bitfields",
         {.bitCount = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}}},
        {"bits32_v5",
         {.headerSize = 124,
          .bitCount = 32,
          .compression = 3,
          .masks = {0xFF, 0xFF00, 0xFF0000},
          .pixels = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}}},
        {"rle8",
         {.width = 3,
          .bitCount = 8,
          .compression = 1,
          .palette = {0x000000, 0xFF0000, 0x00FF00},
          .pixels = {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}}},
        {"rle4_delta",
         {.width = 3,
          .bitCount = 4,
          .compression = 2,
          .palette = {0x0000FF, 0xFF0000, 0x00FF00},
          .pixels = {3, 0x12, 0, 0, 0, 2, 1, 0, 2, 0x22, 0, 1}}},
    };
}

std::vector<std::pair<std::string, Bytes>> IconSeeds() {
    const Bytes alpha =
        IconDib(32, std::vector<std::uint8_t>(16, 0x80), std::vector<std::uint8_t>(8));
    const Bytes masked =
        IconDib(24, std::vector<std::uint8_t>(16, 0xFF), {0x40, 0, 0, 0, 0x80, 0, 0, 0});
    return {
        {"alpha32.ico", IconFile({alpha})},
        {"masked24.ico", IconFile({masked})},
        {"png.ico", IconFile({PngBytes({2, 2}, Qt::green)})},
        {"three_images.ico", IconFile({masked, alpha, PngBytes({2, 2}, Qt::red)})},
    };
}

// An enhanced metafile: the header record, a brush, a rectangle, an ellipse, a line and the end,
// after `leading` records; the frame is given in hundredths of a millimetre.
Bytes EnhancedMetafile(std::int32_t frameRight = 2619, std::int32_t frameBottom = 1825,
                       const Bytes& leading = Bytes()) {
    Bytes records;
    records.Append(leading.Data());
    records.U32(39).U32(24).U32(1).U32(0).U32(0x0000FF).U32(0);  // CREATEBRUSHINDIRECT #1
    records.U32(37).U32(12).U32(1);                              // SELECTOBJECT #1
    records.U32(43).U32(24).I32(10).I32(10).I32(90).I32(60);     // RECTANGLE
    records.U32(42).U32(24).I32(20).I32(20).I32(80).I32(50);     // ELLIPSE
    records.U32(27).U32(16).I32(0).I32(0);                       // MOVETOEX
    records.U32(54).U32(16).I32(99).I32(69);                     // LINETO
    records.U32(14).U32(20).U32(0).U32(16).U32(20);              // EOF
    constexpr std::uint32_t kHeaderSize = 88;
    Bytes file;
    file.U32(1).U32(kHeaderSize);
    file.I32(0).I32(0).I32(99).I32(69);                   // bounds, device pixels
    file.I32(0).I32(0).I32(frameRight).I32(frameBottom);  // frame, 0.01 mm
    file.U32(0x464D4520).U32(0x10000);                    // " EMF", version
    file.U32(static_cast<std::uint32_t>(kHeaderSize + records.Size())).U32(8);
    file.U16(2).U16(0).U32(0).U32(0).U32(0);    // handles, reserved, no description or palette
    file.I32(1024).I32(768).I32(270).I32(203);  // reference device in pixels and millimetres
    return file.Append(records.Data());
}

// A GDI comment carrying two EMF+ records of 30 and 14 bytes: not multiples of 4, but they tile
// the comment exactly.
Bytes UnalignedEmfPlusComment() {
    Bytes comment;
    comment.U32(70).U32(60).U32(48).U8('E').U8('M').U8('F').U8('+');
    comment.U16(0x4001).U16(0).U32(30).U32(16);
    for (int i = 0; i < 18; ++i) {
        comment.U8(0);
    }
    comment.U16(0x4002).U16(0).U32(14).U32(0).U16(0);
    return comment;
}

// A placeable Windows metafile with the same drawing.
Bytes PlaceableMetafile() {
    Bytes records;
    records.U32(5).U16(0x020B).U16(0).U16(0);                    // SETWINDOWORG
    records.U32(5).U16(0x020C).U16(70).U16(100);                 // SETWINDOWEXT
    records.U32(7).U16(0x02FC).U16(0).U32(0x0000FF).U16(0);      // CREATEBRUSHINDIRECT
    records.U32(4).U16(0x012D).U16(0);                           // SELECTOBJECT
    records.U32(7).U16(0x041B).U16(60).U16(90).U16(10).U16(10);  // RECTANGLE
    records.U32(7).U16(0x0418).U16(50).U16(80).U16(20).U16(20);  // ELLIPSE
    records.U32(3).U16(0);                                       // EOF
    const auto words = static_cast<std::uint32_t>(9 + records.Size() / 2);
    Bytes header;
    header.U32(0x9AC6CDD7).U16(0).U16(0).U16(0).U16(100).U16(70).U16(96).U32(0);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < header.Size(); i += 2) {
        checksum ^= header.Data()[i] | header.Data()[i + 1] << 8;
    }
    header.U16(checksum);
    header.U16(1).U16(9).U16(0x300).U32(words).U16(1).U32(7).U16(0);
    return header.Append(records.Data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    bool written = true;
    for (const auto& [name, bytes] : JpegSeeds()) {
        written = WriteSeed(root / "jpeg", name, bytes) && written;
    }
    for (const auto& [name, layout] : DibSeeds()) {
        written = WriteSeed(root / "bmp", name + ".bmp", kestrovan::test::BmpFile(layout).Data()) &&
                  written;
    }
    for (const auto& [name, icon] : IconSeeds()) {
        written = WriteSeed(root / "ico", name, icon.Data()) && written;
    }
    written = WriteSeed(root / "emf", "shapes.emf", EnhancedMetafile().Data()) && written;
    // A 3.2 by 4.1 m poster: a natural size past the cap on decoded pixels.
    written =
        WriteSeed(root / "emf", "poster.emf", EnhancedMetafile(320000, 410000).Data()) && written;
    written = WriteSeed(root / "emf", "emfplus-unaligned.emf",
                        EnhancedMetafile(2619, 1825, UnalignedEmfPlusComment()).Data()) &&
              written;
    written = WriteSeed(root / "wmf", "shapes.wmf", PlaceableMetafile().Data()) && written;
    return written ? 0 : 1;
}
