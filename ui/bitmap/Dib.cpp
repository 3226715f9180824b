#include "ui/bitmap/Dib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "ui/common/ByteReader.h"

namespace kestrovan {
namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMaxHeaderSize = 124;      // BITMAPV5HEADER
constexpr std::uint32_t kFourthByte = 0xFF000000;  // a 32-bit pixel's alpha where no mask says

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

struct DibHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t sizeImage = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    bool core = false;
    std::size_t paletteOffset = 0;  // from the start of the header
    std::size_t paletteEntries = 0;
    std::size_t usedColours = 0;  // entries that pixels may index
    std::size_t infoSize = 0;     // header, masks and colour table

    std::size_t EntrySize() const { return core ? 3 : 4; }
    std::int64_t Stride() const { return (width * bitCount + 31) / 32 * 4; }
};

bool ValidBitCount(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

bool ValidCompression(const DibHeader& h) {
    switch (h.compression) {
        case kRgb:
            return true;
        case kRle8:
            return h.bitCount == 8 && !h.topDown;
        case kRle4:
            return h.bitCount == 4 && !h.topDown;
        case kBitfields:
        case kAlphaBitfields:
            return h.bitCount == 16 || h.bitCount == 32;
        default:
            return false;  // embedded JPEG or PNG, OS/2 Huffman: not bitmaps we draw
    }
}

void SetDefaultMasks(DibHeader& h) {
    if (h.bitCount == 16) {
        h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (h.bitCount == 32) {
        h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }
}

DibFault ParseCoreHeader(ByteReader& in, DibHeader& h) {
    h.core = true;
    h.width = in.U16(4);
    h.height = in.U16(6);
    const int planes = in.U16(8);
    h.bitCount = in.U16(10);
    if (planes != 1 || h.bitCount == 16 || h.bitCount == 32) {
        return DibFault::kInvalid;
    }
    h.paletteOffset = kCoreHeaderSize;
    return DibFault::kNone;
}

// Pixels per metre: no screen or printer comes near a million (25 400 dots per inch); a value
// past that is a damaged header, not a picture.
bool PlausibleDensity(std::int64_t pixelsPerMetre) {
    constexpr std::int64_t kMaxDensity = 1'000'000;
    return pixelsPerMetre >= 0 && pixelsPerMetre <= kMaxDensity;
}

DibFault ParseInfoHeader(ByteReader& in, std::uint32_t headerSize, DibHeader& h) {
    h.width = in.I32(4);
    const std::int64_t height = in.I32(8);
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    const int planes = in.U16(12);
    h.bitCount = in.U16(14);
    // OS/2 2.x headers (16 to 64 bytes) end early; what they leave out is zero.
    h.compression = headerSize >= 20 ? in.U32(16) : kRgb;
    h.sizeImage = headerSize >= 24 ? in.U32(20) : 0;
    const std::uint32_t clrUsed = headerSize >= 36 ? in.U32(32) : 0;
    const std::int64_t densityX = headerSize >= 28 ? in.I32(24) : 0;
    const std::int64_t densityY = headerSize >= 32 ? in.I32(28) : 0;
    if (planes != 1 || !PlausibleDensity(densityX) || !PlausibleDensity(densityY)) {
        return DibFault::kInvalid;
    }
    SetDefaultMasks(h);
    std::size_t masksEnd = headerSize;
    const bool bitfields = h.compression == kBitfields || h.compression == kAlphaBitfields;
    if (bitfields) {
        const std::size_t count = h.compression == kAlphaBitfields ? 4 : 3;
        // Headers of 52 bytes and more hold the masks; a 40-byte header is followed by them.
        const std::size_t at = kInfoHeaderSize;
        if (headerSize == kInfoHeaderSize) {
            masksEnd = kInfoHeaderSize + count * 4;
        }
        if (!in.Has(at, count * 4)) {
            return DibFault::kTruncated;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            h.masks[i] = in.U32(at + i * 4);
        }
        h.masks[3] = count == 4 || headerSize >= 56 ? in.U32(at + 12) : 0;
    }
    h.paletteOffset = masksEnd;
    const std::size_t maxColours = h.bitCount <= 8 ? std::size_t{1} << h.bitCount : 0;
    if (clrUsed != 0) {
        h.paletteEntries = maxColours != 0 ? std::min<std::size_t>(clrUsed, maxColours) : clrUsed;
    }
    return DibFault::kNone;
}

DibFault ParseHeader(ByteSpan info, DibHeader& h) {
    ByteReader in(info);
    if (!in.Has(0, 4)) {
        return DibFault::kTruncated;
    }
    const std::uint32_t headerSize = in.U32(0);
    if (headerSize != kCoreHeaderSize && (headerSize < 16 || headerSize > kMaxHeaderSize)) {
        return DibFault::kInvalid;
    }
    if (!in.Has(0, headerSize)) {
        return DibFault::kTruncated;
    }
    const DibFault fault =
        headerSize == kCoreHeaderSize ? ParseCoreHeader(in, h) : ParseInfoHeader(in, headerSize, h);
    if (fault != DibFault::kNone) {
        return fault;
    }
    if (!ValidBitCount(h.bitCount) || !ValidCompression(h) ||
        !PictureSizeAllowed(h.width, h.height)) {
        return DibFault::kInvalid;
    }
    h.usedColours = h.bitCount <= 8 ? std::size_t{1} << h.bitCount : 0;
    if (h.paletteEntries == 0) {
        h.paletteEntries = h.usedColours;
    }
    // Deeper bitmaps may carry a colour table as a hint for palette screens; nothing reads it,
    // but a packed DIB's pixels come after it.
    h.infoSize = h.paletteOffset + h.paletteEntries * h.EntrySize();
    const std::size_t readTable = std::min(h.paletteEntries, h.usedColours);
    return in.Has(0, h.paletteOffset + readTable * h.EntrySize()) ? DibFault::kNone
                                                                  : DibFault::kTruncated;
}

// Indices past the table show black, as Windows shows them.
std::vector<QRgb> ReadPalette(ByteSpan info, const DibHeader& h) {
    std::vector<QRgb> palette(std::max<std::size_t>(h.usedColours, 1), qRgb(0, 0, 0));
    // Only the entries the header check found in the data; a deeper bitmap's table is not read
    // (its one black entry is a placeholder, not a promise that the file holds one).
    const std::size_t count = std::min(h.paletteEntries, h.usedColours);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = info.data() + h.paletteOffset + i * h.EntrySize();
        palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return palette;
}

// A bit mask turned into a shift and a scale to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    int Value(std::uint32_t pixel) const {
        if (max == 0) {
            return 0;
        }
        const std::uint64_t raw = (pixel & mask) >> shift;
        return static_cast<int>(raw * 255 / max);
    }
};

