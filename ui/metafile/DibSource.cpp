#include "ui/metafile/DibSource.h"

#include <cstdlib>

#include "ui/bitmap/Dib.h"

namespace kestrovan::metafile {
namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;

// The pixel count the header announces, or -1 when the header cannot be read.
std::int64_t AnnouncedPixels(ByteSpan info) {
    const ByteReader r(info);
    const std::uint32_t headerSize = r.U32(0);
    if (headerSize == kCoreHeaderSize && r.Has(0, kCoreHeaderSize)) {
        return std::int64_t{r.U16(4)} * r.U16(6);
    }
    if (headerSize < 16 || !r.Has(0, 16)) {
        return -1;
    }
    const std::int64_t w = std::llabs(std::int64_t{r.I32(4)});
    const std::int64_t h = std::llabs(std::int64_t{r.I32(8)});
    return w * h;
}

bool AffordPixels(ByteSpan info, std::int64_t maxPixels, PlayBudget& budget) {
    const std::int64_t pixels = AnnouncedPixels(info);
    if (pixels <= 0 || pixels > maxPixels || pixels > budget.bitmapPixels) {
        return false;
    }
    budget.bitmapPixels -= pixels;
    return true;
}

}  // namespace

QImage DecodeRecordDib(const ByteReader& record, std::uint32_t offBmi, std::uint32_t cbBmi,
                       std::uint32_t offBits, std::uint32_t cbBits, std::int64_t maxPixels,
                       PlayBudget& budget) {
    if (cbBmi == 0 || !record.Has(offBmi, cbBmi) || !record.Has(offBits, cbBits)) {
        return {};
    }
    const ByteSpan info = record.Sub(offBmi, cbBmi);
    if (!AffordPixels(info, maxPixels, budget)) {
        return {};
    }
    const DibImage dib = DecodeDib(info, record.Sub(offBits, cbBits));
    return dib.ok() ? dib.image : QImage();
}

QImage DecodeRecordPackedDib(ByteSpan packed, std::int64_t maxPixels, PlayBudget& budget) {
    if (!AffordPixels(packed, maxPixels, budget)) {
        return {};
    }
    const DibImage dib = DecodePackedDib(packed);
    return dib.ok() ? dib.image : QImage();
}

bool DibIsBottomUp(ByteSpan info) {
    const ByteReader r(info);
    if (r.U32(0) == kCoreHeaderSize) {
        return true;
    }
    return r.I32(8) > 0;
}

bool DibIsMonochrome(ByteSpan info) {
    const ByteReader r(info);
    if (r.U32(0) == kCoreHeaderSize) {
        return r.U16(10) == 1;
    }
    return r.U16(14) == 1;
}

}  // namespace kestrovan::metafile
