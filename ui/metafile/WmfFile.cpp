#include "ui/metafile/WmfFile.h"

#include <cmath>

#include "ui/common/ByteReader.h"

namespace kestrovan::metafile {
namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kStandardHeaderSize = 18;
constexpr std::size_t kRecordHeaderSize = 6;
constexpr std::int64_t kMaxRecords = 8'000'000;
constexpr std::uint16_t kStandardHeaderWords = 9;

// The placeable header's checksum: the XOR of its first ten 16-bit words.
std::uint16_t PlaceableChecksum(const ByteReader& r) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        sum ^= r.U16(i * 2);
    }
    return sum;
}

// The smallest parameter block each record needs, in bytes.
std::size_t MinimumParams(std::uint16_t function) {
    switch (function) {
        case meta::kSetBkMode:
        case meta::kSetMapMode:
        case meta::kSetRop2:
        case meta::kSetPolyFillMode:
        case meta::kRestoreDc:
        case meta::kSelectObject:
        case meta::kDeleteObject:
        case meta::kSetTextAlign:
        case meta::kSelectPalette:
        case meta::kSelectClipRegion:
        case meta::kPaintRegion:
        case meta::kPolygon:
        case meta::kPolyline:
        case meta::kPolyPolygon:
        case meta::kTextOut:
            return 2;
        case meta::kSetBkColor:
        case meta::kSetTextColor:
        case meta::kSetWindowOrg:
        case meta::kSetWindowExt:
        case meta::kSetViewportOrg:
        case meta::kSetViewportExt:
        case meta::kOffsetWindowOrg:
        case meta::kOffsetViewportOrg:
        case meta::kLineTo:
        case meta::kMoveTo:
        case meta::kOffsetClipRgn:
        case meta::kFillRegion:
        case meta::kCreatePalette:
        case meta::kDibCreatePatternBrush:
            return 4;
        case meta::kScaleWindowExt:
        case meta::kScaleViewportExt:
        case meta::kExcludeClipRect:
        case meta::kIntersectClipRect:
        case meta::kEllipse:
        case meta::kRectangle:
        case meta::kSetPixel:
        case meta::kFrameRegion:
        case meta::kExtTextOut:
        case meta::kCreateBrushIndirect:
            return 8;
        case meta::kCreatePenIndirect:
            return 10;
        case meta::kRoundRect:
        case meta::kPatBlt:
            return 12;
        case meta::kArc:
        case meta::kPie:
        case meta::kChord:
            return 16;
        case meta::kDibBitBlt:
            return 16;
        case meta::kSetDibToDev:
        case meta::kDibStretchBlt:
            return 18;
        case meta::kStretchDib:
            return 22;
        case meta::kCreateFontIndirect:
            return 18;
        default:
            return 0;
    }
}

bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t count) {
    return offset <= size && count <= size - offset;
}

}  // namespace

bool WmfRecordUsable(ByteSpan params, std::uint16_t function, std::uint16_t objects) {
    const ByteReader p(params);
    const std::size_t size = p.Size();
    if (size < MinimumParams(function)) {
        return false;
    }
    switch (function) {
        case meta::kPolygon:
        case meta::kPolyline:
            return Fits(size, 2, std::uint64_t{p.U16(0)} * 4);
        case meta::kPolyPolygon: {
            const std::uint64_t polys = p.U16(0);
            if (!Fits(size, 2, polys * 2)) {
                return false;
            }
            std::uint64_t points = 0;
            for (std::uint64_t i = 0; i < polys; ++i) {
                points += p.U16(2 + i * 2);
            }
            return Fits(size, 2 + polys * 2, points * 4);
        }
        case meta::kTextOut: {
            const std::uint64_t length = p.U16(0);
            return Fits(size, 2, (length + 1) / 2 * 2 + 4);
        }
        case meta::kExtTextOut: {
            const std::uint64_t length = p.U16(4);
            const std::uint64_t rect = (p.U16(6) & 6) != 0 ? 8 : 0;
            return Fits(size, 8 + rect, length);
        }
        case meta::kSelectObject:
        case meta::kDeleteObject:
        case meta::kSelectPalette:
        case meta::kSelectClipRegion:
        case meta::kPaintRegion:
            return p.U16(0) < objects;
        case meta::kFillRegion:
            return p.U16(0) < objects && p.U16(2) < objects;
        case meta::kFrameRegion:
            return p.U16(0) < objects && p.U16(2) < objects;
        case meta::kCreatePalette:
            return Fits(size, 4, std::uint64_t{p.U16(2)} * 4);
        default:
            return true;
    }
}