int RowOf(const DibHeader& h, std::int64_t fileRow) {
    return static_cast<int>(h.topDown ? fileRow : h.height - 1 - fileRow);
}

void DecodeIndexedRows(const DibHeader& h, const std::vector<QRgb>& palette, ByteSpan bits,
                       QImage& image) {
    const std::int64_t stride = h.Stride();
    const int perByte = 8 / h.bitCount;
    const unsigned valueMask = (1u << h.bitCount) - 1;
    for (std::int64_t y = 0; y < h.height; ++y) {
        const std::uint8_t* row = bits.data() + y * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(RowOf(h, y)));
        for (std::int64_t x = 0; x < h.width; ++x) {
            const int slot = static_cast<int>(x % perByte);
            const int shift = 8 - h.bitCount * (slot + 1);
            const unsigned index = (row[x / perByte] >> shift) & valueMask;
            out[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
        }
    }
}

void DecodeDirectRows(const DibHeader& h, ByteSpan bits, QImage& image, bool keepAlpha) {
    const std::int64_t stride = h.Stride();
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const int bytesPerPixel = h.bitCount / 8;
    for (std::int64_t y = 0; y < h.height; ++y) {
        const std::uint8_t* row = bits.data() + y * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(RowOf(h, y)));
        for (std::int64_t x = 0; x < h.width; ++x) {
            const std::uint8_t* p = row + x * bytesPerPixel;
            if (h.bitCount == 24) {
                out[x] = qRgb(p[2], p[1], p[0]);
                continue;
            }
            const std::uint32_t value =
                h.bitCount == 16 ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8
                                 : std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
            const int a = keepAlpha && alpha.mask != 0 ? alpha.Value(value) : 255;
            out[x] = qRgba(red.Value(value), green.Value(value), blue.Value(value), a);
        }
    }
}

