#include "ui/metafile/EmfRecords.h"

#include "ui/metafile/EmfFile.h"

namespace kestrovan::metafile::emf_fields {
namespace {

constexpr std::uint32_t kStockObjectFlag = 0x80000000;

std::uint32_t SizeOf(const ByteReader& r) {
    return static_cast<std::uint32_t>(r.Size());
}

bool Fits(std::uint32_t size, std::uint64_t offset, std::uint64_t count) {
    return offset <= size && count <= size - offset;
}

// A bitmap's header and bits, when present, lie inside the record past its fixed part.
bool BitmapFits(const ByteReader& r, std::size_t at, std::uint32_t size) {
    const std::uint32_t offBmi = r.U32(at);
    const std::uint32_t cbBmi = r.U32(at + 4);
    const std::uint32_t offBits = r.U32(at + 8);
    const std::uint32_t cbBits = r.U32(at + 12);
    return (cbBmi == 0 || Fits(size, offBmi, cbBmi)) &&
           (cbBits == 0 || Fits(size, offBits, cbBits));
}

bool ObjectIndexOk(std::uint32_t index, std::uint16_t handles, bool stockAllowed) {
    if (stockAllowed && (index & kStockObjectFlag) != 0) {
        return true;
    }
    return index != 0 && index < handles;
}

// One text block at `at`: its characters and advances lie inside the record.
bool TextFits(const ByteReader& r, std::uint32_t size, std::size_t at, bool wide) {
    if (!Fits(size, at, kTextBlockSize)) {
        return false;
    }
    const TextBlock text = ReadTextBlock(r, at);
    if (text.chars == 0) {
        return true;
    }
    if (!Fits(size, text.offString, std::uint64_t{text.chars} * (wide ? 2 : 1))) {
        return false;
    }
    // Some writers leave the advances out entirely (offset 0); that is allowed.
    if (text.offDx == 0) {
        return true;
    }
    return Fits(size, text.offDx, std::uint64_t{text.chars} * text.DxStride());
}

// A comment that carries EMF+ records ("EMF+" after the data size) holds a chain of them that
// tiles its data exactly: each record has a 12-byte header, a size that is a multiple of 4 and
// fits in what is left, a data size that fits in that size, and a type from the EMF+ range.
constexpr std::uint32_t kEmfPlusIdentifier = 0x2B464D45;  // "EMF+"
constexpr std::uint32_t kEmfPlusRecordHeaderSize = 12;
constexpr std::uint16_t kEmfPlusFirstType = 0x4001;
constexpr std::uint16_t kEmfPlusLastType = 0x403A;

bool EmfPlusChainOk(const ByteReader& r, std::uint32_t dataSize) {
    constexpr std::size_t kChainAt = 16;  // record header, data size, identifier
    if (dataSize < 4) {
        return true;
    }
    const std::size_t end = 12 + std::size_t{dataSize};
    std::size_t at = kChainAt;
    while (at < end) {
        if (end - at < kEmfPlusRecordHeaderSize) {
            return false;
        }
        const std::uint16_t type = r.U16(at);
        const std::uint32_t size = r.U32(at + 4);
        const std::uint32_t payload = r.U32(at + 8);
        if (type < kEmfPlusFirstType || type > kEmfPlusLastType ||
            size < kEmfPlusRecordHeaderSize || size % 4 != 0 || size > end - at ||
            payload > size - kEmfPlusRecordHeaderSize) {
            return false;
        }
        at += size;
    }
    return true;
}

}  // namespace

TextBlock ReadTextBlock(const ByteReader& r, std::size_t at) {
    TextBlock text;
    text.reference = QPointF(r.I32(at), r.I32(at + 4));
    text.chars = r.U32(at + 8);
    text.offString = r.U32(at + 12);
    text.options = r.U32(at + 16);
    text.rect =
        QRectF(QPointF(r.I32(at + 20), r.I32(at + 24)), QPointF(r.I32(at + 28), r.I32(at + 32)));
    text.offDx = r.U32(at + 36);
    return text;
}

std::size_t RegionDataAt(std::uint32_t type) {
    return type == emr::kFillRgn ? 32 : type == emr::kFrameRgn ? 40 : 28;
}

bool PointsFit(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    const bool small = type >= emr::kPolyBezier16;
    return Fits(SizeOf(r), 28, std::uint64_t{r.U32(24)} * (small ? 4 : 8));
}

bool PolyDrawFits(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    // Each point is followed, after all of them, by a byte that says what it is.
    const bool small = type == emr::kPolyDraw16;
    return Fits(SizeOf(r), 28, std::uint64_t{r.U32(24)} * (small ? 5 : 9));
}

bool PolyPolyFits(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    const std::uint64_t polys = r.U32(24);
    const std::uint64_t points = r.U32(28);
    const bool small = type == emr::kPolyPolyline16 || type == emr::kPolyPolygon16;
    const std::uint64_t need = polys * 4 + points * (small ? 4 : 8);
    if (!Fits(SizeOf(r), 32, need)) {
        return false;
    }
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < polys; ++i) {
        total += r.U32(32 + i * 4);
    }
    return total <= points;
}

