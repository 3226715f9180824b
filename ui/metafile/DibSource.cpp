#include "ui/metafile/DibSource.h"

#include <algorithm>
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

// Bits per pixel as the header gives them (0 when it is too short to say).
int DibBitCount(ByteSpan info) {
    const ByteReader r(info);
    return r.U32(0) == kCoreHeaderSize ? r.U16(10) : r.U16(14);
}

bool AffordPixels(ByteSpan info, std::int64_t maxPixels, PlayBudget& budget) {
    const std::int64_t pixels = AnnouncedPixels(info);
    if (pixels <= 0 || pixels > maxPixels || pixels > budget.bitmapPixels) {
        return false;
    }
    budget.bitmapPixels -= pixels;
    return true;
}

// The header of `info` followed by a colour table built from its palette indices; empty when
// the header has no colour table to rewrite or its indices do not fit.
std::vector<std::uint8_t> InfoWithPaletteColours(ByteSpan info,
                                                 const std::vector<QColor>& palette) {
    constexpr std::uint32_t kInfoHeaderSize = 40;
    constexpr std::size_t kMaxColours = 256;
    const ByteReader r(info);
    const std::uint32_t headerSize = r.U32(0);
    std::size_t bitCount = 0;
    std::size_t colours = 0;
    if (headerSize == kCoreHeaderSize) {
        bitCount = r.U16(10);
    } else if (headerSize >= kInfoHeaderSize && headerSize <= info.size()) {
        bitCount = r.U16(14);
        colours = r.U32(32);
    } else {
        return {};
    }
    if (bitCount == 0 || bitCount > 8) {
        return {};
    }
    if (colours == 0 || colours > (std::size_t{1} << bitCount)) {
        colours = std::size_t{1} << bitCount;
    }
    colours = std::min(colours, kMaxColours);
    if (!r.Has(headerSize, colours * 2)) {
        return {};
    }
    std::vector<std::uint8_t> rewritten(info.begin(), info.begin() + headerSize);
    const std::size_t entry = headerSize == kCoreHeaderSize ? 3 : 4;
    for (std::size_t i = 0; i < colours; ++i) {
        const std::size_t index = r.U16(headerSize + i * 2);
        const QColor colour = index < palette.size() ? palette[index] : QColor(128, 128, 128);
        rewritten.push_back(static_cast<std::uint8_t>(colour.blue()));
        rewritten.push_back(static_cast<std::uint8_t>(colour.green()));
        rewritten.push_back(static_cast<std::uint8_t>(colour.red()));
        if (entry == 4) {
            rewritten.push_back(0);
        }
    }
    return rewritten;
}

}  // namespace

QImage DecodeRecordDibThroughPalette(const ByteReader& record, std::uint32_t offBmi,
                                     std::uint32_t cbBmi, std::uint32_t offBits,
                                     std::uint32_t cbBits, std::int64_t maxPixels,
                                     PlayBudget& budget, const std::vector<QColor>& palette) {
    if (cbBmi == 0 || !record.Has(offBmi, cbBmi) || !record.Has(offBits, cbBits)) {
        return {};
    }
    const std::vector<std::uint8_t> info =
        InfoWithPaletteColours(record.Sub(offBmi, cbBmi), palette);
    const ByteSpan infoSpan(info.data(), info.size());
    if (info.empty() || !AffordPixels(infoSpan, maxPixels, budget)) {
        return {};
    }
    const DibImage dib = DecodeDib(infoSpan, record.Sub(offBits, cbBits));
    return dib.ok() ? dib.image : QImage();
}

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

QImage DecodeRecordDibPremultiplied(const ByteReader& record, std::uint32_t offBmi,
                                    std::uint32_t cbBmi, std::uint32_t offBits,
                                    std::uint32_t cbBits, std::int64_t maxPixels,
                                    PlayBudget& budget) {
    if (cbBmi == 0 || !record.Has(offBmi, cbBmi) || !record.Has(offBits, cbBits)) {
        return {};
    }
    const ByteSpan info = record.Sub(offBmi, cbBmi);
    // Other depths carry no alpha; they are left, uncharged, to the plain decode.
    if (DibBitCount(info) != 32 || !AffordPixels(info, maxPixels, budget)) {
        return {};
    }
    const DibImage dib = DecodeDibWithAlpha(info, record.Sub(offBits, cbBits));
    if (!dib.ok() || dib.image.format() != QImage::Format_ARGB32) {
        return {};
    }
    // The colours were stored premultiplied by their alpha; one above it is not such a colour,
    // so it is kept in range.
    QImage image = dib.image;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                            std::min(qBlue(line[x]), a), a);
        }
    }
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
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
    return DibBitCount(info) == 1;
}

}  // namespace kestrovan::metafile
