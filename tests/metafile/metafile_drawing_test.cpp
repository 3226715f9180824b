// Metafiles drawn as the platform's own player draws them: rotated text under a mapping that
// flips an axis, path figures, per-pixel alpha, aliased pens and fills at device resolution,
// several-string text records, shaded triangles and bitmap source rectangles.
#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"

namespace kestrovan::test {
namespace {

QImage Rendered(const std::vector<std::uint8_t>& bytes, double devicePixelRatio = 1.0) {
    PictureResult result = Read(bytes);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    if (!result.ok()) {
        return {};
    }
    const QSize size = result.picture->Size() * devicePixelRatio;
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    result.picture->Draw(painter, QPoint(0, 0));
    painter.end();
    return image;
}

bool Near(QRgb actual, QColor expected, int tolerance = 24) {
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

bool White(QRgb p) {
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

// The box of every pixel that is not white, in device pixels; empty when there is none.
QRect InkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!White(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

std::uint32_t FloatBits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// --- Text under a flipped mapping --------------------------------------------------------------

// ExtCreateFontIndirectW with escapement and orientation.
std::vector<std::uint8_t> RotatedFont(std::uint32_t index, std::int32_t height, int escapement,
                                      int orientation) {
    Bytes font;
    font.U32(82).U32(104).U32(index).I32(height).I32(0).I32(escapement).I32(orientation);
    font.I32(400).U32(0).U32(0);
    const std::u16string face = u"Liberation Sans";
    for (std::size_t i = 0; i < 32; ++i) {
        font.U16(i < face.size() ? face[i] : 0);
    }
    return font.data();
}

// A 200-pixel picture whose logical y axis points up: logical (x, y) lands on device
// (x, 200 - y), as the charts of statistics packages set it up.
EmfBuilder FlippedPage() {
    EmfBuilder emf(200);
    emf.Record(17, {8})           // MM_ANISOTROPIC
        .Record(10, {0, 200})     // window origin
        .Record(9, {200, -200})   // window extent
        .Record(11, {200, 200});  // viewport extent
    return emf;
}

struct RotatedTextCase {
    const char* name;
    std::uint32_t graphicsMode;
    bool inkRightOfReference;  // where the tops of the letters point to the left
};

class RotatedTextUnderFlip : public ::testing::TestWithParam<RotatedTextCase> {};

TEST_P(RotatedTextUnderFlip, TitleAt2700RunsUpFromItsReference) {
    // A 2700 escapement under a y-up mapping reads from bottom to top, starting at its
    // reference point (device 100, 100). In the compatible mode the letters stay upright on the
    // device, their tops to the left, so top-aligned text lies right of the reference; in the
    // advanced mode the flip applies to the glyphs too, and they lie left of it.
    const RotatedTextCase& c = GetParam();
    EmfBuilder emf = FlippedPage();
    const QImage image = Rendered(emf.Raw(RotatedFont(1, -20, 2700, 2700))
                                      .Select(1)
                                      .Raw(EmfText(100, 100, u"ABCDEFGH", c.graphicsMode))
                                      .Build());
    const QRect ink = InkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.bottom(), 102) << "runs down from its reference";
    EXPECT_LT(ink.top(), 60) << "too short for eight letters";
    EXPECT_GT(ink.height(), 2 * ink.width()) << "not vertical";
    if (c.inkRightOfReference) {
        EXPECT_GE(ink.left(), 98);
    } else {
        EXPECT_LE(ink.right(), 102);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RotatedTextUnderFlip,
                         ::testing::Values(RotatedTextCase{"compatible", 1, true},
                                           RotatedTextCase{"advanced", 2, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TextUnderFlip, CentredTitleIsCentredOnItsReference) {
    // TA_CENTER | TA_BASELINE: the run's middle sits on the reference, along the escapement.
    const QImage image = Rendered(FlippedPage()
                                      .Raw(RotatedFont(1, -20, 2700, 2700))
                                      .Select(1)
                                      .Record(22, {6 | 24})
                                      .Raw(EmfText(100, 100, u"ABCDEFGH"))
                                      .Build());
    const QRect ink = InkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().y(), 100, 4);
    EXPECT_LE(ink.right(), 101) << "baseline alignment puts the letters left of it";
}

// A 200-pixel page whose mapping flips x, or both axes: the window's extent is negative along
// each flipped axis and its origin at the far edge, so logical (100, 100) is still device
// (100, 100).
EmfBuilder PageFlipping(bool flipX, bool flipY) {
    EmfBuilder emf(200);
    emf.Record(17, {8})  // MM_ANISOTROPIC
        .Record(10, {flipX ? 200 : 0, flipY ? 200 : 0})
        .Record(9, {flipX ? -200 : 200, flipY ? -200 : 200})
        .Record(11, {200, 200});
    return emf;
}

struct FlippedEscapementCase {
    const char* name;
    bool flipX;
    bool flipY;
    int escapement;
    bool runsUp;  // reads from bottom to top on the picture
};

class EscapementUnderFlips : public ::testing::TestWithParam<FlippedEscapementCase> {};

TEST_P(EscapementUnderFlips, RunTurnsAsTheFlipsTurnIt) {
    // In the compatible mode the text stays upright and unmirrored on the device whatever the
    // mapping, and the escapement turns it from the device's x axis in the mapping's own sense
    // of rotation: counter-clockwise on the page when the mapping flips both axes (a half turn),
    // clockwise when it flips one. Each case says where its run must read.
    const FlippedEscapementCase& c = GetParam();
    const bool runsUp = c.runsUp;

    const QImage image = Rendered(PageFlipping(c.flipX, c.flipY)
                                      .Raw(RotatedFont(1, -20, c.escapement, c.escapement))
                                      .Select(1)
                                      .Raw(EmfText(100, 100, u"ABCDEFGH"))
                                      .Build());
    const QRect ink = InkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 2 * ink.width()) << "not vertical";
    if (runsUp) {
        EXPECT_LE(ink.bottom(), 102) << "runs down from its reference";
        EXPECT_LT(ink.top(), 60) << "too short for eight letters";
    } else {
        EXPECT_GE(ink.top(), 98) << "runs up from its reference";
        EXPECT_GT(ink.bottom(), 140) << "too short for eight letters";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compatible, EscapementUnderFlips,
    ::testing::Values(FlippedEscapementCase{"x_flipped_900", true, false, 900, false},
                      FlippedEscapementCase{"x_flipped_2700", true, false, 2700, true},
                      FlippedEscapementCase{"both_flipped_900", true, true, 900, true},
                      FlippedEscapementCase{"both_flipped_2700", true, true, 2700, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TextAdvances, ACharacterOutsideTheBasicPlaneAdvancesByBothOfItsUnits) {
    // "I", U+1D400 (two UTF-16 units), "I" with the advances 10, 10 | 100, 10: the pair advances
    // by the sum of its two values, so the last "I" starts at 10 + 10 + 10 + 100 = 130, and
    // nothing lies between the pair's glyph and it.
    const QImage image = Rendered(EmfBuilder(200)
                                      .Raw(RotatedFont(1, -20, 0, 0))
                                      .Select(1)
                                      .Raw(EmfText(10, 40, u"I\U0001D400I", 1, {10, 10, 100, 10}))
                                      .Build());
    const QRect lastLetter = InkBox(image.copy(120, 0, 80, 200));
    ASSERT_FALSE(lastLetter.isEmpty()) << "the last letter is not where its advances put it";
    EXPECT_GE(lastLetter.left() + 120, 129);
    EXPECT_TRUE(InkBox(image.copy(50, 0, 70, 200)).isEmpty());
}

// --- Paths -------------------------------------------------------------------------------------

TEST(PathFigures, EachMoveStartsAFigureOfItsOwn) {
    // Two squares in one path, each made of a move, a curve, lines and a close; then lines that
    // start a third figure at the current position (60, 90), not where the closed one began.
    // Filled in the winding mode, nothing may join them.
    Bytes curve1;
    curve1.U32(88).U32(40).I32(0).I32(0).I32(0).I32(0).U32(3);  // POLYBEZIERTO16
    curve1.I16(20).I16(10).I16(30).I16(10).I16(40).I16(10);
    Bytes curve2;
    curve2.U32(88).U32(40).I32(0).I32(0).I32(0).I32(0).U32(3);
    curve2.I16(70).I16(60).I16(80).I16(60).I16(90).I16(60);
    const QImage image = Rendered(EmfBuilder()
                                      .Select(kStock | 4)  // black brush
                                      .Select(kNullPen)
                                      .Record(19, {2})  // winding
                                      .Record(59, {})   // BEGINPATH
                                      .Record(27, {10, 10})
                                      .Raw(curve1.data())
                                      .Record(54, {40, 40})
                                      .Record(54, {10, 40})
                                      .Record(61, {})  // CLOSEFIGURE
                                      .Record(27, {60, 60})
                                      .Raw(curve2.data())
                                      .Record(54, {90, 90})
                                      .Record(54, {60, 90})
                                      .Record(61, {})
                                      .Record(54, {10, 90})  // from (60, 90), a new figure
                                      .Record(54, {10, 60})
                                      .Record(60, {})  // ENDPATH
                                      .Record(62, {0, 0, 95, 95})
                                      .Build());
    ASSERT_FALSE(image.isNull());
    for (const QPoint p : {QPoint(25, 25), QPoint(75, 75), QPoint(20, 80)}) {
        EXPECT_FALSE(White(image.pixel(p))) << p.x() << "," << p.y() << " is not filled";
    }
    for (const QPoint p : {QPoint(50, 50), QPoint(45, 30), QPoint(30, 50), QPoint(55, 70),
                           QPoint(70, 45), QPoint(40, 65), QPoint(50, 15)}) {
        EXPECT_TRUE(White(image.pixel(p))) << p.x() << "," << p.y() << " joins two figures";
    }
}

// EMR_POLYBEZIERTO with the given points (three for each curve).
std::vector<std::uint8_t> PolyBezierTo(const std::vector<QPoint>& points) {
    Bytes r;
    r.U32(5).U32(static_cast<std::uint32_t>(28 + 8 * points.size()));
    r.I32(0).I32(0).I32(0).I32(0).U32(static_cast<std::uint32_t>(points.size()));
    for (const QPoint p : points) {
        r.I32(p.x()).I32(p.y());
    }
    return r.data();
}

struct CurveRunCase {
    const char* name;
    QPoint start;
    std::vector<QPoint> curves;
    QPoint inkOnlyFromTheLastCurve;
};

class CurveRunInPath : public ::testing::TestWithParam<CurveRunCase> {};

TEST_P(CurveRunInPath, LastCurveIsPartOfTheFilledFigure) {
    const CurveRunCase& c = GetParam();
    const QImage image = Rendered(EmfBuilder()
                                      .Select(kStock | 4)  // black brush
                                      .Select(kNullPen)
                                      .Record(59, {})  // BEGINPATH
                                      .Record(27, {c.start.x(), c.start.y()})
                                      .Raw(PolyBezierTo(c.curves))
                                      .Record(60, {})  // ENDPATH
                                      .Record(62, {0, 0, 95, 95})
                                      .Build());
    ASSERT_FALSE(image.isNull());
    const QPoint p = c.inkOnlyFromTheLastCurve;
    EXPECT_FALSE(White(image.pixel(p))) << p.x() << "," << p.y() << " is not filled";
}

INSTANTIATE_TEST_SUITE_P(
    Figures, CurveRunInPath,
    ::testing::Values(
        // One curve from (10, 50) to (80, 50) that bulges up to y = 20: filled, it closes along
        // its chord.
        CurveRunCase{"one_curve", {10, 50}, {{10, 10}, {80, 10}, {80, 50}}, {45, 35}},
        // Two straight curves (the top and right edges of a square), then a last one from
        // (40, 40) back to (10, 40) that bulges down to y = 77: only it reaches (25, 60).
        CurveRunCase{"three_curves",
                     {10, 10},
                     {{20, 10},
                      {30, 10},
                      {40, 10},
                      {40, 20},
                      {40, 30},
                      {40, 40},
                      {40, 90},
                      {10, 90},
                      {10, 40}},
                     {25, 60}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Per-pixel alpha ---------------------------------------------------------------------------

// EMR_ALPHABLEND of a 3 x 1 32-bit bitmap (`info`: its header and masks; `pixels`: its three
// pixels) into (0, 0, 90, 30), with AC_SRC_ALPHA and the given constant alpha.
std::vector<std::uint8_t> AlphaBlendOf(std::uint8_t constantAlpha, const Bytes& info,
                                       const std::vector<std::uint32_t>& pixels) {
    const auto infoSize = static_cast<std::uint32_t>(info.size());
    const auto pixelBytes = static_cast<std::uint32_t>(pixels.size() * 4);
    Bytes r;
    r.U32(114).U32(108 + infoSize + pixelBytes);
    r.I32(0).I32(0).I32(89).I32(29);
    r.I32(0).I32(0).I32(90).I32(30);
    r.U8(0).U8(0).U8(constantAlpha).U8(1);  // AC_SRC_OVER, flags, constant alpha, AC_SRC_ALPHA
    r.I32(0).I32(0);
    r.U32(FloatBits(1)).U32(0).U32(0).U32(FloatBits(1)).U32(0).U32(0);
    r.U32(0).U32(0).U32(108).U32(infoSize).U32(108 + infoSize).U32(pixelBytes).I32(3).I32(1);
    r.Append(info.data());
    for (std::uint32_t pixel : pixels) {
        r.U32(pixel);
    }
    return r.data();
}

// A BI_BITFIELDS premultiplied bitmap with the usual masks and its alpha in the fourth byte:
// transparent, opaque red, half-covered red.
std::vector<std::uint8_t> AlphaBlendRecord(std::uint8_t constantAlpha) {
    Bytes info;
    info.U32(40).I32(3).I32(1).U16(1).U16(32).U32(3).U32(12).I32(0).I32(0).U32(0).U32(0);
    info.U32(0xFF0000).U32(0xFF00).U32(0xFF);
    return AlphaBlendOf(constantAlpha, info, {0x00000000, 0xFFFF0000, 0x80800000});
}

TEST(AlphaBlend, TransparentPixelsLetTheBackgroundThrough) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kBlue)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Rectangle(0, 0, 96, 96)
                                      .Raw(AlphaBlendRecord(255))
                                      .Build());
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Near(image.pixel(15, 15), Qt::blue))
        << QColor(image.pixel(15, 15)).name().toStdString();
    EXPECT_TRUE(Near(image.pixel(45, 15), Qt::red));
    EXPECT_TRUE(Near(image.pixel(75, 15), QColor(128, 0, 127), 8))
        << QColor(image.pixel(75, 15)).name().toStdString();
    EXPECT_TRUE(Near(image.pixel(45, 60), Qt::blue));
}

TEST(AlphaBlend, ConstantAlphaScalesEveryPixel) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kBlue)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Rectangle(0, 0, 96, 96)
                                      .Raw(AlphaBlendRecord(128))
                                      .Build());
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Near(image.pixel(15, 15), Qt::blue));
    EXPECT_TRUE(Near(image.pixel(45, 15), QColor(128, 0, 127), 8))
        << QColor(image.pixel(45, 15)).name().toStdString();
}

TEST(AlphaBlend, AlphaComesFromTheHeadersAlphaMask) {
    // A 56-byte header whose BI_BITFIELDS masks put red, green and blue in the upper three bytes
    // and alpha in the lowest: transparent, opaque green, half-covered green. The fourth byte
    // holds red here, not alpha.
    Bytes info;
    info.U32(56).I32(3).I32(1).U16(1).U16(32).U32(3).U32(12).I32(0).I32(0).U32(0).U32(0);
    info.U32(0xFF000000).U32(0x00FF0000).U32(0x0000FF00).U32(0x000000FF);
    const QImage image =
        Rendered(EmfBuilder()
                     .SolidBrush(1, kBlue)
                     .Select(1)
                     .Select(kNullPen)
                     .Rectangle(0, 0, 96, 96)
                     .Raw(AlphaBlendOf(255, info, {0x00000000, 0x00FF00FF, 0x00800080}))
                     .Build());
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Near(image.pixel(15, 15), Qt::blue));
    EXPECT_TRUE(Near(image.pixel(45, 15), Qt::green))
        << QColor(image.pixel(45, 15)).name().toStdString();
    EXPECT_TRUE(Near(image.pixel(75, 15), QColor(0, 128, 127), 8))
        << QColor(image.pixel(75, 15)).name().toStdString();
}

// --- Pens and fills at device resolution ---------------------------------------------------------

// Logical units of `scale` device pixels: window 1000 x 1000 over a viewport of 1000 * scale.
EmfBuilder ScaledPage(double scale) {
    EmfBuilder emf;
    const auto viewport = static_cast<std::int32_t>(std::lround(1000 * scale));
    emf.Record(17, {8}).Record(9, {1000, 1000}).Record(11, {viewport, viewport});
    return emf;
}

// The pixels of column `x` that are not white, and whether each of them is fully dark.
struct Column {
    int inked = 0;
    int partial = 0;
};

Column ColumnAt(const QImage& image, int x) {
    Column c;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        if (!White(p)) {
            ++c.inked;
            c.partial += qGray(p) > 60 ? 1 : 0;
        }
    }
    return c;
}

struct PenCase {
    const char* name;
    double scale;           // device pixels per logical unit
    std::int32_t penWidth;  // logical units
    std::int32_t y;         // logical
    int expectedRows;
};

class AliasedPens : public ::testing::TestWithParam<PenCase> {};

TEST_P(AliasedPens, LinesAreSolidAndAtLeastOnePixelWide) {
    const PenCase& c = GetParam();
    const QImage image = Rendered(ScaledPage(c.scale)
                                      .Record(38, {1, 0, c.penWidth, 0, 0})
                                      .Select(1)
                                      .Record(27, {50, c.y})
                                      .Record(54, {1300, c.y})
                                      .Build());
    ASSERT_FALSE(image.isNull());
    const Column column = ColumnAt(image, 48);
    EXPECT_EQ(column.partial, 0) << "grey pixels: antialiased";
    EXPECT_EQ(column.inked, c.expectedRows);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, AliasedPens,
    ::testing::Values(PenCase{"ThinnerThanAPixel", 0.07, 10, 513, 1},  // 0.7 pixels at 35.9
                      PenCase{"OneUnitOutline", 0.07, 14, 505, 1},     // 0.98 pixels
                      PenCase{"ZeroWidth", 0.07, 0, 507, 1},
                      PenCase{"ThreePixels", 0.1, 30, 505, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AliasedPens, XorLineOfOnePixelIsOnePixelWide) {
    // A white pen XORed on white draws black, one pixel wide wherever the line lies.
    const QImage image = Rendered(ScaledPage(0.07)
                                      .Record(38, {1, 0, 0, 0, 0xFFFFFF})
                                      .Select(1)
                                      .Record(20, {7})  // R2_XORPEN
                                      .Record(27, {50, 513})
                                      .Record(54, {1300, 513})
                                      .Build());
    ASSERT_FALSE(image.isNull());
    const Column column = ColumnAt(image, 48);
    EXPECT_EQ(column.inked, 1);
    EXPECT_EQ(column.partial, 0);
}

TEST(AliasedFills, EllipseEdgesAreEitherInsideOrOutside) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Ellipse(10, 13, 83, 77)
                                      .Build());
    ASSERT_FALSE(image.isNull());
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_TRUE(White(p) || (p & 0xFFFFFF) == 0xFF0000)
                << x << "," << y << ": " << QColor(p).name().toStdString();
            red += White(p) ? 0 : 1;
        }
    }
    EXPECT_GT(red, 3000);
}

