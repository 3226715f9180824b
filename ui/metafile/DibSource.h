#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

#include "ui/common/ByteReader.h"
#include "ui/metafile/GdiCanvas.h"

namespace kestrovan::metafile {

// No bitmap inside a metafile is decoded beyond this many pixels (a brush pattern far less).
inline constexpr std::int64_t kMaxRecordBitmapPixels = 32'000'000;
inline constexpr std::int64_t kMaxPatternPixels = 1'000'000;

// A DIB whose header and pixels a record holds at the given offsets. A null image when the
// bitmap is damaged, too large, or the budget for decoded pixels is spent.
QImage DecodeRecordDib(const ByteReader& record, std::uint32_t offBmi, std::uint32_t cbBmi,
                       std::uint32_t offBits, std::uint32_t cbBits, std::int64_t maxPixels,
                       PlayBudget& budget);

// As DecodeRecordDib, for a DIB whose colour table holds 16-bit indices into the DC's palette
// instead of colours: each index takes the palette's colour, or grey where the palette has none.
QImage DecodeRecordDibThroughPalette(const ByteReader& record, std::uint32_t offBmi,
                                     std::uint32_t cbBmi, std::uint32_t offBits,
                                     std::uint32_t cbBits, std::int64_t maxPixels,
                                     PlayBudget& budget, const std::vector<QColor>& palette);

// As DecodeRecordDib, for a 32-bit DIB whose fourth byte of each pixel is its alpha and whose
// colours are premultiplied by it, as alpha blending takes them: a premultiplied ARGB image. A
// null image for other depths.
QImage DecodeRecordDibPremultiplied(const ByteReader& record, std::uint32_t offBmi,
                                    std::uint32_t cbBmi, std::uint32_t offBits,
                                    std::uint32_t cbBits, std::int64_t maxPixels,
                                    PlayBudget& budget);

// A packed DIB (header, colours, pixels) as WMF records hold it.
QImage DecodeRecordPackedDib(ByteSpan packed, std::int64_t maxPixels, PlayBudget& budget);

// True when the DIB header says its rows are stored bottom row first.
bool DibIsBottomUp(ByteSpan info);

// True when the DIB is 1 bit per pixel (a monochrome pattern takes the DC's colours).
bool DibIsMonochrome(ByteSpan info);

}  // namespace kestrovan::metafile
