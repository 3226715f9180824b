// Every record kind the players act on, drawn once. Each drawing kind has a row: a smallest
// metafile that draws with it, and what it must leave on the picture (its fill inside a filled
// shape; for a line or a curve, the pen on it and no fill inside it; for a bitmap, its colour
// where it lands). The kinds that draw nothing themselves (state, objects, mapping, clipping,
// path building) are listed with the reason. A kind the players act on with neither a row nor a
// reason fails the test, so that a kind added to a player's table is drawn here too.
#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"
#include "ui/metafile/EmfPlayer.h"
#include "ui/metafile/WmfPlayer.h"

namespace kestrovan::test {
namespace {

using Record = std::vector<std::uint8_t>;

// What a row expects in an area of the picture. Every row draws with a blue pen three pixels
// wide and a red brush; bitmaps are green, text black.
enum class Expect {
    kPen,     // some pixel of the area is the pen's blue
    kFill,    // every pixel of the area is the brush's red
    kBitmap,  // every pixel of the area is the bitmap's green
    kInk,     // some pixel of the area is not white (text)
    kBlank,   // every pixel of the area is white
};

struct Spot {
    QRect area;
    Expect expect;
};

QRect Around(int x, int y, int radius = 2) {
    return QRect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1);
}

bool Near(QRgb actual, QColor expected) {
    constexpr int kTolerance = 40;
    return std::abs(qRed(actual) - expected.red()) <= kTolerance &&
           std::abs(qGreen(actual) - expected.green()) <= kTolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= kTolerance;
}

// Empty when the picture shows what the spot expects, else what it shows instead.
std::string Mismatch(const QImage& image, const Spot& spot) {
    int matching = 0;
    int pixels = 0;
    QRgb sample = 0;
    bool sampled = false;
    for (int y = spot.area.top(); y <= spot.area.bottom(); ++y) {
        for (int x = spot.area.left(); x <= spot.area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            bool match = false;
            switch (spot.expect) {
                case Expect::kPen:
                    match = Near(p, Qt::blue);
                    break;
                case Expect::kFill:
                    match = Near(p, Qt::red);
                    break;
                case Expect::kBitmap:
                    match = Near(p, Qt::green);
                    break;
                case Expect::kInk:
                    match = (p & 0xFFFFFF) != 0xFFFFFF;
                    break;
                case Expect::kBlank:
                    match = (p & 0xFFFFFF) == 0xFFFFFF;
                    break;
            }
            matching += match ? 1 : 0;
            ++pixels;
            if (!match && !sampled) {
                sample = p;
                sampled = true;
            }
        }
    }
    const bool some = spot.expect == Expect::kPen || spot.expect == Expect::kInk;
    if (some ? matching > 0 : matching == pixels) {
        return {};
    }
    static const char* const kNames[] = {"the pen", "the fill", "the bitmap", "ink", "white"};
    const QRect& a = spot.area;
    return std::string("(") + std::to_string(a.x()) + "," + std::to_string(a.y()) + " " +
           std::to_string(a.width()) + "x" + std::to_string(a.height()) + ") is not " +
           kNames[static_cast<int>(spot.expect)] + ": " + QColor(sample).name().toStdString();
}

QImage Rendered(const std::vector<std::uint8_t>& bytes) {
    PictureResult result = Read(bytes);
    if (!result.ok()) {
        ADD_FAILURE() << result.error.toStdString();
        return {};
    }
    return Render(*result.picture);
}

std::uint32_t FloatBits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A `side` x `side` 24-bit DIB (header and bits) of one colour, green unless told.
Record SolidDib(int side, std::uint32_t bgr = 0x00FF00) {
    const int rowBytes = (side * 3 + 3) / 4 * 4;
    Bytes dib;
    dib.U32(40).I32(side).I32(side).U16(1).U16(24).U32(0);
    dib.U32(static_cast<std::uint32_t>(rowBytes * side)).I32(0).I32(0).U32(0).U32(0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            dib.U8(bgr & 0xFF).U8((bgr >> 8) & 0xFF).U8((bgr >> 16) & 0xFF);
        }
        for (int pad = side * 3; pad < rowBytes; ++pad) {
            dib.U8(0);
        }
    }
    return dib.data();
}

// A 2 x 1 24-bit DIB: green, then magenta.
Record GreenMagentaDib() {
    Bytes dib;
    dib.U32(40).I32(2).I32(1).U16(1).U16(24).U32(0).U32(8).I32(0).I32(0).U32(0).U32(0);
    dib.U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0);
    return dib.data();
}

constexpr std::size_t kDibHeaderSize = 40;

// The shapes the rows draw, on a 96-pixel picture: an open triangle, whose first side passes
// (29, 45) and whose inside holds (48, 60); a curve from (10, 80) to (86, 80) whose top is at
// (48, 27); the box (10, 10, 86, 86), whose ellipse's upper half the arcs draw; the open triangle
// with a line under it (90 high); and two small triangles side by side, whose insides hold
// (30, 32) and (70, 82).
const std::vector<QPoint> kOpenTriangle = {{10, 80}, {48, 10}, {86, 80}};
const std::vector<QPoint> kCurve = {{10, 80}, {10, 10}, {86, 10}, {86, 80}};
const std::vector<Spot> kOpenTriangleSpots = {{Around(29, 45), Expect::kPen},
                                              {Around(48, 60, 3), Expect::kBlank}};
const std::vector<Spot> kFilledTriangleSpots = {{Around(48, 60, 3), Expect::kFill},
                                                {Around(29, 45), Expect::kPen}};