TEST(AliasedPens, HiDpiDevicePixelsAreSmallerAndTextStaysSmooth) {
    // At two device pixels per picture pixel, a zero-width pen is one device pixel wide and a
    // one-unit pen two; text keeps its antialiased edges.
    const std::vector<std::uint8_t> bytes = EmfBuilder()
                                                .Record(38, {1, 0, 0, 0, 0})
                                                .Select(1)
                                                .Record(27, {2, 10})
                                                .Record(54, {90, 10})
                                                .Record(38, {2, 0, 1, 0, 0})
                                                .Select(2)
                                                .Record(27, {2, 20})
                                                .Record(54, {90, 20})
                                                .Raw(RotatedFont(3, -30, 0, 0))
                                                .Select(3)
                                                .Raw(EmfText(10, 40, u"Sg"))
                                                .Build();
    const QImage image = Rendered(bytes, 2.0);
    ASSERT_FALSE(image.isNull());
    int thin = 0;
    int wide = 0;
    for (int y = 0; y < 60; ++y) {
        thin += White(image.pixel(10, y)) || y > 30 ? 0 : 1;
        wide += White(image.pixel(10, y)) || y <= 30 || y > 50 ? 0 : 1;
    }
    EXPECT_EQ(thin, 1);
    EXPECT_EQ(wide, 2);
    int grey = 0;
    for (int y = 70; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            grey += g > 40 && g < 215 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 20) << "text drawn without antialiasing";
}

