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