const std::vector<Spot> kCurveSpots = {{Around(48, 27), Expect::kPen},
                                       {Around(48, 60, 3), Expect::kBlank}};
const std::vector<Spot> kUpperArcSpots = {{Around(48, 10), Expect::kPen},
                                          {Around(48, 30, 3), Expect::kBlank},
                                          {Around(48, 86), Expect::kBlank}};
const std::vector<Spot> kUpperChordSpots = {{Around(48, 30, 3), Expect::kFill},
                                            {Around(48, 70, 3), Expect::kBlank}};
const std::vector<Spot> kBoxFilledSpots = {{Around(48, 48, 3), Expect::kFill}};
const std::vector<std::vector<QPoint>> kTriangleOverLine = {kOpenTriangle, {{10, 90}, {86, 90}}};
const std::vector<Spot> kTriangleOverLineSpots = {{Around(29, 45), Expect::kPen},
                                                  {Around(48, 60, 3), Expect::kBlank},
                                                  {Around(60, 90), Expect::kPen}};
const std::vector<std::vector<QPoint>> kTwoTriangles = {{{10, 40}, {30, 10}, {50, 40}},
                                                        {{50, 90}, {70, 60}, {90, 90}}};
const std::vector<Spot> kTwoTrianglesFilledSpots = {{Around(30, 32), Expect::kFill},
                                                    {Around(70, 82), Expect::kFill}};
const std::vector<Spot> kTextSpots = {{QRect(10, 10, 60, 30), Expect::kInk},
                                      {QRect(0, 50, 96, 46), Expect::kBlank}};

// --- Enhanced metafiles ------------------------------------------------------------------------

namespace emr {
constexpr std::uint32_t kMoveToEx = 27;
constexpr std::uint32_t kLineTo = 54;
constexpr std::uint32_t kBeginPath = 59;
constexpr std::uint32_t kEndPath = 60;
constexpr std::uint32_t kCreatePen = 38;
}  // namespace emr

// A record of points (POLYLINE and the like): 32-bit pairs, or 16-bit ones when `small`.
Record EmfPoints(std::uint32_t type, const std::vector<QPoint>& points, bool small) {
    Bytes r;
    const auto count = static_cast<std::uint32_t>(points.size());
    r.U32(type).U32(28 + count * (small ? 4 : 8));
    r.I32(0).I32(0).I32(96).I32(96).U32(count);
    for (const QPoint p : points) {
        if (small) {
            r.I16(static_cast<std::int16_t>(p.x())).I16(static_cast<std::int16_t>(p.y()));
        } else {
            r.I32(p.x()).I32(p.y());
        }
    }
    return r.data();
}

Record EmfPolyPoints(std::uint32_t type, const std::vector<std::vector<QPoint>>& polys,
                     bool small) {
    Bytes counts;
    Bytes points;
    std::uint32_t total = 0;
    for (const std::vector<QPoint>& poly : polys) {
        counts.U32(static_cast<std::uint32_t>(poly.size()));
        for (const QPoint p : poly) {
            if (small) {
                points.I16(static_cast<std::int16_t>(p.x())).I16(static_cast<std::int16_t>(p.y()));
            } else {
                points.I32(p.x()).I32(p.y());
            }
            ++total;
        }
    }
    Bytes r;
    r.U32(type).U32(static_cast<std::uint32_t>(32 + counts.size() + points.size()));
    r.I32(0).I32(0).I32(96).I32(96).U32(static_cast<std::uint32_t>(polys.size())).U32(total);
    r.Append(counts.data()).Append(points.data());
    return r.data();
}

// POLYDRAW: a move to (10, 80), a line to (48, 10) and one to (86, 80).
Record EmfPolyDraw(std::uint32_t type, bool small) {
    Record r = EmfPoints(type, kOpenTriangle, small);
    const std::uint8_t kinds[] = {6, 2, 2, 0};  // PT_MOVETO, PT_LINETO, PT_LINETO, padding
    r.insert(r.end(), std::begin(kinds), std::end(kinds));
    Bytes size;
    size.U32(static_cast<std::uint32_t>(r.size()));
    std::copy(size.data().begin(), size.data().end(), r.begin() + 4);
    return r;
}

// An RGNDATA of the one rectangle (20, 20, 76, 76).
Record EmfRegionData() {
    Bytes d;
    d.U32(32).U32(1).U32(1).U32(16).I32(20).I32(20).I32(76).I32(76);
    d.I32(20).I32(20).I32(76).I32(76);
    return d.data();
}

// FILLRGN, FRAMERGN or PAINTRGN of EmfRegionData with brush 2 (the red one).
Record EmfRegion(std::uint32_t type) {
    const Record data = EmfRegionData();
    Bytes r;
    r.U32(type).U32(0).I32(20).I32(20).I32(76).I32(76).U32(static_cast<std::uint32_t>(data.size()));
    if (type != 74) {  // PAINTRGN takes the selected brush
        r.U32(2);
    }
    if (type == 72) {  // FRAMERGN: the frame's width and height
        r.I32(3).I32(3);
    }
    r.Append(data);
    r.Patch32(4, static_cast<std::uint32_t>(r.size()));
    return r.data();
}

