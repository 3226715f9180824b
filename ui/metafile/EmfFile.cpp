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
constexpr double kHundredthsMmPerInch = 2540.0;
constexpr double kPixelsPerInch = 96.0;

QRect ReadRect(const ByteReader& r, std::size_t offset) {
    return QRect(QPoint(r.I32(offset), r.I32(offset + 4)),
                 QPoint(r.I32(offset + 8), r.I32(offset + 12)));
}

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