namespace {

// Walks the record chain; what the records hold is checked when they play (WmfRecordUsable).
MetafileFault WalkRecords(const ByteReader& file, const WmfHeader& header) {
    std::size_t offset = header.recordsAt;
    std::int64_t count = 0;
    while (offset < header.end) {
        if (header.end - offset < kRecordHeaderSize || ++count > kMaxRecords) {
            return MetafileFault::kInvalid;
        }
        const std::uint64_t size = std::uint64_t{file.U32(offset)} * 2;
        const std::uint16_t function = file.U16(offset + 4);
        if (size < kRecordHeaderSize || size > header.end - offset) {
            return MetafileFault::kInvalid;
        }
        if (function == meta::kEof) {
            return MetafileFault::kNone;
        }
        offset += size;
    }
    // Some writers end without the end-of-file record; the records up to the end still play.
    return MetafileFault::kNone;
}

}  // namespace

bool StartsWithPlaceableKey(ByteSpan bytes) {
    const std::uint8_t key[] = {0xD7, 0xCD, 0xC6, 0x9A};
    if (bytes.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        if (bytes[i] != key[i]) {
            return false;
        }
    }
    return true;
}

WmfParse ParseWmf(ByteSpan bytes) {
    const ByteReader r(bytes);
    WmfParse result;
    WmfHeader& h = result.header;
    if (!StartsWithPlaceableKey(bytes)) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    if (!r.Has(0, kPlaceableHeaderSize + kStandardHeaderSize)) {
        result.fault = MetafileFault::kTruncated;
        return result;
    }
    if (r.U32(0) != kPlaceableKey || PlaceableChecksum(r) != r.U16(20)) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    h.bounds = QRect(QPoint(r.I16(6), r.I16(8)), QPoint(r.I16(10) - 1, r.I16(12) - 1));
    h.unitsPerInch = r.U16(14);
    const std::size_t standard = kPlaceableHeaderSize;
    const std::uint16_t type = r.U16(standard);
    const std::uint16_t headerWords = r.U16(standard + 2);
    const std::uint64_t totalWords = r.U32(standard + 6);
    h.objects = r.U16(standard + 10);
    if ((type != 1 && type != 2) || headerWords != kStandardHeaderWords ||
        totalWords * 2 < kStandardHeaderSize || h.unitsPerInch == 0 ||
        WmfNaturalSize(h).isEmpty()) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    h.recordsAt = standard + kStandardHeaderSize;
    std::uint64_t end = standard + totalWords * 2;
    if (end > bytes.size() && totalWords * 2 <= bytes.size()) {
        // Some writers count the placeable header into the length as well.
        end = bytes.size();
    }
    if (end > bytes.size()) {
        result.fault = MetafileFault::kTruncated;
        return result;
    }
    h.end = static_cast<std::size_t>(end);
    result.fault = WalkRecords(r, h);
    return result;
}

QSize WmfNaturalSize(const WmfHeader& header) {
    if (header.unitsPerInch <= 0) {
        return {};
    }
    const double scale = 96.0 / header.unitsPerInch;
    const std::int64_t w = std::llround((header.bounds.width()) * scale);
    const std::int64_t h = std::llround((header.bounds.height()) * scale);
    if (!MetafileSizeAllowed(w, h)) {
        return {};
    }
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace kestrovan::metafile