bool PaletteFits(const ByteReader& r, std::uint32_t, std::uint16_t handles) {
    return Fits(SizeOf(r), 16, std::uint64_t{r.U16(14)} * 4) &&
           ObjectIndexOk(r.U32(8), handles, false);
}

bool PaletteEntriesFit(const ByteReader& r, std::uint32_t, std::uint16_t) {
    return Fits(SizeOf(r), 20, std::uint64_t{r.U32(16)} * 4);
}

bool CommentFits(const ByteReader& r, std::uint32_t, std::uint16_t) {
    const std::uint32_t dataSize = r.U32(8);
    if (!Fits(SizeOf(r), 12, dataSize)) {
        return false;
    }
    if (dataSize >= 4 && r.U32(12) == kEmfPlusIdentifier) {
        return EmfPlusChainOk(r, dataSize);
    }
    return true;
}

bool ClipRegionFits(const ByteReader& r, std::uint32_t, std::uint16_t) {
    return Fits(SizeOf(r), 16, r.U32(8));
}

bool RegionFits(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    return Fits(SizeOf(r), RegionDataAt(type), r.U32(kRegionSizeAt));
}

bool NewObjectIndexOk(const ByteReader& r, std::uint32_t, std::uint16_t handles) {
    return ObjectIndexOk(r.U32(8), handles, false);
}

bool ExtCreatePenFits(const ByteReader& r, std::uint32_t, std::uint16_t handles) {
    const std::uint32_t size = SizeOf(r);
    return ObjectIndexOk(r.U32(8), handles, false) && BitmapFits(r, 12, size) &&
           Fits(size, 52, std::uint64_t{r.U32(48)} * 4);
}

bool PatternBrushFits(const ByteReader& r, std::uint32_t, std::uint16_t handles) {
    return ObjectIndexOk(r.U32(8), handles, false) && BitmapFits(r, 16, SizeOf(r));
}

bool ObjectOrStockIndexOk(const ByteReader& r, std::uint32_t, std::uint16_t handles) {
    return ObjectIndexOk(r.U32(8), handles, true);
}

bool ExtTextOutFits(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    return TextFits(r, SizeOf(r), kExtTextOutBlockAt, type == emr::kExtTextOutW);
}

bool PolyTextOutFits(const ByteReader& r, std::uint32_t type, std::uint16_t) {
    const std::uint32_t size = SizeOf(r);
    const std::uint64_t strings = r.U32(kPolyTextOutCountAt);
    if (!Fits(size, PolyTextOutBlockAt(0), strings * kTextBlockSize)) {
        return false;
    }
    for (std::uint64_t i = 0; i < strings; ++i) {
        if (!TextFits(r, size, PolyTextOutBlockAt(i), type == emr::kPolyTextOutW)) {
            return false;
        }
    }
    return true;
}

bool BlitBitmapFits(const ByteReader& r, std::uint32_t, std::uint16_t) {
    return BitmapFits(r, 84, SizeOf(r));
}

bool DibBitmapFits(const ByteReader& r, std::uint32_t, std::uint16_t) {
    return BitmapFits(r, 48, SizeOf(r));
}

bool GradientFits(const ByteReader& r, std::uint32_t, std::uint16_t) {
    const std::uint64_t vertices = r.U32(24);
    const std::uint64_t shapes = r.U32(28);
    constexpr std::uint32_t kTriangleMode = 2;
    const std::uint64_t shapeSize = r.U32(32) == kTriangleMode ? 12 : 8;
    return Fits(SizeOf(r), 36, vertices * 16 + shapes * shapeSize);
}

}  // namespace kestrovan::metafile::emf_fields
