#include "ui/metafile/EmfFile.h"

#include <cmath>

#include "ui/common/ByteReader.h"

namespace kestrovan::metafile {
namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kSignatureOffset = 40;
constexpr std::uint32_t kMinHeaderSize = 88;
constexpr std::uint32_t kRecordHeaderSize = 8;
constexpr std::int64_t kMaxRecords = 8'000'000;
constexpr std::uint32_t kStockObjectFlag = 0x80000000;
constexpr double kHundredthsMmPerInch = 2540.0;
constexpr double kPixelsPerInch = 96.0;

QRect ReadRect(const ByteReader& r, std::size_t offset) {
    return QRect(QPoint(r.I32(offset), r.I32(offset + 4)),
                 QPoint(r.I32(offset + 8), r.I32(offset + 12)));
}

// Fixed sizes of records, header included; 0 where the size is not fixed or not checked.
std::uint32_t MinimumSize(std::uint32_t type) {
    switch (type) {
        case emr::kPolyBezier:
        case emr::kPolygon:
        case emr::kPolyline:
        case emr::kPolyBezierTo:
        case emr::kPolylineTo:
        case emr::kPolyBezier16:
        case emr::kPolygon16:
        case emr::kPolyline16:
        case emr::kPolyBezierTo16:
        case emr::kPolylineTo16:
        case emr::kPolyDraw:
        case emr::kPolyDraw16:
            return 28;
        case emr::kPolyPolyline:
        case emr::kPolyPolygon:
        case emr::kPolyPolyline16:
        case emr::kPolyPolygon16:
            return 32;
        case emr::kSetWindowExtEx:
        case emr::kSetWindowOrgEx:
        case emr::kSetViewportExtEx:
        case emr::kSetViewportOrgEx:
        case emr::kSetBrushOrgEx:
        case emr::kMoveToEx:
        case emr::kLineTo:
        case emr::kOffsetClipRgn:
        case emr::kCreatePalette:
        case emr::kExtSelectClipRgn:
            return 16;
        case emr::kEof:
        case emr::kSetPixelV:
        case emr::kSetPaletteEntries:
            return 20;
        case emr::kSetMapperFlags:
        case emr::kSetMapMode:
        case emr::kSetBkMode:
        case emr::kSetPolyFillMode:
        case emr::kSetRop2:
        case emr::kSetStretchBltMode:
        case emr::kSetTextAlign:
        case emr::kSetTextColor:
        case emr::kSetBkColor:
        case emr::kRestoreDc:
        case emr::kSelectObject:
        case emr::kDeleteObject:
        case emr::kSelectPalette:
        case emr::kSetArcDirection:
        case emr::kSetMiterLimit:
        case emr::kSelectClipPath:
        case emr::kGdiComment:
            return 12;
        case emr::kExcludeClipRect:
        case emr::kIntersectClipRect:
        case emr::kScaleViewportExtEx:
        case emr::kScaleWindowExtEx:
        case emr::kCreateBrushIndirect:
        case emr::kEllipse:
        case emr::kRectangle:
        case emr::kFillPath:
        case emr::kStrokeAndFillPath:
        case emr::kStrokePath:
        case emr::kExtFloodFill:
            return 24;
        case emr::kCreatePen:
        case emr::kAngleArc:
        case emr::kInvertRgn:
        case emr::kPaintRgn:
            return 28;
        case emr::kSetWorldTransform:
        case emr::kRoundRect:
        case emr::kFillRgn:
        case emr::kCreateMonoBrush:
        case emr::kCreateDibPatternBrushPt:
            return 32;
        case emr::kModifyWorldTransform:
            return 36;
        case emr::kArc:
        case emr::kChord:
        case emr::kPie:
        case emr::kArcTo:
            return 40;
        case emr::kFrameRgn:
            return 40;
        case emr::kExtCreatePen:
            return 52;
        case emr::kSetDiBitsToDevice:
            return 76;
        case emr::kExtTextOutA:
        case emr::kExtTextOutW:
            return 76;
        case emr::kPolyTextOutA:
        case emr::kPolyTextOutW:
            return 40;
        case emr::kStretchDiBits:
            return 80;
        case emr::kBitBlt:
            return 100;
        case emr::kStretchBlt:
        case emr::kAlphaBlend:
        case emr::kTransparentBlt:
            return 108;
        case emr::kExtCreateFontIndirectW:
            return 104;
        case emr::kGradientFill:
            return 36;
        default:
            return kRecordHeaderSize;
    }
}

// Records that always have the same length: any other length means a damaged chain.
bool HasFixedSize(std::uint32_t type) {
    switch (type) {
        case emr::kSetWindowExtEx:
        case emr::kSetWindowOrgEx:
        case emr::kSetViewportExtEx:
        case emr::kSetViewportOrgEx:
        case emr::kSetBrushOrgEx:
        case emr::kMoveToEx:
        case emr::kLineTo:
        case emr::kSetMapMode:
        case emr::kSetBkMode:
        case emr::kSetPolyFillMode:
        case emr::kSetRop2:
        case emr::kSetTextAlign:
        case emr::kSetTextColor:
        case emr::kSetBkColor:
        case emr::kRestoreDc:
        case emr::kSelectObject:
        case emr::kDeleteObject:
        case emr::kExcludeClipRect:
        case emr::kIntersectClipRect:
        case emr::kEllipse:
        case emr::kRectangle:
        case emr::kRoundRect:
        case emr::kArc:
        case emr::kChord:
        case emr::kPie:
        case emr::kArcTo:
        case emr::kSetWorldTransform:
        case emr::kModifyWorldTransform:
        case emr::kCreateBrushIndirect:
        case emr::kCreatePen:
        case emr::kBeginPath:
        case emr::kEndPath:
        case emr::kCloseFigure:
        case emr::kSaveDc:
            return true;
        default:
            return false;
    }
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

// One text block (EMR_TEXT) at `at`: its characters and advances lie inside the record.
bool TextFits(const ByteReader& r, std::uint32_t size, std::size_t at, bool wide) {
    constexpr std::size_t kTextBlockSize = 40;
    if (!Fits(size, at, kTextBlockSize)) {
        return false;
    }
    const std::uint64_t chars = r.U32(at + 8);
    const std::uint32_t offString = r.U32(at + 12);
    const std::uint32_t options = r.U32(at + 16);
    const std::uint32_t offDx = r.U32(at + 36);
    constexpr std::uint32_t kEtoPdy = 0x2000;
    if (chars == 0) {
        return true;
    }
    if (!Fits(size, offString, chars * (wide ? 2 : 1))) {
        return false;
    }
    // Some writers leave the advances out entirely (offset 0); that is allowed.
    if (offDx == 0) {
        return true;
    }
    return Fits(size, offDx, chars * ((options & kEtoPdy) != 0 ? 8 : 4));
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

bool CommentConsistent(const ByteReader& r, std::uint32_t size) {
    const std::uint32_t dataSize = r.U32(8);
    if (!Fits(size, 12, dataSize)) {
        return false;
    }
    if (dataSize >= 4 && r.U32(12) == kEmfPlusIdentifier) {
        return EmfPlusChainOk(r, dataSize);
    }
    return true;
}

}  // namespace

bool EmfRecordUsable(ByteSpan record, std::uint32_t type, std::uint16_t handles) {
    const ByteReader r(record);
    const auto size = static_cast<std::uint32_t>(r.Size());
    if (size < MinimumSize(type)) {
        return false;
    }
    if (HasFixedSize(type) && size != MinimumSize(type)) {
        return false;
    }
    switch (type) {
        case emr::kPolyBezier:
        case emr::kPolygon:
        case emr::kPolyline:
        case emr::kPolyBezierTo:
        case emr::kPolylineTo:
            return Fits(size, 28, std::uint64_t{r.U32(24)} * 8);
        case emr::kPolyBezier16:
        case emr::kPolygon16:
        case emr::kPolyline16:
        case emr::kPolyBezierTo16:
        case emr::kPolylineTo16:
            return Fits(size, 28, std::uint64_t{r.U32(24)} * 4);
        case emr::kPolyDraw:
            return Fits(size, 28, std::uint64_t{r.U32(24)} * 9);
        case emr::kPolyDraw16:
            return Fits(size, 28, std::uint64_t{r.U32(24)} * 5);
        case emr::kPolyPolyline:
        case emr::kPolyPolygon:
        case emr::kPolyPolyline16:
        case emr::kPolyPolygon16: {
            const std::uint64_t polys = r.U32(24);
            const std::uint64_t points = r.U32(28);
            const bool small = type == emr::kPolyPolyline16 || type == emr::kPolyPolygon16;
            const std::uint64_t need = polys * 4 + points * (small ? 4 : 8);
            if (!Fits(size, 32, need)) {
                return false;
            }
            std::uint64_t total = 0;
            for (std::uint64_t i = 0; i < polys; ++i) {
                total += r.U32(32 + i * 4);
            }
            return total <= points;
        }
        case emr::kCreatePalette:
            return Fits(size, 16, std::uint64_t{r.U16(14)} * 4) &&
                   ObjectIndexOk(r.U32(8), handles, false);
        case emr::kSetPaletteEntries:
            return Fits(size, 20, std::uint64_t{r.U32(16)} * 4);
        case emr::kGdiComment:
            return CommentConsistent(r, size);
        case emr::kExtSelectClipRgn:
            return Fits(size, 16, r.U32(8));
        case emr::kFillRgn:
            return Fits(size, 32, r.U32(24));
        case emr::kFrameRgn:
            return Fits(size, 40, r.U32(24));
        case emr::kInvertRgn:
        case emr::kPaintRgn:
            return Fits(size, 28, r.U32(24));
        case emr::kCreatePen:
        case emr::kCreateBrushIndirect:
        case emr::kExtCreateFontIndirectW:
            return ObjectIndexOk(r.U32(8), handles, false);
        case emr::kExtCreatePen:
            return ObjectIndexOk(r.U32(8), handles, false) && BitmapFits(r, 12, size) &&
                   Fits(size, 52, std::uint64_t{r.U32(48)} * 4);
        case emr::kCreateMonoBrush:
        case emr::kCreateDibPatternBrushPt:
            return ObjectIndexOk(r.U32(8), handles, false) && BitmapFits(r, 16, size);
        case emr::kSelectObject:
        case emr::kDeleteObject:
        case emr::kSelectPalette:
            return ObjectIndexOk(r.U32(8), handles, true);
        case emr::kExtTextOutA:
        case emr::kExtTextOutW:
            return TextFits(r, size, 36, type == emr::kExtTextOutW);
        case emr::kPolyTextOutA:
        case emr::kPolyTextOutW: {
            const std::uint64_t strings = r.U32(36);
            if (!Fits(size, 40, strings * 40)) {
                return false;
            }
            for (std::uint64_t i = 0; i < strings; ++i) {
                if (!TextFits(r, size, 40 + i * 40, type == emr::kPolyTextOutW)) {
                    return false;
                }
            }
            return true;
        }
        case emr::kBitBlt:
        case emr::kStretchBlt:
            return BitmapFits(r, 84, size);
        case emr::kAlphaBlend:
        case emr::kTransparentBlt:
            return BitmapFits(r, 84, size);
        case emr::kSetDiBitsToDevice:
        case emr::kStretchDiBits:
            return BitmapFits(r, 48, size);
        case emr::kGradientFill: {
            const std::uint64_t vertices = r.U32(24);
            const std::uint64_t shapes = r.U32(28);
            constexpr std::uint32_t kTriangleMode = 2;
            const std::uint64_t shapeSize = r.U32(32) == kTriangleMode ? 12 : 8;
            return Fits(size, 36, vertices * 16 + shapes * shapeSize);
        }
        default:
            return true;
    }
}

namespace {

// Walks the records after the header up to the end-of-file record. Only the chain itself is
// checked here: a record whose fields do not fit it is skipped when the metafile plays.
MetafileFault WalkRecords(const ByteReader& file, const EmfHeader& header) {
    std::size_t offset = header.headerSize;
    std::int64_t count = 0;
    while (offset < header.bytes) {
        if (header.bytes - offset < kRecordHeaderSize || ++count > kMaxRecords) {
            return MetafileFault::kInvalid;
        }
        const std::uint32_t type = file.U32(offset);
        const std::uint32_t size = file.U32(offset + 4);
        if (size < kRecordHeaderSize || size % 4 != 0 || size > header.bytes - offset ||
            type == emr::kHeader) {
            return MetafileFault::kInvalid;
        }
        if (type == emr::kEof) {
            return MetafileFault::kNone;
        }
        offset += size;
    }
    return MetafileFault::kInvalid;  // no end-of-file record
}

}  // namespace

bool LooksLikeEmf(ByteSpan bytes) {
    const ByteReader r(bytes);
    return r.Has(0, kSignatureOffset + 4) && r.U32(0) == emr::kHeader &&
           r.U32(kSignatureOffset) == kEmfSignature;
}

EmfParse ParseEmf(ByteSpan bytes) {
    const ByteReader r(bytes);
    EmfParse result;
    EmfHeader& h = result.header;
    if (!LooksLikeEmf(bytes)) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    if (!r.Has(0, kMinHeaderSize)) {
        result.fault = MetafileFault::kTruncated;
        return result;
    }
    h.headerSize = r.U32(4);
    h.bounds = ReadRect(r, 8);
    h.frame = ReadRect(r, 24);
    h.bytes = r.U32(48);
    h.handles = r.U16(56);
    h.device = QSize(r.I32(72), r.I32(76));
    h.millimeters = QSize(r.I32(80), r.I32(84));
    if (h.headerSize < kMinHeaderSize || h.headerSize % 4 != 0 || h.bytes < h.headerSize) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    if (h.bytes > bytes.size()) {
        result.fault = MetafileFault::kTruncated;
        return result;
    }
    // The description, when there is one, lies inside the metafile.
    const std::uint64_t descriptionChars = r.U32(60);
    const std::uint64_t descriptionAt = r.U32(64);
    if (descriptionChars != 0 &&
        (descriptionAt < kMinHeaderSize || descriptionAt + descriptionChars * 2 > h.bytes)) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    if (EmfNaturalSize(h).isEmpty()) {
        result.fault = MetafileFault::kInvalid;
        return result;
    }
    result.fault = WalkRecords(r, h);
    return result;
}

QSize EmfNaturalSize(const EmfHeader& header) {
    const double scale = kPixelsPerInch / kHundredthsMmPerInch;
    const std::int64_t fw = std::int64_t{header.frame.right()} - header.frame.left();
    const std::int64_t fh = std::int64_t{header.frame.bottom()} - header.frame.top();
    std::int64_t w = std::llround(static_cast<double>(fw) * scale);
    std::int64_t h = std::llround(static_cast<double>(fh) * scale);
    if (w <= 0 || h <= 0) {
        // No usable frame: the bounds in reference-device pixels instead.
        if (header.device.width() <= 0 || header.millimeters.width() <= 0 ||
            header.device.height() <= 0 || header.millimeters.height() <= 0) {
            return {};
        }
        const double pxPerMmX =
            static_cast<double>(header.device.width()) / header.millimeters.width();
        const double pxPerMmY =
            static_cast<double>(header.device.height()) / header.millimeters.height();
        const std::int64_t bw = std::int64_t{header.bounds.right()} - header.bounds.left() + 1;
        const std::int64_t bh = std::int64_t{header.bounds.bottom()} - header.bounds.top() + 1;
        w = std::llround(static_cast<double>(bw) / pxPerMmX * kPixelsPerInch / 25.4);
        h = std::llround(static_cast<double>(bh) / pxPerMmY * kPixelsPerInch / 25.4);
    }
    if (!MetafileSizeAllowed(w, h)) {
        return {};
    }
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

bool MetafileSizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

}  // namespace kestrovan::metafile