// BITBLT (a green 8 x 8 bitmap at (20, 20)), or STRETCHBLT, ALPHABLEND, TRANSPARENTBLT of the
// bitmap `dib` of `sourceSide` pixels into (20, 20, 40, 40 or `height`); `op` is the raster
// operation, the blend function or the transparent colour.
Record EmfBlit(std::uint32_t type, const Record& dib, QSize source, QSize dest, std::uint32_t op) {
    const bool stretch = type != 76;
    const std::uint32_t fixed = stretch ? 108 : 100;
    const auto bitsSize = static_cast<std::uint32_t>(dib.size() - kDibHeaderSize);
    Bytes r;
    r.U32(type).U32(fixed + static_cast<std::uint32_t>(dib.size()));
    r.I32(0).I32(0).I32(95).I32(95);
    r.I32(20).I32(20).I32(dest.width()).I32(dest.height()).U32(op);
    r.I32(0).I32(0);
    r.U32(FloatBits(1)).U32(0).U32(0).U32(FloatBits(1)).U32(0).U32(0);
    r.U32(0).U32(0).U32(fixed).U32(kDibHeaderSize).U32(fixed + kDibHeaderSize).U32(bitsSize);
    if (stretch) {
        r.I32(source.width()).I32(source.height());
    }
    r.Append(dib);
    return r.data();
}

// SETDIBITSTODEVICE of a green 8 x 8 bitmap at (20, 20).
Record EmfSetDiBitsToDevice() {
    const Record dib = SolidDib(8);
    const auto bitsSize = static_cast<std::uint32_t>(dib.size() - kDibHeaderSize);
    Bytes r;
    r.U32(80).U32(static_cast<std::uint32_t>(76 + dib.size()));
    r.I32(0).I32(0).I32(95).I32(95).I32(20).I32(20).I32(0).I32(0).I32(8).I32(8);
    r.U32(76).U32(kDibHeaderSize).U32(76 + kDibHeaderSize).U32(bitsSize).U32(0).U32(0).U32(8);
    r.Append(dib);
    return r.data();
}

// STRETCHDIBITS of a green 2 x 2 bitmap into (20, 20, 40, 40).
Record EmfStretchDiBits() {
    const Record dib = SolidDib(2);
    const auto bitsSize = static_cast<std::uint32_t>(dib.size() - kDibHeaderSize);
    Bytes r;
    r.U32(81).U32(static_cast<std::uint32_t>(80 + dib.size()));
    r.I32(0).I32(0).I32(95).I32(95).I32(20).I32(20).I32(0).I32(0).I32(2).I32(2);
    r.U32(80).U32(kDibHeaderSize).U32(80 + kDibHeaderSize).U32(bitsSize).U32(0);
    r.U32(0x00CC0020).I32(40).I32(40);
    r.Append(dib);
    return r.data();
}

// GRADIENTFILL of the rectangle (20, 20, 76, 76), red at both ends.
Record EmfGradientFill() {
    Bytes r;
    r.U32(118).U32(36 + 2 * 16 + 8);
    r.I32(20).I32(20).I32(76).I32(76).U32(2).U32(1).U32(0);  // GRADIENT_FILL_RECT_H
    r.I32(20).I32(20).U16(0xFF00).U16(0).U16(0).U16(0);
    r.I32(76).I32(76).U16(0xFF00).U16(0).U16(0).U16(0);
    r.U32(0).U32(1);
    return r.data();
}

// EXTCREATEFONTINDIRECTW of Liberation Sans, 20 pixels, as object 3.
Record EmfFont() {
    Bytes font;
    font.U32(82).U32(104).U32(3).I32(-20).I32(0).I32(0).I32(0).I32(400).U32(0).U32(0);
    const std::u16string face = u"Liberation Sans";
    for (std::size_t i = 0; i < 32; ++i) {
        font.U16(i < face.size() ? face[i] : 0);
    }
    return font.data();
}

// EXTTEXTOUTA of "HHH" at (10, 10).
Record EmfTextA() {
    Bytes r;
    r.U32(83).U32(76 + 4);
    r.I32(0).I32(0).I32(-1).I32(-1).U32(1).U32(0).U32(0);
    r.I32(10).I32(10).U32(3).U32(76).U32(0).I32(0).I32(0).I32(-1).I32(-1).U32(0);
    r.U8('H').U8('H').U8('H').U8(0);
    return r.data();
}

// POLYTEXTOUTA or POLYTEXTOUTW of one string, "HHH" at (10, 10).
Record EmfPolyText(std::uint32_t type) {
    const bool wide = type == 97;
    constexpr std::uint32_t kStringAt = 40 + 40;
    Bytes r;
    r.U32(type).U32(0);
    r.I32(0).I32(0).I32(-1).I32(-1).U32(1).U32(0).U32(0).U32(1);
    r.I32(10).I32(10).U32(3).U32(kStringAt).U32(0).I32(0).I32(0).I32(-1).I32(-1).U32(0);
    for (int i = 0; i < 3; ++i) {
        wide ? r.U16('H') : r.U8('H');
    }
    while (r.size() % 4 != 0) {
        r.U8(0);
    }
    r.Patch32(4, static_cast<std::uint32_t>(r.size()));
    return r.data();
}

// A blue pen three pixels wide (object 1) and a red brush (object 2), both selected.
EmfBuilder EmfPage() {
    EmfBuilder emf;
    emf.Record(emr::kCreatePen, {1, 0, 3, 0, static_cast<std::int32_t>(kBlue)})
        .Select(1)
        .SolidBrush(2, kRed)
        .Select(2);
    return emf;
}

