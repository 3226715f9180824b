#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

#include "ui/common/Picture.h"

namespace kestrovan::test {

// Little-endian byte building for the bitmap and icon fixtures.
class Bytes {
  public:
    Bytes& U8(unsigned v) {
        data_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8 & 0xFF); }
    Bytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Bytes& Append(const std::vector<std::uint8_t>& more) {
        data_.insert(data_.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Zeros(std::size_t count) {
        data_.insert(data_.end(), count, 0);
        return *this;
    }
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    std::size_t Size() const { return data_.size(); }
    const std::vector<std::uint8_t>& Data() const { return data_; }
    ByteSpan Span() const { return ByteSpan(data_.data(), data_.size()); }

  private:
    std::vector<std::uint8_t> data_;
};

struct DibLayout {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;  // negative: top-down
    unsigned bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::vector<std::uint32_t> masks;    // after a 40-byte header, or inside a larger one
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::uint8_t> pixels;
    unsigned planes = 1;
};

// A packed DIB: header, masks, colour table, pixels.
inline Bytes PackedDib(const DibLayout& s) {
    Bytes b;
    b.U32(s.headerSize);
    if (s.headerSize == 12) {
        b.U16(static_cast<unsigned>(s.width)).U16(static_cast<unsigned>(s.height));
        b.U16(s.planes).U16(s.bitCount);
        for (std::uint32_t c : s.palette) {
            b.U8(c & 0xFF).U8(c >> 8 & 0xFF).U8(c >> 16 & 0xFF);
        }
        return b.Append(s.pixels);
    }
    b.I32(s.width).I32(s.height).U16(s.planes).U16(s.bitCount).U32(s.compression);
    b.U32(s.sizeImage).I32(2835).I32(2835).U32(static_cast<std::uint32_t>(s.palette.size()));
    b.U32(0);
    if (s.headerSize > 40) {
        std::size_t written = 40;
        for (std::uint32_t m : s.masks) {
            b.U32(m);
            written += 4;
        }
        b.Zeros(s.headerSize - written);
    } else {
        for (std::uint32_t m : s.masks) {
            b.U32(m);
        }
    }
    for (std::uint32_t c : s.palette) {
        b.U32(c);
    }
    return b.Append(s.pixels);
}

// A .bmp file around a packed DIB.
inline Bytes BmpFile(const DibLayout& s) {
    const Bytes dib = PackedDib(s);
    const std::size_t pixelsAt = 14 + dib.Size() - s.pixels.size();
    Bytes file;
    file.U8('B').U8('M').U32(static_cast<std::uint32_t>(14 + dib.Size())).U32(0);
    file.U32(static_cast<std::uint32_t>(pixelsAt));
    return file.Append(dib.Data());
}

// An icon file: its directory (images of `sides` pixels, 2 unless given), then the images.
inline Bytes IconFile(const std::vector<Bytes>& images, std::uint16_t type = 1,
                      std::vector<unsigned> sides = {}) {
    sides.resize(images.size(), 2);
    Bytes file;
    file.U16(0).U16(type).U16(static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Bytes& image = images[i];
        file.U8(sides[i] & 0xFF).U8(sides[i] & 0xFF).U8(0).U8(0).U16(1).U16(32);
        file.U32(static_cast<std::uint32_t>(image.Size())).U32(offset);
        offset += static_cast<std::uint32_t>(image.Size());
    }
    for (const Bytes& image : images) {
        file.Append(image.Data());
    }
    return file;
}

// A DIB icon image; its header height counts the colour image and the AND mask below it.
inline Bytes IconDib(unsigned bitCount, std::vector<std::uint8_t> colour,
                     std::vector<std::uint8_t> mask, int size = 2) {
    colour.insert(colour.end(), mask.begin(), mask.end());
    return PackedDib(
        {.width = size, .height = 2 * size, .bitCount = bitCount, .pixels = std::move(colour)});
}

// A PNG file of one colour.
inline Bytes PngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Bytes b;
    return b.Append(std::vector<std::uint8_t>(png.begin(), png.end()));
}

}  // namespace kestrovan::test