// --- Smaller faults ----------------------------------------------------------------------------

// EMR_POLYTEXTOUTW with two strings; each EMR_TEXT points at its own characters.
std::vector<std::uint8_t> PolyText(std::uint32_t type) {
    const bool wide = type == 97;
    const std::uint32_t stringsAt = 40 + 2 * 40;
    const std::uint32_t bytesPerString = 4;  // two characters, padded to four bytes
    Bytes r;
    r.U32(type).U32(0);  // size patched below
    r.I32(0).I32(0).I32(-1).I32(-1).U32(1).U32(0).U32(0).U32(2);
    const QPoint refs[] = {QPoint(5, 5), QPoint(50, 60)};
    for (int i = 0; i < 2; ++i) {
        r.I32(refs[i].x()).I32(refs[i].y()).U32(2).U32(stringsAt + i * bytesPerString).U32(0);
        r.I32(0).I32(0).I32(-1).I32(-1).U32(0);
    }
    if (wide) {
        r.U16('H').U16('H').U16('H').U16('H');
    } else {
        r.U8('H').U8('H').U8(0).U8(0).U8('H').U8('H').U8(0).U8(0);
    }
    r.Patch32(4, static_cast<std::uint32_t>(r.size()));
    return r.data();
}

TEST(PolyTextOut, DrawsEachOfItsStrings) {
    for (const std::uint32_t type : {96u, 97u}) {
        const QImage image = Rendered(
            EmfBuilder().Raw(RotatedFont(1, -20, 0, 0)).Select(1).Raw(PolyText(type)).Build());
        ASSERT_FALSE(image.isNull());
        const QRect first = InkBox(image.copy(0, 0, 40, 40));
        const QRect second = InkBox(image.copy(45, 55, 45, 40));
        EXPECT_FALSE(first.isEmpty()) << "type " << type << ": first string missing";
        EXPECT_FALSE(second.isEmpty()) << "type " << type << ": second string missing";
        EXPECT_TRUE(InkBox(image.copy(45, 0, 50, 50)).isEmpty()) << "type " << type;
    }
}