// The open triangle as a path of lines.
EmfBuilder& TrianglePath(EmfBuilder& emf) {
    return emf.Record(emr::kBeginPath, {})
        .Record(emr::kMoveToEx, {10, 80})
        .Record(emr::kLineTo, {48, 10})
        .Record(emr::kLineTo, {86, 80})
        .Record(emr::kEndPath, {});
}

struct EmfRow {
    std::uint32_t type;
    const char* name;
    void (*draw)(EmfBuilder& emf);
    std::vector<Spot> spots;
};

const std::vector<EmfRow>& EmfRows() {
    using B = EmfBuilder;
    static const std::vector<EmfRow> rows = {
        {2, "POLYBEZIER", [](B& e) { e.Raw(EmfPoints(2, kCurve, false)); }, kCurveSpots},
        {3, "POLYGON", [](B& e) { e.Raw(EmfPoints(3, kOpenTriangle, false)); },
         kFilledTriangleSpots},
        {4, "POLYLINE", [](B& e) { e.Raw(EmfPoints(4, kOpenTriangle, false)); },
         kOpenTriangleSpots},
        {5, "POLYBEZIERTO",
         [](B& e) {
             e.Record(emr::kMoveToEx, {10, 80});
             e.Raw(EmfPoints(5, {kCurve.begin() + 1, kCurve.end()}, false));
         },
         kCurveSpots},
        {6, "POLYLINETO",
         [](B& e) {
             e.Record(emr::kMoveToEx, {10, 80});
             e.Raw(EmfPoints(6, {kOpenTriangle.begin() + 1, kOpenTriangle.end()}, false));
         },
         kOpenTriangleSpots},
        {7, "POLYPOLYLINE", [](B& e) { e.Raw(EmfPolyPoints(7, kTriangleOverLine, false)); },
         kTriangleOverLineSpots},
        {8, "POLYPOLYGON", [](B& e) { e.Raw(EmfPolyPoints(8, kTwoTriangles, false)); },
         kTwoTrianglesFilledSpots},
        {15,
         "SETPIXELV",
         [](B& e) {
             e.Record(15, {48, 48, static_cast<std::int32_t>(kRed)});
         },
         {{QRect(48, 48, 1, 1), Expect::kFill}, {QRect(50, 48, 4, 4), Expect::kBlank}}},
        {41, "ANGLEARC",
         [](B& e) {
             // From the current position at the arc's start, half a turn counter-clockwise.
             e.Record(emr::kMoveToEx, {86, 48});
             e.Record(41, {48, 48, 38, static_cast<std::int32_t>(FloatBits(0)),
                           static_cast<std::int32_t>(FloatBits(180))});
         },
         kUpperArcSpots},
        {42, "ELLIPSE", [](B& e) { e.Ellipse(10, 10, 86, 86); }, kBoxFilledSpots},
        {43,
         "RECTANGLE",
         [](B& e) { e.Rectangle(10, 10, 86, 86); },
         {{Around(48, 48, 3), Expect::kFill}, {Around(10, 48, 1), Expect::kPen}}},
        {44,
         "ROUNDRECT",
         [](B& e) {
             e.Record(44, {10, 10, 86, 86, 20, 20});
         },
         {{Around(48, 48, 3), Expect::kFill}, {QRect(9, 9, 3, 3), Expect::kBlank}}},
        // The arcs run counter-clockwise from the radial through (86, 48) to the one through
        // (10, 48): over the box's upper half.
        {45, "ARC",
         [](B& e) {
             e.Record(45, {10, 10, 86, 86, 86, 48, 10, 48});
         },
         kUpperArcSpots},
        {46, "CHORD",
         [](B& e) {
             e.Record(46, {10, 10, 86, 86, 86, 48, 10, 48});
         },
         kUpperChordSpots},
        {47, "PIE",
         [](B& e) {
             e.Record(47, {10, 10, 86, 86, 86, 48, 10, 48});
         },
         kUpperChordSpots},
        {54, "LINETO",
         [](B& e) {
             e.Record(emr::kMoveToEx, {10, 80}).Record(54, {48, 10}).Record(54, {86, 80});
         },
         kOpenTriangleSpots},
        {55, "ARCTO",
         [](B& e) {
             e.Record(emr::kMoveToEx, {86, 48});
             e.Record(55, {10, 10, 86, 86, 86, 48, 10, 48});
         },
         kUpperArcSpots},
        {56, "POLYDRAW", [](B& e) { e.Raw(EmfPolyDraw(56, false)); }, kOpenTriangleSpots},
        {62,
         "FILLPATH",
         [](B& e) {
             TrianglePath(e).Record(62, {0, 0, 96, 96});
         },
         {{Around(48, 60, 3), Expect::kFill}}},
        {63, "STROKEANDFILLPATH",
         [](B& e) {
             TrianglePath(e).Record(63, {0, 0, 96, 96});
         },
         kFilledTriangleSpots},
        {64, "STROKEPATH",
         [](B& e) {
             TrianglePath(e).Record(64, {0, 0, 96, 96});
         },
         kOpenTriangleSpots},
        {71, "FILLRGN", [](B& e) { e.Raw(EmfRegion(71)); }, kBoxFilledSpots},
        {72,
         "FRAMERGN",
         [](B& e) { e.Raw(EmfRegion(72)); },
         {{QRect(20, 30, 3, 36), Expect::kFill},
          {Around(34, 34, 3), Expect::kBlank},
          {Around(62, 62, 3), Expect::kBlank}}},
        {74, "PAINTRGN", [](B& e) { e.Raw(EmfRegion(74)); }, kBoxFilledSpots},
        {76,
         "BITBLT",
         [](B& e) {
             e.Raw(EmfBlit(76, SolidDib(8), {8, 8}, {8, 8}, 0x00CC0020));
         },
         {{QRect(20, 20, 8, 8), Expect::kBitmap}, {QRect(30, 20, 8, 8), Expect::kBlank}}},
        {77,
         "STRETCHBLT",
         [](B& e) {
             e.Raw(EmfBlit(77, SolidDib(2), {2, 2}, {40, 40}, 0x00CC0020));
         },
         {{QRect(21, 21, 38, 38), Expect::kBitmap}, {Around(70, 70), Expect::kBlank}}},
        {80,
         "SETDIBITSTODEVICE",
         [](B& e) { e.Raw(EmfSetDiBitsToDevice()); },
         {{QRect(20, 20, 8, 8), Expect::kBitmap}, {QRect(30, 20, 8, 8), Expect::kBlank}}},
        {81,
         "STRETCHDIBITS",
         [](B& e) { e.Raw(EmfStretchDiBits()); },
         {{QRect(21, 21, 38, 38), Expect::kBitmap}, {Around(70, 70), Expect::kBlank}}},
        {83, "EXTTEXTOUTA", [](B& e) { e.Raw(EmfFont()).Select(3).Raw(EmfTextA()); }, kTextSpots},
        {84, "EXTTEXTOUTW", [](B& e) { e.Raw(EmfFont()).Select(3).Raw(EmfText(10, 10, u"HHH")); },
         kTextSpots},
        {85, "POLYBEZIER16", [](B& e) { e.Raw(EmfPoints(85, kCurve, true)); }, kCurveSpots},
        {86, "POLYGON16", [](B& e) { e.Raw(EmfPoints(86, kOpenTriangle, true)); },
         kFilledTriangleSpots},
        {87, "POLYLINE16", [](B& e) { e.Raw(EmfPoints(87, kOpenTriangle, true)); },
         kOpenTriangleSpots},
        {88, "POLYBEZIERTO16",
         [](B& e) {
             e.Record(emr::kMoveToEx, {10, 80});
             e.Raw(EmfPoints(88, {kCurve.begin() + 1, kCurve.end()}, true));
         },
         kCurveSpots},
        {89, "POLYLINETO16",
         [](B& e) {
             e.Record(emr::kMoveToEx, {10, 80});
             e.Raw(EmfPoints(89, {kOpenTriangle.begin() + 1, kOpenTriangle.end()}, true));
         },
         kOpenTriangleSpots},
        {90, "POLYPOLYLINE16", [](B& e) { e.Raw(EmfPolyPoints(90, kTriangleOverLine, true)); },
         kTriangleOverLineSpots},
        {91, "POLYPOLYGON16", [](B& e) { e.Raw(EmfPolyPoints(91, kTwoTriangles, true)); },
         kTwoTrianglesFilledSpots},
        {92, "POLYDRAW16", [](B& e) { e.Raw(EmfPolyDraw(92, true)); }, kOpenTriangleSpots},
        {96, "POLYTEXTOUTA", [](B& e) { e.Raw(EmfFont()).Select(3).Raw(EmfPolyText(96)); },
         kTextSpots},
        {97, "POLYTEXTOUTW", [](B& e) { e.Raw(EmfFont()).Select(3).Raw(EmfPolyText(97)); },
         kTextSpots},
        {114,
         "ALPHABLEND",
         // AC_SRC_OVER, no flags, opaque, no alpha of its own: the bitmap's colour.
         [](B& e) {
             e.Raw(EmfBlit(114, SolidDib(2), {2, 2}, {40, 40}, 0x00FF0000));
         },
         {{QRect(21, 21, 38, 38), Expect::kBitmap}, {Around(70, 70), Expect::kBlank}}},
        {116,
         "TRANSPARENTBLT",
         // Magenta is the transparent colour: the bitmap's right half lets the white through.
         // Stretched bitmaps are drawn smoothly, so only the outer half of each half is pure.
         [](B& e) {
             e.Raw(EmfBlit(116, GreenMagentaDib(), {2, 1}, {40, 20}, 0x00FF00FF));
         },
         {{QRect(21, 21, 8, 18), Expect::kBitmap}, {QRect(51, 21, 8, 18), Expect::kBlank}}},
        {118, "GRADIENTFILL", [](B& e) { e.Raw(EmfGradientFill()); }, kBoxFilledSpots},
    };
    return rows;
}

