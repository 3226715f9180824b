#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>

#include "ui/common/Picture.h"
#include "ui/metafile/EmfFile.h"

namespace kestrovan::metafile {

// The placeable header and the standard header after it.
struct WmfHeader {
    QRect bounds;  // metafile units: left, top, right, bottom (exclusive)
    int unitsPerInch = 0;
    std::uint16_t objects = 0;  // size of the object table
    std::size_t recordsAt = 0;  // where the first record starts
    std::size_t end = 0;        // where the metafile ends, as its header says
};

struct WmfParse {
    WmfHeader header;
    MetafileFault fault = MetafileFault::kNone;
};

inline constexpr std::size_t kPlaceableHeaderSize = 22;

// True when the bytes start with the placeable key (or with as much of it as there is).
bool StartsWithPlaceableKey(ByteSpan bytes);

// Checks both headers and walks the record chain as ParseEmf does.
WmfParse ParseWmf(ByteSpan bytes);

QSize WmfNaturalSize(const WmfHeader& header);

// Record functions.
namespace meta {
enum : std::uint16_t {
    kEof = 0x0000,
    kSetBkColor = 0x0201,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kScaleWindowExt = 0x0410,
    kOffsetViewportOrg = 0x0211,
    kScaleViewportExt = 0x0412,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kArc = 0x0817,
    kEllipse = 0x0418,
    kPie = 0x081A,
    kRectangle = 0x041B,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kSaveDc = 0x001E,
    kSetPixel = 0x041F,
    kOffsetClipRgn = 0x0220,
    kTextOut = 0x0521,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kRestoreDc = 0x0127,
    kFillRegion = 0x0228,
    kFrameRegion = 0x0429,
    kPaintRegion = 0x012B,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kChord = 0x0830,
    kExtTextOut = 0x0A32,
    kSetDibToDev = 0x0D33,
    kSelectPalette = 0x0234,
    kPolyPolygon = 0x0538,
    kDibBitBlt = 0x0940,
    kDibStretchBlt = 0x0B41,
    kDibCreatePatternBrush = 0x0142,
    kStretchDib = 0x0F43,
    kDeleteObject = 0x01F0,
    kCreatePalette = 0x00F7,
    kCreatePatternBrush = 0x01F9,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kCreateRegion = 0x06FF,
};
}  // namespace meta

}  // namespace kestrovan::metafile