TEST(PolyTextOut, ARecordWhoseStringsLieOutsideItIsSkipped) {
    // A string count past the record's end, and a string offset past it: neither record draws,
    // and what follows them still does.
    std::vector<std::uint8_t> tooMany = PolyText(97);
    tooMany[36] = 0xFF;
    std::vector<std::uint8_t> outside = PolyText(97);
    outside[40 + 12] = 0xF0;
    const QImage image = Rendered(EmfBuilder()
                                      .Raw(RotatedFont(1, -20, 0, 0))
                                      .Select(1)
                                      .Raw(tooMany)
                                      .Raw(outside)
                                      .SolidBrush(2, kRed)
                                      .Select(2)
                                      .Select(kNullPen)
                                      .Rectangle(60, 0, 96, 20)
                                      .Build());
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(InkBox(image.copy(0, 0, 55, 96)).isEmpty());
    EXPECT_TRUE(InkBox(image.copy(0, 30, 96, 66)).isEmpty());
    EXPECT_TRUE(Near(image.pixel(80, 10), Qt::red));
}

TEST(GradientFill, TriangleIsShadedBetweenItsCorners) {
    Bytes r;
    r.U32(118).U32(36 + 3 * 16 + 12);
    r.I32(0).I32(0).I32(95).I32(95).U32(3).U32(1).U32(2);  // GRADIENT_FILL_TRIANGLE
    r.I32(0).I32(0).U16(0xFF00).U16(0).U16(0).U16(0);
    r.I32(96).I32(0).U16(0).U16(0xFF00).U16(0).U16(0);
    r.I32(0).I32(96).U16(0).U16(0).U16(0xFF00).U16(0);
    r.U32(0).U32(1).U32(2);
    // Shaded on the device's pixels, however many there are to a picture pixel.
    for (const int ratio : {1, 2}) {
        const QImage image = Rendered(EmfBuilder().Raw(r.data()).Build(), ratio);
        ASSERT_FALSE(image.isNull());
        const auto at = [&](int x, int y) { return image.pixel(x * ratio, y * ratio); };
        EXPECT_TRUE(Near(at(2, 2), Qt::red, 16)) << QColor(at(2, 2)).name().toStdString();
        EXPECT_TRUE(Near(at(90, 2), Qt::green, 20));
        EXPECT_TRUE(Near(at(2, 90), Qt::blue, 20));
        EXPECT_TRUE(Near(at(48, 2), QColor(128, 128, 0), 12))
            << QColor(at(48, 2)).name().toStdString();
        EXPECT_TRUE(White(at(80, 80)));
        EXPECT_TRUE(White(at(50, 49))) << "past the long edge";
        EXPECT_FALSE(White(at(47, 47))) << "inside the long edge";
    }
}

