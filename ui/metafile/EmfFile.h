#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>

#include "ui/common/Picture.h"

namespace kestrovan::metafile {

// What is wrong with a metafile, if anything: its content, or its length.
enum class MetafileFault { kNone, kInvalid, kTruncated };

// The header of an enhanced metafile.
struct EmfHeader {
    QRect bounds;       // device units, inclusive
    QRect frame;        // hundredths of a millimetre, inclusive
    QSize device;       // the reference device in pixels ...
    QSize millimeters;  // ... and in millimetres
    std::uint32_t headerSize = 0;
    std::uint32_t bytes = 0;  // the metafile's length
    std::uint16_t handles = 0;
};

struct EmfParse {
    EmfHeader header;
    MetafileFault fault = MetafileFault::kNone;
};

// True when the bytes start with an enhanced metafile's header record and signature.
bool LooksLikeEmf(ByteSpan bytes);

// Checks the header and walks the record chain: every record's size against the file, up to the
// end-of-file record. What the records hold is checked when they play (EmfRecordUsable, beside
// the player's table of record kinds).
EmfParse ParseEmf(ByteSpan bytes);

// The natural size at 96 pixels per inch; empty when the header gives none.
QSize EmfNaturalSize(const EmfHeader& header);

// A metafile is drawn as figures, never decoded to a buffer of its own size, so its natural size
// needs only the side limit, not the cap on decoded pixels: what one paint costs is bounded by
// the area painted and by the play budget.
bool MetafileSizeAllowed(std::int64_t width, std::int64_t height);

// Record types.
namespace emr {
enum : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapperFlags = 16,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetColorAdjustment = 23,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kSetMetaRgn = 28,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kSetPaletteEntries = 50,
    kResizePalette = 51,
    kRealizePalette = 52,
    kExtFloodFill = 53,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kGdiComment = 70,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kSetIcmMode = 98,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kSetLayout = 115,
    kTransparentBlt = 116,
    kGradientFill = 118,
};
}  // namespace emr

}  // namespace kestrovan::metafile