// The kinds that draw nothing themselves, and why.
const std::map<std::uint32_t, const char*>& EmfKindsNotDrawn() {
    static const std::map<std::uint32_t, const char*> kinds = {
        {9, "SETWINDOWEXTEX maps"},
        {10, "SETWINDOWORGEX maps"},
        {11, "SETVIEWPORTEXTEX maps"},
        {12, "SETVIEWPORTORGEX maps"},
        {17, "SETMAPMODE maps"},
        {18, "SETBKMODE sets state"},
        {19, "SETPOLYFILLMODE sets state"},
        {20, "SETROP2 sets state"},
        {22, "SETTEXTALIGN sets state"},
        {24, "SETTEXTCOLOR sets state"},
        {25, "SETBKCOLOR sets state"},
        {26, "OFFSETCLIPRGN clips"},
        {27, "MOVETOEX moves the current position"},
        {29, "EXCLUDECLIPRECT clips"},
        {30, "INTERSECTCLIPRECT clips"},
        {31, "SCALEVIEWPORTEXTEX maps"},
        {32, "SCALEWINDOWEXTEX maps"},
        {33, "SAVEDC keeps state"},
        {34, "RESTOREDC restores state"},
        {35, "SETWORLDTRANSFORM maps"},
        {36, "MODIFYWORLDTRANSFORM maps"},
        {37, "SELECTOBJECT selects an object"},
        {38, "CREATEPEN makes an object"},
        {39, "CREATEBRUSHINDIRECT makes an object"},
        {40, "DELETEOBJECT deletes an object"},
        {48, "SELECTPALETTE selects an object"},
        {49, "CREATEPALETTE makes an object"},
        {57, "SETARCDIRECTION sets state"},
        {59, "BEGINPATH starts a path, drawn by the path rows"},
        {60, "ENDPATH ends a path, drawn by the path rows"},
        {61, "CLOSEFIGURE shapes a path"},
        {66, "WIDENPATH shapes a path"},
        {67, "SELECTCLIPPATH clips"},
        {68, "ABORTPATH drops a path"},
        {73, "INVERTRGN: inverting the pixels under a region is not drawn"},
        {75, "EXTSELECTCLIPRGN clips"},
        {82, "EXTCREATEFONTINDIRECTW makes an object"},
        {93, "CREATEMONOBRUSH makes an object"},
        {94, "CREATEDIBPATTERNBRUSHPT makes an object"},
        {95, "EXTCREATEPEN makes an object"},
    };
    return kinds;
}