// Run-length data painted straight into the picture, bottom row first, over a fill of colour
// index 0 for the pixels no run reaches. The work follows the data, not the size the header
// claims: a few bytes may announce half a gigabyte of pixels, and only the fill touches them all.
// A run or a move that leaves the picture makes the data invalid; data that simply end leave the
// rest unpainted.
bool DecodeRle(const DibHeader& h, const std::vector<QRgb>& palette, ByteSpan bits, QImage& image) {
    const auto colour = [&](std::uint8_t index) {
        return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
    };
    image.fill(colour(0));
    const bool four = h.compression == kRle4;
    std::size_t at = 0;
    std::int64_t x = 0, y = 0;
    bool inside = true;
    QRgb* row = nullptr;
    std::int64_t rowY = -1;
    auto put = [&](std::int64_t px, std::uint8_t value) {
        if (px >= h.width || y >= h.height) {
            inside = false;
            return;
        }
        if (rowY != y) {
            row = reinterpret_cast<QRgb*>(image.scanLine(RowOf(h, y)));
            rowY = y;
        }
        row[px] = colour(value);
    };
    while (inside && at + 2 <= bits.size() && y < h.height) {
        const std::uint8_t count = bits[at], value = bits[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; inside && i < count; ++i, ++x) {
                put(x, four ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F)
                            : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (at + 2 > bits.size()) {
                return true;
            }
            x += bits[at];
            y += bits[at + 1];
            at += 2;
            inside = x <= h.width && y <= h.height;
        } else {  // a literal run of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            if (at + bytes > bits.size()) {
                return true;
            }
            for (int i = 0; inside && i < value; ++i, ++x) {
                const std::uint8_t byte = bits[at + (four ? i / 2 : i)];
                put(x,
                    four ? static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += (bytes + 1) & ~std::size_t{1};
        }
    }
    return inside;
}

std::int64_t PixelBytes(const DibHeader& h) {
    if (h.compression == kRle4 || h.compression == kRle8) {
        return h.sizeImage;  // what the header announces; 0 means "whatever is there"
    }
    return h.Stride() * h.height;
}

// An uncompressed bitmap may announce a little more than its rows (padding some writers add),
// never more than a row beyond them and past the data at hand.
bool PlausibleImageSize(const DibHeader& h, std::size_t available) {
    if (h.compression == kRle4 || h.compression == kRle8 || h.sizeImage <= available) {
        return true;
    }
    return h.sizeImage <= PixelBytes(h) + h.Stride();
}

DibImage Decode(ByteSpan info, ByteSpan bits, bool keepAlpha, const DibHeader& h) {
    if (static_cast<std::int64_t>(bits.size()) < PixelBytes(h)) {
        return {{}, DibFault::kTruncated};
    }
    if (!PlausibleImageSize(h, bits.size())) {
        return {{}, DibFault::kInvalid};
    }
    const bool alpha = keepAlpha && h.bitCount == 32;
    QImage image(static_cast<int>(h.width), static_cast<int>(h.height),
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        return {{}, DibFault::kInvalid};
    }
    const std::vector<QRgb> palette = ReadPalette(info, h);
    if (h.compression == kRle4 || h.compression == kRle8) {
        if (!DecodeRle(h, palette, bits, image)) {
            return {{}, DibFault::kInvalid};
        }
    } else if (h.bitCount <= 8) {
        DecodeIndexedRows(h, palette, bits, image);
    } else {
        DecodeDirectRows(h, bits, image, alpha);
    }
    return {std::move(image), DibFault::kNone};
}

}  // namespace

DibImage DecodeDib(ByteSpan info, ByteSpan bits) {
    DibHeader header;
    const DibFault fault = ParseHeader(info, header);
    if (fault != DibFault::kNone) {
        return {{}, fault};
    }
    return Decode(info, bits, false, header);
}

DibImage DecodeDibWithAlpha(ByteSpan info, ByteSpan bits) {
    DibHeader header;
    const DibFault fault = ParseHeader(info, header);
    if (fault != DibFault::kNone) {
        return {{}, fault};
    }
    if (header.bitCount == 32 && header.masks[3] == 0) {
        header.masks[3] = kFourthByte;
    }
    return Decode(info, bits, true, header);
}

DibImage DecodePackedDib(ByteSpan packed) {
    DibHeader header;
    const DibFault fault = ParseHeader(packed, header);
    if (fault != DibFault::kNone) {
        return {{}, fault};
    }
    if (header.infoSize > packed.size()) {
        return {{}, DibFault::kTruncated};
    }
    return Decode(packed, packed.subspan(header.infoSize), false, header);
}

DibImage DecodeIconDib(ByteSpan packed) {
    DibHeader header;
    DibFault fault = ParseHeader(packed, header);
    if (fault != DibFault::kNone) {
        return {{}, fault};
    }
    // The header's height covers the colour image and the AND mask below it.
    if (header.height < 2 || header.topDown || header.compression != kRgb) {
        return {{}, DibFault::kInvalid};
    }
    if (header.infoSize > packed.size()) {
        return {{}, DibFault::kTruncated};
    }
    header.height /= 2;
    if (header.bitCount == 32) {
        header.masks[3] = kFourthByte;  // icons keep their alpha there
    }
    const ByteSpan bits = packed.subspan(header.infoSize);
    DibImage colour = Decode(packed, bits, true, header);
    if (!colour.ok()) {
        return colour;
    }
    QImage& image = colour.image;
    if (image.format() == QImage::Format_ARGB32) {
        bool anyAlpha = false;
        for (int y = 0; y < image.height() && !anyAlpha; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            anyAlpha = std::any_of(row, row + image.width(), [](QRgb p) { return qAlpha(p); });
        }
        if (anyAlpha) {
            return colour;
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    const std::int64_t colourBytes = header.Stride() * header.height;
    const std::int64_t maskStride = (header.width + 31) / 32 * 4;
    const ByteSpan mask = bits.subspan(static_cast<std::size_t>(colourBytes));
    if (static_cast<std::int64_t>(mask.size()) < maskStride * header.height) {
        return colour;  // no mask stored: the icon is opaque
    }
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = mask.data() + y * maskStride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(RowOf(header, y)));
        for (std::int64_t x = 0; x < header.width; ++x) {
            if (row[x / 8] & (0x80 >> (x % 8))) {
                out[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return colour;
}

}  // namespace kestrovan