// A 4 x 1 24-bit DIB: red, green, blue, white.
std::vector<std::uint8_t> FourPixelDib(bool topDown) {
    Bytes dib;
    dib.U32(40).I32(4).I32(topDown ? -1 : 1).U16(1).U16(24).U32(0).U32(12).I32(0).I32(0);
    dib.U32(0).U32(0);
    dib.U8(0).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0).U8(0xFF).U8(0xFF).U8(0xFF);
    return dib.data();
}

// EMR_STRETCHBLT of FourPixelDib into (0, 0, 80, 40) from the source rectangle
// (xSrc, 0, cxSrc, 1) in the source's logical units, which `xScale` maps to its pixels.
std::vector<std::uint8_t> StretchBltFrom(std::int32_t xSrc, std::int32_t cxSrc, float xScale) {
    const std::vector<std::uint8_t> dib = FourPixelDib(false);
    Bytes r;
    r.U32(77).U32(static_cast<std::uint32_t>(108 + dib.size()));
    r.I32(0).I32(0).I32(79).I32(39).I32(0).I32(0).I32(80).I32(40).U32(0x00CC0020);
    r.I32(xSrc).I32(0);
    r.U32(FloatBits(xScale)).U32(0).U32(0).U32(FloatBits(1)).U32(0).U32(0);
    r.U32(0).U32(0).U32(108).U32(40).U32(148).U32(12).I32(cxSrc).I32(1);
    r.Append(dib);
    return r.data();
}