// --- Windows metafiles -------------------------------------------------------------------------

namespace meta {
constexpr std::uint16_t kMoveTo = 0x0214;
constexpr std::uint16_t kCreatePenIndirect = 0x02FA;
constexpr std::uint16_t kCreateFontIndirect = 0x02FB;
constexpr std::uint16_t kCreateRegion = 0x06FF;
}  // namespace meta

// A record of `function` with the given parameter bytes.
Record WmfRecord(std::uint16_t function, const Record& params) {
    Bytes r;
    r.U32(static_cast<std::uint32_t>(3 + (params.size() + 1) / 2)).U16(function);
    r.Append(params);
    if (params.size() % 2 != 0) {
        r.U8(0);
    }
    return r.data();
}

Record Words(std::initializer_list<int> words) {
    Bytes b;
    for (const int w : words) {
        b.U16(static_cast<std::uint32_t>(w) & 0xFFFF);
    }
    return b.data();
}

Record Join(Record a, const Record& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// POLYGON or POLYLINE of `points`: a count, then x, y pairs.
Record WmfPoints(std::uint16_t function, const std::vector<QPoint>& points) {
    Bytes p;
    p.U16(static_cast<std::uint32_t>(points.size()));
    for (const QPoint point : points) {
        p.I16(static_cast<std::int16_t>(point.x())).I16(static_cast<std::int16_t>(point.y()));
    }
    return WmfRecord(function, p.data());
}

// CREATEREGION of an L: the band (20, 20, 76, 48) over the band (20, 48, 48, 76), two scans of
// one pair of x coordinates each. A region that is not one rectangle needs its second scan
// found after the first one's closing count.
Record WmfRegionObject() {
    Bytes scans;
    scans.U16(2).U16(20).U16(48).U16(20).U16(76).U16(2);  // count, top, bottom, left, right, count
    scans.U16(2).U16(48).U16(76).U16(20).U16(48).U16(2);
    Bytes p;
    p.U16(0).U16(6).U32(0);  // next in chain, region, object count
    p.U16(static_cast<std::uint32_t>(22 + scans.size())).U16(2).U16(2);  // size, scans, largest
    p.U16(20).U16(20).U16(76).U16(76);                                   // bounds
    p.Append(scans.data());
    return WmfRecord(meta::kCreateRegion, p.data());
}

// The L of WmfRegionObject filled: both its bands, and nothing beside the lower one.
const std::vector<Spot> kRegionFilledSpots = {{Around(34, 34, 3), Expect::kFill},
                                              {Around(34, 62, 3), Expect::kFill},
                                              {Around(62, 62, 3), Expect::kBlank}};

// CREATEFONTINDIRECT of Liberation Sans, 20 units, in the first free slot (2).
Record WmfFont() {
    Bytes p;
    p.I16(-20).I16(0).I16(0).I16(0).I16(400).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    const std::string face = "Liberation Sans";
    for (std::size_t i = 0; i < 32; ++i) {
        p.U8(i < face.size() ? static_cast<std::uint8_t>(face[i]) : 0);
    }
    return WmfRecord(meta::kCreateFontIndirect, p.data());
}

// The DIB records' parameters before the bitmap, then the bitmap.
Record WmfBitmap(std::uint16_t function, std::initializer_list<int> words, const Record& dib) {
    return WmfRecord(function, Join(Words(words), dib));
}

constexpr int kSrcCopyLow = 0x0020;
constexpr int kSrcCopyHigh = 0x00CC;

// Units of a pixel each; a blue pen three wide (object 0) and a red brush (object 1), selected.
WmfBuilder WmfPage() {
    WmfBuilder wmf(96, 96);
    wmf.Record(meta::kCreatePenIndirect, {0, 3, 0, 0, 0x00FF}).Select(0).SolidBrush(kRed).Select(1);
    return wmf;
}

struct WmfRow {
    std::uint16_t function;
    const char* name;
    void (*draw)(WmfBuilder& wmf);
    std::vector<Spot> spots;
};

// ARC, CHORD or PIE over the box's upper half: the end and start radials (y, x), then the box
// (bottom, right, top, left).
Record WmfUpperHalf(std::uint16_t function) {
    return WmfRecord(function, Words({48, 10, 48, 86, 86, 86, 10, 10}));
}

const std::vector<WmfRow>& WmfRows() {
    using B = WmfBuilder;
    static const std::vector<WmfRow> rows = {
        {0x0213, "LINETO",
         [](B& w) {
             w.Record(meta::kMoveTo, {80, 10}).Record(0x0213, {10, 48}).Record(0x0213, {80, 86});
         },
         kOpenTriangleSpots},
        {0x0817, "ARC", [](B& w) { w.Raw(WmfUpperHalf(0x0817)); }, kUpperArcSpots},
        {0x0418, "ELLIPSE", [](B& w) { w.Ellipse(10, 10, 86, 86); }, kBoxFilledSpots},
        {0x081A, "PIE", [](B& w) { w.Raw(WmfUpperHalf(0x081A)); }, kUpperChordSpots},
        {0x041B,
         "RECTANGLE",
         [](B& w) { w.Rectangle(10, 10, 86, 86); },
         {{Around(48, 48, 3), Expect::kFill}, {Around(10, 48, 1), Expect::kPen}}},
        {0x061C,
         "ROUNDRECT",
         [](B& w) {
             w.Record(0x061C, {20, 20, 86, 86, 10, 10});
         },
         {{Around(48, 48, 3), Expect::kFill}, {QRect(9, 9, 3, 3), Expect::kBlank}}},
        // PATCOPY: the brush over (20, 20, 40, 40).
        {0x061D,
         "PATBLT",
         [](B& w) {
             w.Record(0x061D, {0x0021, 0x00F0, 40, 40, 20, 20});
         },
         {{QRect(21, 21, 38, 38), Expect::kFill}, {Around(70, 70), Expect::kBlank}}},
        {0x041F,
         "SETPIXEL",
         [](B& w) {
             w.Record(0x041F, {0x00FF, 0, 48, 48});
         },
         {{QRect(48, 48, 1, 1), Expect::kFill}, {QRect(50, 48, 4, 4), Expect::kBlank}}},
        {0x0521, "TEXTOUT",
         [](B& w) {
             w.Raw(WmfFont()).Select(2);
             w.Raw(WmfRecord(0x0521, Join(Words({3}), Join({'H', 'H', 'H', 0}, Words({10, 10})))));
         },
         kTextSpots},
        {0x0324, "POLYGON", [](B& w) { w.Raw(WmfPoints(0x0324, kOpenTriangle)); },
         kFilledTriangleSpots},
        {0x0325, "POLYLINE", [](B& w) { w.Raw(WmfPoints(0x0325, kOpenTriangle)); },
         kOpenTriangleSpots},
        {0x0228, "FILLREGION",
         [](B& w) {
             w.Raw(WmfRegionObject()).Record(0x0228, {2, 1});
         },
         kRegionFilledSpots},
        {0x0429,
         "FRAMEREGION",
         [](B& w) {
             w.Raw(WmfRegionObject()).Record(0x0429, {3, 3, 1, 2});
         },
         {{QRect(20, 30, 3, 36), Expect::kFill},
          {Around(34, 34, 3), Expect::kBlank},
          {Around(62, 62, 3), Expect::kBlank}}},
        {0x012B, "PAINTREGION", [](B& w) { w.Raw(WmfRegionObject()).Record(0x012B, {2}); },
         kRegionFilledSpots},
        {0x0830, "CHORD", [](B& w) { w.Raw(WmfUpperHalf(0x0830)); }, kUpperChordSpots},
        {0x0A32, "EXTTEXTOUT",
         [](B& w) {
             w.Raw(WmfFont()).Select(2);
             w.Raw(WmfRecord(0x0A32, Join(Words({10, 10, 3, 0}), {'H', 'H', 'H', 0})));
         },
         kTextSpots},
        {0x0D33,
         "SETDIBTODEV",
         [](B& w) {
             w.Raw(WmfBitmap(0x0D33, {0, 8, 0, 0, 0, 8, 8, 20, 20}, SolidDib(8)));
         },
         {{QRect(20, 20, 8, 8), Expect::kBitmap}, {QRect(30, 20, 8, 8), Expect::kBlank}}},
        {0x0538, "POLYPOLYGON",
         [](B& w) {
             w.Raw(WmfRecord(0x0538,
                             Words({2, 3, 3, 10, 40, 30, 10, 50, 40, 50, 90, 70, 60, 90, 90})));
         },
         kTwoTrianglesFilledSpots},
        {0x0940,
         "DIBBITBLT",
         [](B& w) {
             w.Raw(WmfBitmap(0x0940, {kSrcCopyLow, kSrcCopyHigh, 0, 0, 8, 8, 20, 20}, SolidDib(8)));
         },
         {{QRect(20, 20, 8, 8), Expect::kBitmap}, {QRect(30, 20, 8, 8), Expect::kBlank}}},
        {0x0B41,
         "DIBSTRETCHBLT",
         [](B& w) {
             w.Raw(WmfBitmap(0x0B41, {kSrcCopyLow, kSrcCopyHigh, 2, 2, 0, 0, 40, 40, 20, 20},
                             SolidDib(2)));
         },
         {{QRect(21, 21, 38, 38), Expect::kBitmap}, {Around(70, 70), Expect::kBlank}}},
        {0x0F43,
         "STRETCHDIB",
         [](B& w) {
             w.Raw(WmfBitmap(0x0F43, {kSrcCopyLow, kSrcCopyHigh, 0, 2, 2, 0, 0, 40, 40, 20, 20},
                             SolidDib(2)));
         },
         {{QRect(21, 21, 38, 38), Expect::kBitmap}, {Around(70, 70), Expect::kBlank}}},
    };
    return rows;
}

const std::map<std::uint16_t, const char*>& WmfFunctionsNotDrawn() {
    static const std::map<std::uint16_t, const char*> functions = {
        {0x0201, "SETBKCOLOR sets state"},
        {0x0102, "SETBKMODE sets state"},
        {0x0103, "SETMAPMODE maps"},
        {0x0104, "SETROP2 sets state"},
        {0x0106, "SETPOLYFILLMODE sets state"},
        {0x0209, "SETTEXTCOLOR sets state"},
        {0x020B, "SETWINDOWORG maps"},
        {0x020C, "SETWINDOWEXT maps"},
        {0x020D, "SETVIEWPORTORG maps"},
        {0x020E, "SETVIEWPORTEXT maps"},
        {0x020F, "OFFSETWINDOWORG maps"},
        {0x0410, "SCALEWINDOWEXT maps"},
        {0x0211, "OFFSETVIEWPORTORG maps"},
        {0x0412, "SCALEVIEWPORTEXT maps"},
        {0x0214, "MOVETO moves the current position"},
        {0x0415, "EXCLUDECLIPRECT clips"},
        {0x0416, "INTERSECTCLIPRECT clips"},
        {0x001E, "SAVEDC keeps state"},
        {0x0220, "OFFSETCLIPRGN clips"},
        {0x0127, "RESTOREDC restores state"},
        {0x012C, "SELECTCLIPREGION clips"},
        {0x012D, "SELECTOBJECT selects an object"},
        {0x012E, "SETTEXTALIGN sets state"},
        {0x0234, "SELECTPALETTE selects an object"},
        {0x0142, "DIBCREATEPATTERNBRUSH makes an object"},
        {0x01F0, "DELETEOBJECT deletes an object"},
        {0x00F7, "CREATEPALETTE makes an object"},
        {0x01F9, "CREATEPATTERNBRUSH makes an object"},
        {0x02FA, "CREATEPENINDIRECT makes an object"},
        {0x02FB, "CREATEFONTINDIRECT makes an object"},
        {0x02FC, "CREATEBRUSHINDIRECT makes an object"},
        {0x06FF, "CREATEREGION makes an object"},
    };
    return functions;
}

// --- The tests ---------------------------------------------------------------------------------

template <typename Row>
void ExpectSpots(const QImage& image, const Row& row) {
    ASSERT_FALSE(image.isNull()) << row.name;
    for (const Spot& spot : row.spots) {
        const std::string mismatch = Mismatch(image, spot);
        EXPECT_TRUE(mismatch.empty()) << row.name << ": " << mismatch;
    }
}

TEST(EmfRecordKinds, EachDrawingKindLeavesItsMark) {
    for (const EmfRow& row : EmfRows()) {
        EmfBuilder emf = EmfPage();
        row.draw(emf);
        ExpectSpots(Rendered(emf.Build()), row);
    }
}

TEST(EmfRecordKinds, EveryKindPlayedHasARowOrAReason) {
    std::map<std::uint32_t, int> covered;
    for (const EmfRow& row : EmfRows()) {
        ++covered[row.type];
    }
    for (const auto& [type, reason] : EmfKindsNotDrawn()) {
        EXPECT_EQ(covered.count(type), 0u) << type << " has a row and a reason not to draw";
        ++covered[type];
    }
    const std::vector<std::uint32_t> played = metafile::EmfPlayedKinds();
    for (const std::uint32_t type : played) {
        EXPECT_EQ(covered[type], 1)
            << "record kind " << type << " is played: give it a row, or a reason it draws nothing";
    }
    for (const auto& [type, count] : covered) {
        EXPECT_NE(std::find(played.begin(), played.end(), type), played.end())
            << "record kind " << type << " is listed here but the player does not play it";
    }
}

TEST(WmfRecordFunctions, EachDrawingFunctionLeavesItsMark) {
    for (const WmfRow& row : WmfRows()) {
        WmfBuilder wmf = WmfPage();
        row.draw(wmf);
        ExpectSpots(Rendered(wmf.Build()), row);
    }
}

TEST(WmfRecordFunctions, EveryFunctionPlayedHasARowOrAReason) {
    std::map<std::uint16_t, int> covered;
    for (const WmfRow& row : WmfRows()) {
        ++covered[row.function];
    }
    for (const auto& [function, reason] : WmfFunctionsNotDrawn()) {
        EXPECT_EQ(covered.count(function), 0u) << function << " has a row and a reason not to draw";
        ++covered[function];
    }
    const std::vector<std::uint16_t> played = metafile::WmfPlayedFunctions();
    for (const std::uint16_t function : played) {
        EXPECT_EQ(covered[function], 1)
            << "record function 0x" << std::hex << function
            << " is played: give it a row, or a reason it draws nothing";
    }
    for (const auto& [function, count] : covered) {
        EXPECT_NE(std::find(played.begin(), played.end(), function), played.end())
            << "record function 0x" << std::hex << function
            << " is listed here but the player does not play it";
    }
}

}  // namespace
}  // namespace kestrovan::test