// EMR_STRETCHDIBITS of FourPixelDib into (0, 0, 80, 40) from (xSrc, 0, cxSrc, 1).
std::vector<std::uint8_t> StretchDibitsFrom(std::int32_t xSrc, std::int32_t cxSrc) {
    const std::vector<std::uint8_t> dib = FourPixelDib(false);
    Bytes r;
    r.U32(81).U32(static_cast<std::uint32_t>(80 + dib.size()));
    r.I32(0).I32(0).I32(79).I32(39).I32(0).I32(0).I32(xSrc).I32(0).I32(cxSrc).I32(1);
    r.U32(80).U32(40).U32(120).U32(12).U32(0).U32(0x00CC0020).I32(80).I32(40);
    r.Append(dib);
    return r.data();
}

struct SourceCase {
    const char* name;
    std::vector<std::uint8_t> record;
    QColor left;
    QColor right;
};

class BitmapSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(BitmapSource, TakesTheRectangleTheRecordDefines) {
    const SourceCase& c = GetParam();
    const QImage image = Rendered(EmfBuilder().Raw(c.record).Build());
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Near(image.pixel(15, 20), c.left))
        << QColor(image.pixel(15, 20)).name().toStdString();
    EXPECT_TRUE(Near(image.pixel(65, 20), c.right))
        << QColor(image.pixel(65, 20)).name().toStdString();
    EXPECT_TRUE(White(image.pixel(85, 20)));
    EXPECT_TRUE(White(image.pixel(40, 45)));
}

INSTANTIATE_TEST_SUITE_P(
    Records, BitmapSource,
    ::testing::Values(
        SourceCase{"StretchBltOffset", StretchBltFrom(2, 2, 1), Qt::blue, Qt::white},
        SourceCase{"StretchBltScaledSourceSpace", StretchBltFrom(1, 1, 2), Qt::blue, Qt::white},
        SourceCase{"StretchBltMirroredSource", StretchBltFrom(2, -2, 1), Qt::green, Qt::red},
        SourceCase{"StretchDibitsOffset", StretchDibitsFrom(1, 2), Qt::green, Qt::blue},
        SourceCase{"StretchDibitsMirroredSource", StretchDibitsFrom(4, -2), Qt::white, Qt::blue}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kestrovan::test
