/*
 * Builds metafiles byte by byte in memory, reads them back and checks either the sampled pixels of
 * the drawn picture or the error message. Bytes from the builders, or from hand-written records
 * appended with Raw, go through Read; a good result is then drawn by Render or by the picture's
 * own Draw, and a few chosen points are compared within a tolerance. In the bytes an object has to
 * be created before it is selected, and selected before the figure that uses it. Broken files must
 * fail with a given message, broken single records must only be skipped, and damaged input must be
 * survived. The widget case needs a live QApplication.
 */
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "tests/metafile/MetafileBuilders.h"
#include "ui/common/PictureMessages.h"
#include "ui/metafile/GdiCanvas.h"

namespace kestrovan::test {
namespace {

// Compares channel by channel and leaves alpha out. The tolerance is inclusive: at the default of
// 24, a red channel of 231 still matches 255 and 230 does not.
bool Near(QRgb actual, QColor expected, int tolerance = 24) {
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// A failed read is reported here and yields a null image instead of ending the test, because a
// helper that returns a value cannot use ASSERT macros. Callers therefore have to test isNull
// before touching pixels; ExpectPixels does that itself.
QImage Rendered(const std::vector<std::uint8_t>& bytes) {
    PictureResult result = Read(bytes);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    if (!result.ok()) {
        return {};
    }
    return Render(*result.picture);
}

// Coordinates are pixels of the rendered image, counted from its top-left corner, not logical
// units of the metafile.
struct PixelCheck {
    int x;
    int y;
    QColor color;
};

// The ASSERT on a null image leaves only this helper, so the calling test goes on after it.
// Mismatches use EXPECT, so one run lists all wrong points rather than the first. The points have
// to lie inside the image, since they are not checked against its size.
void ExpectPixels(const QImage& image, std::initializer_list<PixelCheck> checks) {
    ASSERT_FALSE(image.isNull());
    for (const PixelCheck& c : checks) {
        const QRgb at = image.pixel(c.x, c.y);
        EXPECT_TRUE(Near(at, c.color))
            << "at " << c.x << "," << c.y << " got " << QColor(at).name().toStdString()
            << " expected " << c.color.name().toStdString();
    }
}

// --- Enhanced metafiles ----------------------------------------------------------------------

TEST(EmfReader, NaturalSizeComesFromTheFrameAt96Dpi) {
    PictureResult result = Read(EmfBuilder(150).Build());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.picture->Size(), QSize(150, 150));
}

TEST(EmfReader, FilledRectangleLandsAtItsPlace) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Rectangle(10, 10, 50, 50)
                                      .Build());
    // Two points probe just inside the edges (12 against the left edge at 10, 48 against the
    // bottom at 50) and two lie five pixels outside them, so a figure shifted or scaled by more
    // than a few pixels is noticed.
    ExpectPixels(image, {{30, 30, Qt::red},
                         {12, 48, Qt::red},
                         {70, 70, Qt::white},
                         {5, 30, Qt::white},
                         {55, 30, Qt::white}});
}

TEST(EmfReader, FilledEllipseLeavesTheCornersOfItsBox) {
    const QImage image =
        Rendered(EmfBuilder().SolidBrush(1, kBlue).Select(1).Ellipse(20, 20, 80, 80).Build());
    // The ellipse has centre (50, 50) and radius 30. The point (22, 22) is about 39.6 away, so it
    // is inside the box but outside the ellipse, while (50, 22) is 28 away and still inside the
    // outline.
    ExpectPixels(
        image, {{50, 50, Qt::blue}, {22, 22, Qt::white}, {78, 78, Qt::white}, {50, 22, Qt::blue}});
    // The default pen outlines the ellipse in black.
    EXPECT_LT(qGray(image.pixel(20, 50)), 128);
}

TEST(EmfReader, SaveAndRestoreBringBackTheBrush) {
    // The save happens while the red brush is selected, and the argument -1 restores the most
    // recent save. The first rectangle is drawn with blue in between; the second is red only if
    // the restore brought back the selection.
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .SolidBrush(2, kBlue)
                                      .Select(kNullPen)
                                      .Select(1)
                                      .Record(33, {})  // SaveDC
                                      .Select(2)
                                      .Rectangle(0, 0, 40, 40)
                                      .Record(34, {-1})  // RestoreDC
                                      .Rectangle(50, 50, 90, 90)
                                      .Build());
    ExpectPixels(image, {{20, 20, Qt::blue}, {70, 70, Qt::red}});
}

TEST(EmfReader, MapModeLoMetricCountsTenthsOfMillimetresUpwards) {
    // 100 units of 0.1 mm are 10 mm: 37.8 pixels at 96 dpi, y growing upwards.
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kGreen)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Record(17, {2})  // SetMapMode(MM_LOMETRIC)
                                      .Rectangle(0, 0, 100, -100)
                                      .Build());
    // The square ends near pixel 37.8, so 35 is inside it and 42 is outside. It hangs below the
    // origin because its logical y runs to -100; with y growing downwards it would leave the
    // picture and all points would be white.
    ExpectPixels(
        image,
        {{18, 18, Qt::green}, {35, 35, Qt::green}, {42, 42, Qt::white}, {60, 10, Qt::white}});
}

TEST(EmfReader, AnisotropicWindowScalesToTheViewport) {
    // The window of 10 units maps to 96 pixels, 9.6 per unit, so the rectangle (5, 0)-(10, 5)
    // covers x 48 to 96 and y 0 to 48. The map mode comes before the extents because GDI ignores
    // extents set in a fixed mode.
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Record(17, {8})       // MM_ANISOTROPIC
                                      .Record(9, {10, 10})   // window extent
                                      .Record(11, {96, 96})  // viewport extent
                                      .Rectangle(5, 0, 10, 5)
                                      .Build());
    ExpectPixels(image, {{70, 20, Qt::red}, {20, 20, Qt::white}, {70, 70, Qt::white}});
}

TEST(EmfReader, WorldTransformMovesTheFigure) {
    // Record fields are written as 32-bit integers, but a world transform holds floats, so each
    // float is passed by its bit pattern. A plain conversion would write the integer 1 for 1.0f,
    // which read as a float is almost zero.
    auto f = [](float v) { return static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)); };
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Record(35, {f(1), f(0), f(0), f(1), f(50), f(50)})
                                      .Rectangle(0, 0, 30, 30)
                                      .Build());
    ExpectPixels(image, {{65, 65, Qt::red}, {15, 15, Qt::white}});
}

TEST(EmfReader, PolygonSixteenBitAndPolylineDraw) {
    Bytes polygon;
    // The fixed part takes 28 bytes: type, size, 16 bytes of bounds and the point count. Three
    // points of two 16-bit values add 12, giving a size of 40. The slanted edge runs along x + y =
    // 100, so (25, 25) is inside and (80, 60) is outside.
    polygon.U32(86).U32(28 + 3 * 4).I32(0).I32(0).I32(0).I32(0).U32(3);
    polygon.I16(10).I16(10).I16(90).I16(10).I16(10).I16(90);
    Bytes polyline;
    // This record has 32-bit points, 8 bytes each, so two of them make 44 bytes. The point checked
    // at (70, 80) lies beyond the triangle's slanted edge, so its black can come only from this
    // line.
    polyline.U32(4).U32(28 + 2 * 8).I32(0).I32(0).I32(0).I32(0).U32(2);
    polyline.I32(0).I32(80).I32(95).I32(80);
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kBlue)
                                      .Select(1)
                                      .Raw(polygon.data())
                                      .Raw(polyline.data())
                                      .Build());
    ExpectPixels(image, {{25, 25, Qt::blue}, {80, 60, Qt::white}, {70, 80, Qt::black}});
}

TEST(EmfReader, TextIsDrawnInTheTextColourRightOfItsReference) {
    // ExtCreateFontIndirectW: -40 px Arial; ExtTextOutW "HH" at (10, 10), top-left aligned.
    Bytes font;
    // The size of 104 is 12 bytes of type, size and slot, 20 of height to weight, 8 single-byte
    // fields and 64 for the face name. A negative height asks for the character height rather than
    // the height of the line cell.
    font.U32(82).U32(104).U32(1).I32(-40).I32(0).I32(0).I32(0).I32(700);
    font.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    const std::u16string face = u"Arial";
    for (int i = 0; i < 32; ++i) {
        // The face name is a fixed field of 32 UTF-16 units. The zeros end the name and fill the
        // field, which keeps the record at its declared size.
        font.U16(i < static_cast<int>(face.size()) ? face[static_cast<std::size_t>(i)] : 0);
    }
    Bytes text;
    // The fields before the string fill 8 + 28 + 20 + 20 = 76 bytes, which is why the string
    // offset is 76. Two UTF-16 characters bring the total to 80.
    text.U32(84).U32(80);
    text.I32(0).I32(0).I32(0).I32(0).U32(1).U32(0).U32(0);  // bounds, graphics mode, scales
    text.I32(10).I32(10).U32(2).U32(76).U32(0);             // reference, chars, offString, options
    text.I32(0).I32(0).I32(-1).I32(-1).U32(0);              // rectangle, no advances
    text.U16('H').U16('H');
    const QImage image = Rendered(EmfBuilder()
                                      .Raw(font.data())
                                      .Select(1)
                                      .Record(24, {static_cast<std::int32_t>(kRed)})
                                      .Record(18, {1})  // transparent background
                                      .Raw(text.data())
                                      .Build());
    ASSERT_FALSE(image.isNull());
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A tolerance of 8 instead of 24 makes faint antialiased edge pixels count as ink too,
            // so that pale traces outside the expected box are also found.
            if (Near(image.pixel(x, y), Qt::white, 8)) {
                continue;
            }
            // The box starts one pixel before the reference point (10, 10) to allow for
            // antialiasing. Text placed by its baseline at y = 10, rather than by its top, would
            // put ink above row 9 and so outside.
            const bool inBox = x >= 9 && x < 80 && y >= 9 && y < 55;
            (inBox ? inside : outside)++;
            // Red blended into white keeps its red channel at full while green falls, so red below
            // green means another colour took part. The test returns at the first such pixel to
            // avoid one failure per pixel.
            if (inBox && qRed(image.pixel(x, y)) < qGreen(image.pixel(x, y))) {
                ADD_FAILURE() << "text not red at " << x << "," << y;
                return;
            }
        }
    }
    // Without a lower bound, a picture with no text at all would pass the other checks, as it has
    // neither wrongly coloured nor misplaced ink.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

// ExtCreateFontIndirectW for `face` at `height` logical units into slot `index`.
std::vector<std::uint8_t> EmfFont(std::uint32_t index, std::int32_t height, std::u16string face) {
    // The result is a complete 104-byte record for Raw. A name longer than 32 units is cut, and
    // one of exactly 32 leaves no terminating zero.
    Bytes font;
    font.U32(82).U32(104).U32(index).I32(height).I32(0).I32(0).I32(0).I32(400);
    font.U32(0).U32(0);  // italic, underline, strike-out, charset; precisions, quality, family
    for (std::size_t i = 0; i < 32; ++i) {
        font.U16(i < face.size() ? face[i] : 0);
    }
    return font.data();
}

// The rows that hold ink (anything not white) between columns [x0, x1).
std::pair<int, int> InkRows(const QImage& image, int x0, int x1) {
    // The start values lie outside the image on opposite ends, so columns without ink give top =
    // height and bottom = -1. For a 200-pixel image the difference is then -201, which fails the
    // callers' size checks. Both returned rows hold ink, so bottom - top is one less than the
    // number of rows. x1 must not exceed the image width.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!Near(image.pixel(x, y), Qt::white, 40)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

TEST(EmfReader, TextInATransparentModeHasNoBoxAfterAnOpaqueDashedLine) {
    // A dashed blue line in opaque mode on a green background, then red text in transparent
    // mode: the text must not get the green background behind its glyphs.
    const QImage image = Rendered(EmfBuilder(120)
                                      .Record(38, {2, 1, 1, 0, static_cast<std::int32_t>(kBlue)})
                                      .Select(2)
                                      .Record(25, {static_cast<std::int32_t>(kGreen)})
                                      .Record(18, {2})  // opaque
                                      .Record(27, {0, 110})
                                      .Record(54, {119, 110})
                                      .Record(18, {1})  // transparent
                                      .Raw(EmfFont(1, -40, u"Arial"))
                                      .Select(1)
                                      .Record(24, {static_cast<std::int32_t>(kRed)})
                                      .Raw(EmfText(10, 10, u"HI"))
                                      .Build());
    ASSERT_FALSE(image.isNull());
    int red = 0;
    // The scan stops before the dashed line at y = 110, because an opaque background may rightly
    // show green in the gaps of the dashes. Only the rows of the text are judged.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Antialiased red on white keeps a high red channel, so glyph edges do not match this
            // test; only a strong green with little red and blue does.
            ASSERT_FALSE(qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100)
                << "background green at " << x << "," << y;
            red += qRed(p) > 200 && qGreen(p) < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 50);
}

TEST(EmfReader, EachRunTakesTheSizeOfTheFontSelectedForIt) {
    // Two fonts used in turn: each run's ink must match its own font, however often the
    // fonts alternate.
    const QImage image = Rendered(EmfBuilder(200)
                                      .Raw(EmfFont(1, -20, u"Arial"))
                                      .Raw(EmfFont(2, -60, u"Arial"))
                                      .Select(1)
                                      .Raw(EmfText(0, 0, u"H"))
                                      .Select(2)
                                      .Raw(EmfText(50, 0, u"H"))
                                      .Select(1)
                                      .Raw(EmfText(120, 0, u"H"))
                                      .Build());
    ASSERT_FALSE(image.isNull());
    // The three column ranges keep the runs apart: they start at x = 0, 50 and 120, and each range
    // ends before the next run begins.
    const auto [smallTop, smallBottom] = InkRows(image, 0, 40);
    const auto [bigTop, bigBottom] = InkRows(image, 50, 110);
    const auto [againTop, againBottom] = InkRows(image, 120, 200);
    const int small = smallBottom - smallTop;
    const int big = bigBottom - bigTop;
    EXPECT_GT(small, 8);
    // The fonts are 20 and 60 pixels high, hence the factor of 3. The small run is measured in
    // whole rows, and an error of one row there grows to three, so a margin of 6 is needed.
    EXPECT_NEAR(big, 3 * small, 6);
    // The third run uses the same font at the same y as the first, so its rows must agree exactly.
    // A size left over from the big font would make it about three times as high.
    EXPECT_EQ(againBottom - againTop, small);
}

// A 2 x 2 24-bit DIB, bottom row first: blue, white / red, green.
std::vector<std::uint8_t> TwoByTwoDib() {
    Bytes dib;
    // A row of two 24-bit pixels is 6 bytes and is padded to a multiple of 4, so 8; two rows give
    // the image size of 16 and the whole block is 56 bytes. The positive height means that the
    // bottom row comes first. Pixels are stored blue, green, red, so FF 00 00 is blue.
    dib.U32(40).I32(2).I32(2).U16(1).U16(24).U32(0).U32(16).I32(0).I32(0).U32(0).U32(0);
    dib.U8(0xFF).U8(0).U8(0).U8(0xFF).U8(0xFF).U8(0xFF).U8(0).U8(0);  // blue, white, pad
    dib.U8(0).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0).U8(0);        // red, green, pad
    return dib.data();
}

TEST(EmfReader, StretchDibitsPlacesEachSourcePixel) {
    const std::vector<std::uint8_t> dib = TwoByTwoDib();
    Bytes record;
    const std::uint32_t fixed = 80;
    // The bitmap starts straight after 80 fixed bytes: its header takes 40, so the pixels start at
    // 120, and the record is 136 bytes long. Each source pixel is stretched to a 48 by 48 block,
    // so the checked points lie well inside the four blocks.
    record.U32(81).U32(static_cast<std::uint32_t>(fixed + dib.size()));
    record.I32(0).I32(0).I32(95).I32(95);               // bounds
    record.I32(0).I32(0).I32(0).I32(0).I32(2).I32(2);   // dest x, y; source x, y, w, h
    record.U32(fixed).U32(40).U32(fixed + 40).U32(16);  // header and bits
    record.U32(0).U32(0x00CC0020).I32(96).I32(96);      // RGB colours, SRCCOPY, dest size
    record.Append(dib);
    const QImage image = Rendered(EmfBuilder().Raw(record.data()).Build());
    ExpectPixels(image,
                 {{20, 20, Qt::red}, {76, 20, Qt::green}, {20, 76, Qt::blue}, {76, 76, Qt::white}});
}

// StretchDIBits of a 2 x 2 one-bit DIB whose colour table holds palette indices 1 and 0:
// top row index 0, 1; bottom row 1, 0.
std::vector<std::uint8_t> PaletteIndexedStretch() {
    Bytes record;
    // The record is 80 fixed bytes, then 44 for the bitmap header and two 16-bit table entries,
    // then two rows of 4 bytes: 132 in all. The pixels therefore begin at offset 124. Entries are
    // 2 bytes here because the table holds palette indices, not 4-byte colours.
    record.U32(81).U32(80 + 44 + 8);
    record.I32(0).I32(0).I32(95).I32(95);
    record.I32(0).I32(0).I32(0).I32(0).I32(2).I32(2);
    record.U32(80).U32(44).U32(124).U32(8);
    record.U32(1).U32(0x00CC0020).I32(96).I32(96);  // palette indices, SRCCOPY, dest size
    record.U32(40).I32(2).I32(2).U16(1).U16(1).U32(0).U32(8).I32(0).I32(0).U32(2).U32(0);
    record.U16(1).U16(0);          // colour 0 is palette entry 1, colour 1 is entry 0
    // The highest bit is the leftmost pixel: 0x80 is binary 10, giving 1 then 0. Three zero bytes
    // pad each one-byte row to 4.
    record.U8(0x80).U8(0).U16(0);  // bottom row: 1, 0
    record.U8(0x40).U8(0).U16(0);  // top row: 0, 1
    return record.data();
}

TEST(EmfReader, PaletteIndexedBitmapTakesTheSelectedPalette) {
    Bytes palette;  // CreatePalette into slot 1: red, blue
    // The size of 24 is type, size and slot (12), version and entry count (4) and two entries of 4
    // bytes. Unlike bitmap pixels, palette entries are stored red first. The top-left pixel is
    // colour 0, which the bitmap's table sends to palette entry 1, and that is blue.
    palette.U32(49).U32(24).U32(1).U16(0x300).U16(2);
    palette.U8(0xFF).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0);
    const QImage mapped = Rendered(EmfBuilder()
                                       .Raw(palette.data())
                                       .Record(48, {1})  // SelectPalette
                                       .Raw(PaletteIndexedStretch())
                                       .Build());
    ExpectPixels(mapped,
                 {{20, 20, Qt::blue}, {76, 20, Qt::red}, {20, 76, Qt::red}, {76, 76, Qt::blue}});
    // Without a palette the indices have no colour: the bitmap is drawn grey.
    const QColor grey(128, 128, 128);
    ExpectPixels(Rendered(EmfBuilder().Raw(PaletteIndexedStretch()).Build()),
                 {{20, 20, grey}, {76, 76, grey}});
}

TEST(EmfReader, UnknownRecordsAreSkipped) {
    // The unknown record comes before all the others, so a reader that stopped there or lost its
    // place would leave the picture without the red rectangle.
    const QImage image = Rendered(EmfBuilder()
                                      .Record(250, {1, 2, 3})
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Rectangle(10, 10, 50, 50)
                                      .Build());
    ExpectPixels(image, {{30, 30, Qt::red}});
}

TEST(EmfReader, ClipRectangleCutsTheFill) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Select(kNullPen)
                                      .Record(30, {0, 0, 48, 96})  // IntersectClipRect
                                      .Rectangle(0, 0, 96, 96)
                                      .Build());
    // The rectangle covers the whole picture and the clip keeps x below 48, so the point at x = 70
    // would be red if the clip had no effect.
    ExpectPixels(image, {{20, 50, Qt::red}, {70, 50, Qt::white}});
}

TEST(EmfReader, PathIsFilledWhenClosed) {
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kGreen)
                                      .Select(1)
                                      .Record(59, {})  // BeginPath
                                      .Record(27, {10, 10})
                                      .Record(54, {90, 10})
                                      .Record(54, {90, 90})
                                      .Record(54, {10, 90})
                                      .Record(61, {})              // CloseFigure
                                      .Record(60, {})              // EndPath
                                      .Record(62, {0, 0, 96, 96})  // FillPath
                                      .Build());
    // The lines only collect an outline of the square from 10 to 90, and the interior point shows
    // that the fill took place with the selected brush.
    ExpectPixels(image, {{50, 50, Qt::green}, {5, 5, Qt::white}});
}

TEST(EmfReader, DrawsAtTheOrigin) {
    PictureResult result =
        Read(EmfBuilder().SolidBrush(1, kRed).Select(1).Rectangle(0, 0, 96, 96).Build());
    ASSERT_TRUE(result.ok());
    // With an offset of 20 the 96-pixel picture covers 20 to 116 in both directions. The point
    // (10, 10) lies before it and (125, 125) after it, so drawing at the wrong place or past its
    // size shows up on either side.
    const QImage image = Render(*result.picture, 20);
    ExpectPixels(image, {{10, 10, Qt::white}, {60, 60, Qt::red}, {125, 125, Qt::white}});
}

// --- Placeable Windows metafiles ----------------------------------------------------------

TEST(WmfReader, NaturalSizeComesFromBoundsAndUnitsPerInch) {
    // 1440 units at 720 to the inch are 2 inches, and 2 x 96 gives 192 pixels.
    PictureResult result = Read(WmfBuilder(1440, 720).Build());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.picture->Size(), QSize(192, 192));
}

// Objects in a Windows metafile carry no slot number: each takes the lowest free slot, so the red
// brush gets 0 and the pen gets 1. After the delete, the blue brush has to land in slot 0 again,
// or selecting 0 would not make the ellipse blue.
TEST(WmfReader, RectangleAndEllipseScaleFromBoundsToPixels) {
    // 960 units at 960 per inch: 96 pixels, ten units to a pixel.
    const QImage image = Rendered(WmfBuilder()
                                      .SolidBrush(kRed)
                                      .NullPen()
                                      .Select(0)
                                      .Select(1)
                                      .Rectangle(100, 100, 500, 500)
                                      .Record(0x01F0, {0})  // DeleteObject: slot 0 is free again
                                      .SolidBrush(kBlue)
                                      .Select(0)
                                      .Ellipse(500, 500, 900, 900)
                                      .Build());
    // The ellipse has its centre at pixel (70, 70) and a radius of 20. The points (52, 52) and
    // (88, 52) are about 25.5 from it, so they are in the box's corners and stay white.
    ExpectPixels(image,
                 {{30, 30, Qt::red}, {70, 70, Qt::blue}, {52, 52, Qt::white}, {88, 52, Qt::white}});
}

TEST(WmfReader, WindowOriginAndExtentRemapTheBounds) {
    const QImage image = Rendered(WmfBuilder()
                                      .Record(0x020B, {0, 0})    // SetWindowOrg
                                      .Record(0x020C, {10, 10})  // SetWindowExt
                                      .SolidBrush(kGreen)
                                      .Select(0)
                                      .Rectangle(5, 5, 10, 10)
                                      .Build());
    // Ten window units now span the 96 pixels, so the rectangle from 5 to 10 covers 48 to 96.
    // Measured in the old bounds it would be less than a pixel wide and (75, 75) would be white.
    ExpectPixels(image, {{75, 75, Qt::green}, {20, 20, Qt::white}});
}

TEST(WmfReader, ViewportRecordsWorkInTheBoundingBoxUnits) {
    // The window and viewport both cover the bounds (960 units, 96 pixels); then the viewport
    // moves and shrinks, each in the bounding box's units.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // The arrays behind these lists live as long as the table, because each case is
        // aggregate-initialized in place. A Case copied out of the table would point at arrays
        // that end with the test, and a constructor on this struct would take that lifetime away.
        std::initializer_list<PixelCheck> checks;
    };
    // Adds the figure shared by all cases: 200 units, which are 20 pixels as long as nothing is
    // remapped. The builder is taken by value and the deduced return type is never a reference, so
    // the result does not refer to the dead parameter.
    auto square = [](WmfBuilder builder) {
        return builder.SolidBrush(kRed).NullPen().Select(0).Select(1).Rectangle(0, 0, 200, 200);
    };
    // Coordinate pairs in these records are stored y first, so {500, 300} moves the square to x
    // 30, y 50 and (40, 60) is inside it. In both shrinking cases the scale is one half, giving 10
    // pixels. In the isotropic case x alone would scale by 2 and y by 1; the smaller factor
    // applies to both, so the square stays 20 wide and (30, 10) is white.
    const Case cases[] = {
        {"WindowAndViewportAlike",
         square(
             WmfBuilder().Record(0x0103, {8}).Record(0x020C, {960, 960}).Record(0x020E, {960, 960}))
             .Build(),
         {{10, 10, Qt::red}, {30, 30, Qt::white}}},
        {"ViewportOrigin",
         square(WmfBuilder().Record(0x0103, {8}).Record(0x020D, {500, 300})).Build(),
         {{40, 60, Qt::red}, {10, 10, Qt::white}}},
        {"ViewportOriginOffset",
         square(WmfBuilder().Record(0x020D, {100, 100}).Record(0x0211, {400, 200})).Build(),
         {{40, 60, Qt::red}, {10, 10, Qt::white}}},
        {"ViewportExtentHalved",
         square(WmfBuilder().Record(0x020C, {480, 480}).Record(0x020E, {240, 240})).Build(),
         {{5, 5, Qt::red}, {15, 15, Qt::white}}},
        {"ViewportExtentScaled",
         square(WmfBuilder().Record(0x0412, {2, 1, 2, 1})).Build(),
         {{5, 5, Qt::red}, {15, 15, Qt::white}}},
        {"IsotropicKeepsTheAspect",
         square(
             WmfBuilder().Record(0x0103, {7}).Record(0x020C, {960, 480}).Record(0x020E, {960, 960}))
             .Build(),
         {{10, 10, Qt::red}, {30, 10, Qt::white}}},
        {"FixedUnitModesAreLeftOut",
         square(WmfBuilder().Record(0x0103, {2})).Build(),
         {{10, 10, Qt::red}, {30, 30, Qt::white}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPixels(Rendered(c.bytes), c.checks);
    }
}

TEST(WmfReader, TextOutDrawsInTheTextColour) {
    Bytes text;
    // Sizes here count 16-bit words: 3 for the record header, 1 for the string length, 1 for the
    // two characters and 2 for the position, 7 in all. The position follows the string, y before
    // x.
    text.U32(3 + 1 + 1 + 2).U16(0x0521).U16(2).U8('W').U8('W').I16(100).I16(100);
    const QImage image = Rendered(WmfBuilder()
                                      .Record(0x02FB, {-300, 0, 0, 0, 700, 0, 0, 0, 0})
                                      .Select(0)
                                      .Record(0x0209, {0x00FF, 0})  // text colour red
                                      .Raw(text.data())
                                      .Build());
    ASSERT_FALSE(image.isNull());
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 80) {
                ++red;
                // The text starts at 100 units, which is pixel 10. Two pixels are allowed for
                // glyph edges that reach slightly over the reference point.
                EXPECT_GE(x, 8);
                EXPECT_GE(y, 8);
            }
        }
    }
    EXPECT_GT(red, 50);
}

// CreateFontIndirect with a face name given as raw bytes (up to 32) in `charset`, then TextOut
// of `bytes` at (100, 100).
std::vector<std::uint8_t> WmfTextInFace(const std::vector<std::uint8_t>& face, int charset,
                                        const std::vector<std::uint8_t>& bytes) {
    Bytes font;
    // The size is in words: 3 for the header, 9 for the numeric fields and 16 for the 32-byte face
    // name, so 28 words or 56 bytes.
    font.U32(3 + 9 + 16).U16(0x02FB);
    font.I16(-400).I16(0).I16(0).I16(0).I16(400);
    // The charset is the fourth single-byte field, after italic, underline and strike-out; the
    // last four bytes of that group stay zero. It decides which characters the bytes of the text
    // stand for.
    font.U8(0).U8(0).U8(0).U8(static_cast<std::uint8_t>(charset)).U32(0);
    for (std::size_t i = 0; i < 32; ++i) {
        font.U8(i < face.size() ? face[i] : 0);
    }
    Bytes text;
    // A string is padded to a whole 16-bit word. For the single byte 'p' this gives 2, so the
    // record counts 3 + 1 + 1 + 2 = 7 words while the length field still says 1. Without the
    // padding the position would be read from the wrong offset.
    const std::size_t padded = (bytes.size() + 1) / 2 * 2;
    text.U32(static_cast<std::uint32_t>(3 + 1 + padded / 2 + 2)).U16(0x0521);
    text.U16(static_cast<std::uint32_t>(bytes.size())).Append(bytes);
    if (padded != bytes.size()) {
        text.U8(0);
    }
    text.I16(100).I16(100);
    return WmfBuilder().Raw(font.data()).Select(0).Raw(text.data()).Build();
}

// The terminating zero is not copied, so a caller can append bytes directly after the name.
std::vector<std::uint8_t> Latin1(const char* text) {
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

TEST(WmfReader, SymbolFaceDrawsGreekEvenWithBytesAfterTheName) {
    // "p" in the Symbol font is pi. Some writers leave a control byte and junk after the name.
    std::vector<std::uint8_t> symbolWithJunk = Latin1("Symbol");
    symbolWithJunk.push_back(0x11);
    symbolWithJunk.push_back('Q');
    const QImage symbol = Rendered(WmfTextInFace(symbolWithJunk, 1, {'p'}));
    // In the Greek charset (161) the byte 0xF0 is a small pi, which gives a reference picture that
    // does not involve the Symbol face.
    const QImage greekPi = Rendered(WmfTextInFace(Latin1("Times New Roman"), 161, {0xF0}));
    const QImage latinP = Rendered(WmfTextInFace(Latin1("Times New Roman"), 0, {'p'}));
    ASSERT_FALSE(symbol.isNull());
    // Compared with an empty metafile first, since two pictures without any glyph would also be
    // equal in the next check.
    EXPECT_NE(symbol, Rendered(WmfBuilder().Build()));
    // The whole images must match, so the Symbol text has to end up with the same glyph, face,
    // size and position as the Greek text. A name match that included the trailing bytes would not
    // find Symbol.
    EXPECT_EQ(symbol, greekPi);
    EXPECT_NE(symbol, latinP);
}

TEST(SymbolFont, CodesMapToTheirUnicodeCharacters) {
    struct Case {
        char16_t code;
        char16_t expected;
    };
    // Covers letters, a digit that maps to itself, and signs from the upper half. Codes from
    // 0xF000 up are the private-use form of the same characters: 0xF061 gives what 0x61 gives. The
    // last entry lies in neither range and must come back unchanged.
    const Case cases[] = {
        {u'a', u'α'}, {u'A', u'Α'},   {u'p', u'π'},   {u'J', u'ϑ'},     {u'1', u'1'}, {0x22, u'∀'},
        {0x60, u'‾'}, {0xA5, u'∞'},   {0xAE, u'→'},   {0xC0, u'ℵ'},     {0xC5, u'⊕'}, {0xD0, u'∠'},
        {0xD6, u'√'}, {0xE5, u'∑'},   {0xEC, u'⎧'},   {0xED, u'⎨'},     {0xEE, u'⎩'}, {0xF2, u'∫'},
        {0xFE, u'⎭'}, {0xF061, u'α'}, {0xF0D0, u'∠'}, {0x0416, 0x0416},
    };
    for (const Case& c : cases) {
        const QString mapped = metafile::SymbolToUnicode(QString(QChar(c.code)));
        // One code has to give exactly one UTF-16 unit; the ASSERT also guards the index below
        // against an empty result.
        ASSERT_EQ(mapped.size(), 1);
        EXPECT_EQ(mapped[0].unicode(), c.expected) << "code " << int(c.code);
    }
}

TEST(WmfReader, StretchDibDrawsTheBitmap) {
    const std::vector<std::uint8_t> dib = TwoByTwoDib();
    Bytes record;
    // The size in words is half of 6 header bytes, 22 bytes of fields and the 56-byte bitmap: 42.
    // The 22 are the raster operation (4), the colour usage (2) and eight 16-bit numbers.
    record.U32(static_cast<std::uint32_t>((6 + 22 + dib.size()) / 2)).U16(0x0F43);
    record.U32(0x00CC0020).U16(0);           // SRCCOPY, RGB colours
    record.I16(2).I16(2).I16(0).I16(0);      // source height, width, y, x
    record.I16(960).I16(960).I16(0).I16(0);  // dest height, width, y, x
    record.Append(dib);
    const QImage image = Rendered(WmfBuilder().Raw(record.data()).Build());
    ExpectPixels(image,
                 {{20, 20, Qt::red}, {76, 20, Qt::green}, {20, 76, Qt::blue}, {76, 76, Qt::white}});
}

// --- Faults ---------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    QString message;
};

// Overwrites four bytes, counted from the start of the file, in an otherwise valid metafile.
// Offset 4 is the size field of the header; the header is 108 bytes long, so 108 + 4 is the size
// field of the first record after it.
std::vector<std::uint8_t> WithEmfField(std::size_t at, std::uint32_t value) {
    Bytes b;
    b.Append(EmfBuilder().SolidBrush(1, kRed).Select(1).Rectangle(0, 0, 5, 5).Build());
    b.Patch32(at, value);
    return b.data();
}

// Works on its own copy, so the caller's bytes stay whole for the next case. A length above the
// current size would append zeros instead of cutting.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// One EMF+ record inside a comment: type, flags, size, data size and `dataBytes` zero bytes.
struct PlusRecord {
    // The two size fields are written as declared, while dataBytes sets how much really follows. A
    // record agrees with itself when size is 12 plus the bytes that follow and dataSize does not
    // exceed them.
    std::uint16_t type;
    std::uint32_t size;
    std::uint32_t dataSize;
    std::uint32_t dataBytes;
};

// A GDI comment that carries EMF+ records, written as given (sizes need not agree).
std::vector<std::uint8_t> EmfPlusComment(std::initializer_list<PlusRecord> records) {
    Bytes chain;
    for (const PlusRecord& r : records) {
        chain.U16(r.type).U16(0).U32(r.size).U32(r.dataSize);
        for (std::uint32_t i = 0; i < r.dataBytes; ++i) {
            chain.U8(0);
        }
    }
    Bytes comment;
    // The outer record has 16 bytes before the chain: type, size, data length and the EMF+ marker.
    // The data length counts the marker but not itself, hence 4. For the well-formed pair of 28
    // and 12 bytes, the size is 56 and the data length 44.
    comment.U32(70).U32(static_cast<std::uint32_t>(16 + chain.size()));
    comment.U32(static_cast<std::uint32_t>(4 + chain.size())).U8('E').U8('M').U8('F').U8('+');
    comment.Append(chain.data());
    return comment.data();
}

std::vector<std::uint8_t> EmfWithComment(const std::vector<std::uint8_t>& comment) {
    return EmfBuilder().Raw(comment).SolidBrush(1, kRed).Select(1).Rectangle(0, 0, 5, 5).Build();
}

// A well-formed chain: the EMF+ header record and the EMF+ end-of-file record.
constexpr PlusRecord kPlusHeader{0x4001, 28, 16, 16};
// Without data the record is just its 12-byte header, the smallest size a record in the chain can
// have.
constexpr PlusRecord kPlusEof{0x4002, 12, 0, 0};

// A well-formed chain followed by four stray bytes, too few for another record.
std::vector<std::uint8_t> PlusChainWithTail() {
    std::vector<std::uint8_t> comment = EmfPlusComment({kPlusHeader, kPlusEof});
    Bytes patched;
    // Both outer fields have to include the four extra bytes: the size goes from 56 to 60 and the
    // data length, which leaves out 12 bytes, to 48. Otherwise the comment itself would be
    // inconsistent, and the case would no longer test how the inner chain ends.
    patched.Append(comment).U32(0);
    patched.Patch32(4, static_cast<std::uint32_t>(comment.size() + 4));
    patched.Patch32(8, static_cast<std::uint32_t>(comment.size() + 4 - 12));
    return patched.data();
}

TEST(EmfReader, CommentsWithWellFormedEmfPlusRecordsLoad) {
    const QImage withPlus = Rendered(EmfWithComment(EmfPlusComment({kPlusHeader, kPlusEof})));
    ExpectPixels(withPlus, {{2, 2, Qt::red}});
    // A private comment is not EMF+ and is not looked into.
    Bytes privateComment;
    // The size of 24 covers type, size and data length plus 12 bytes of data, and the data begins
    // with a marker other than EMF+.
    privateComment.U32(70).U32(24).U32(12).U8('A').U8('B').U8('C').U8('D').U32(0).U32(0);
    ExpectPixels(Rendered(EmfWithComment(privateComment.data())), {{2, 2, Qt::red}});
}

std::vector<FaultCase> FaultCases() {
    const auto& notValid = messages::kMetafileNotValid;
    const auto& readError = messages::kStreamReadError;
    const std::vector<std::uint8_t> emf = EmfBuilder().Rectangle(0, 0, 5, 5).Build();
    const std::vector<std::uint8_t> wmf = WmfBuilder().Rectangle(0, 0, 5, 5).Build();
    // Longer than the placeable header, which some writers count into the length.
    const std::vector<std::uint8_t> longWmf =
        WmfBuilder().Rectangle(0, 0, 5, 5).Rectangle(1, 1, 6, 6).Rectangle(2, 2, 7, 7).Build();
    std::vector<std::uint8_t> wrongKey = wmf;
    // A single flipped bit is enough: the first four bytes identify a placeable metafile and have
    // to match exactly.
    wrongKey[0] ^= 0x01;
    std::vector<std::uint8_t> badSignature = emf;
    // The header's signature occupies bytes 40 to 43 and reads " EMF", so this replaces its E.
    badSignature[41] = 'X';
    // Input that ends too early expects the read error, and input that contradicts itself expects
    // the other message. The cuts are chosen by layout: 12 falls inside the 22-byte placeable
    // header, 30 inside the 18-byte header after it. The cut of 40 bytes leaves both headers
    // whole, yet removes more than the 22 bytes by which a declared length may be too large.
    return {
        {"Empty", {}, notValid},
        {"Text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, notValid},
        {"EmfBadSignature", badSignature, notValid},
        {"EmfHeaderCut", Cut(emf, 60), readError},
        {"EmfShorterThanItsLength", Cut(emf, emf.size() - 4), readError},
        {"EmfHeaderSizeTooSmall", WithEmfField(4, 40), notValid},
        {"EmfRecordSizeBeyondFile", WithEmfField(108 + 4, 0x10000), notValid},
        {"EmfRecordSizeZero", WithEmfField(108 + 4, 0), notValid},
        {"EmfRecordSizeUnaligned", WithEmfField(108 + 4, 26), notValid},
        {"EmfWithoutEof", EmfBuilder().Rectangle(0, 0, 5, 5).Build(false), notValid},
        {"EmfEmptyFrame", EmfBuilder(0).Build(), notValid},
        {"WmfWrongKey", wrongKey, notValid},
        {"WmfBadChecksum", WmfBuilder().Build(false), notValid},
        {"WmfPlaceableHeaderCut", Cut(wmf, 12), readError},
        {"WmfStandardHeaderCut", Cut(wmf, 30), readError},
        {"WmfShorterThanItsLength", Cut(longWmf, longWmf.size() - 40), readError},
        {"WmfZeroUnitsPerInch", WmfBuilder(960, 0).Build(), notValid},
        {"WmfRecordSizeZero", WmfBuilder().Raw({0, 0, 0, 0, 0x1B, 0x04}).Build(), notValid},
        {"WmfRecordSizeBeyondFile",
         WmfBuilder().Record(0x041B, {1, 2}).Raw({0xFF, 0xFF, 0, 0, 0x1B, 0x04}).Build(), notValid},
    };
}

class MetafileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MetafileFaults, FailWithTheirMessage) {
    // The message is checked as well as the failure, so a fault that is noticed but put into the
    // wrong category does not pass. Both sides become std::string to make a mismatch readable in
    // the output.
    const PictureResult result = Read(GetParam().bytes);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error.toStdString(), GetParam().message.toStdString());
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Headers, MetafileFaults, ::testing::ValuesIn(FaultCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Records that cannot be used ----------------------------------------------------------

// A record whose fields disagree with its size, or that names an object that cannot exist, is
// that record's fault alone: the metafile loads, the record is skipped, the rest draws.
struct SkippedRecordCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Red is selected, then comes `record`, then a rectangle over the top-left quarter; a green brush
// waits in slot 2, so a faulty record that selected it anyway would show.
std::vector<std::uint8_t> EmfAroundRecord(const std::vector<std::uint8_t>& record) {
    return EmfBuilder()
        .SolidBrush(1, kRed)
        .SolidBrush(2, kGreen)
        .Select(1)
        .Raw(record)
        .Rectangle(0, 0, 48, 48)
        .Build();
}

std::vector<std::uint8_t> EmfRecord(std::uint32_t type,
                                    std::initializer_list<std::int32_t> fields) {
    Bytes r;
    // The size is always computed from the number of fields given, so the record can be stepped
    // over correctly. A size that is wrong for its type is made by passing too many fields: {2, 0}
    // gives 16 bytes where a selection has 12.
    r.U32(type).U32(static_cast<std::uint32_t>(8 + 4 * fields.size()));
    for (std::int32_t f : fields) {
        r.I32(f);
    }
    return r.data();
}

// The same for a placeable metafile: a red brush in slot 0 (of two), then `record`, then a
// rectangle over the top-left quarter.
std::vector<std::uint8_t> WmfAroundRecord(std::uint16_t function,
                                          std::initializer_list<std::int16_t> params) {
    // The third argument limits the object table to two slots, so that index 2, used by one of the
    // cases, is the first one out of range.
    return WmfBuilder(960, 960, 2)
        .SolidBrush(kRed)
        .Select(0)
        .Record(function, params)
        .Rectangle(0, 0, 480, 480)
        .Build();
}

std::vector<SkippedRecordCase> SkippedRecordCases() {
    // Each record ends where its outer size says, and only its contents are wrong. The polyline
    // claims 1000 points but carries two; the EMF+ record running past the comment declares 24
    // bytes where 12 are left. The unaligned case has inner records of 12 + 18 and 12 + 2 bytes,
    // 44 in all, so the outer comment is still aligned. It must load and draw like the others.
    return {
        // SelectObject is 12 bytes; this one says 16 and would select the green brush.
        {"EmfFixedSizeRecordWithAnotherSize", EmfAroundRecord(EmfRecord(37, {2, 0}))},
        {"EmfSelectIndexOutOfRange", EmfAroundRecord(EmfRecord(37, {99}))},
        {"EmfCreateIndexOutOfRange", EmfAroundRecord(EmfRecord(39, {200, 0, kGreen, 0}))},
        {"EmfPolylineCountBeyondRecord",
         EmfAroundRecord(EmfRecord(4, {0, 0, 0, 0, 1000, 1, 1, 2, 2}))},
        {"EmfPlusRecordOfSizeZero",
         EmfAroundRecord(EmfPlusComment({kPlusHeader, {0x4002, 0, 0, 0}, kPlusEof}))},
        {"EmfPlusTypeOutsideItsRange",
         EmfAroundRecord(EmfPlusComment({kPlusHeader, {0x8888, 12, 0, 0}, kPlusEof}))},
        {"EmfPlusRecordPastTheComment",
         EmfAroundRecord(EmfPlusComment({kPlusHeader, {0x4002, 24, 12, 0}}))},
        {"EmfPlusDataSizeBeyondItsRecord",
         EmfAroundRecord(EmfPlusComment({kPlusHeader, {0x4002, 12, 8, 0}}))},
        {"EmfPlusChainEndsInsideARecordHeader", EmfAroundRecord(PlusChainWithTail())},
        // Inner records of 30 and 14 bytes: not multiples of 4, but they tile the comment.
        {"EmfPlusUnalignedRecordsThatTileTheComment",
         EmfAroundRecord(EmfPlusComment({{0x4001, 30, 16, 18}, {0x4002, 14, 0, 2}}))},
        {"WmfSelectIndexOutOfRange", WmfAroundRecord(0x012D, {2})},
        {"WmfPolygonCountBeyondRecord", WmfAroundRecord(0x0324, {500, 1, 1})},
    };
}

// GoogleTest finds this overload through the namespace of its argument, so it has to stay next to
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const SkippedRecordCase& c, std::ostream* out) {
    *out << c.name;
}

class SkippedRecords : public ::testing::TestWithParam<SkippedRecordCase> {};

TEST_P(SkippedRecords, LoadAndDrawTheRest) {
    PictureResult result = Read(GetParam().bytes);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The white point at (72, 72) lies outside the rectangle that follows the faulty record, so it
    // shows that the skipped record painted nothing there.
    EXPECT_EQ(result.picture->Size(), QSize(96, 96));
    ExpectPixels(Render(*result.picture), {{24, 24, Qt::red}, {72, 72, Qt::white}});
}

INSTANTIATE_TEST_SUITE_P(Records, SkippedRecords, ::testing::ValuesIn(SkippedRecordCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Poster-size drawings -------------------------------------------------------------------

// A frame of 3.2 by 4.1 metres: at 96 dpi about 12094 by 15496 pixels, more than a decoded
// picture may take, but a metafile is drawn as figures and only where it is painted. It fills the
// whole sheet many times: charged at the sheet's size, those fills would use up the play budget
// long before the last one, which is blue; charged for what is painted, they cost little.
constexpr QSize kPosterSize(12094, 15496);

std::vector<std::uint8_t> PosterEmf() {
    const int w = kPosterSize.width();
    const int h = kPosterSize.height();
    EmfBuilder builder;
    builder.FrameSize(w, h).SolidBrush(1, kRed).SolidBrush(2, kGreen);
    // The sheet has about 187 million pixels, so 60 full fills would come to some 11 billion if
    // charged at full size. The index alternates between slots 1 and 2, and neither colour may
    // remain visible under the final blue.
    for (int i = 0; i < 60; ++i) {
        builder.Select(1 + static_cast<std::uint32_t>(i % 2)).Rectangle(0, 0, w, h);
    }
    return builder.SolidBrush(3, kBlue).Select(3).Rectangle(0, 0, w, h).Build();
}

TEST(EmfReader, PosterSizeLoadsAtItsNaturalSizeAndPaintsAWindowCheaply) {
    PictureResult result = Read(PosterEmf());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.picture->Size(), kPosterSize);

    QImage window(800, 600, QImage::Format_RGB32);  // the part of it a window shows
    window.fill(Qt::white);
    QPainter painter(&window);
    EXPECT_FALSE(result.picture->Draw(painter, QPoint(24, 24)));
    // The painter has to be finished before the image is read, so that all drawing has reached it.
    painter.end();
    // The picture starts at (24, 24), so (10, 10) keeps the white background. The last pixel of
    // the window is still far inside the sheet, and its blue proves that the final fill was
    // reached.
    ExpectPixels(window, {{10, 10, Qt::white}, {400, 300, Qt::blue}, {799, 599, Qt::blue}});
}

TEST(EmfReader, PosterSizeScaledIntoAPreviewIsChargedForThePreview) {
    PictureResult result = Read(PosterEmf());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    QImage preview(200, 200, QImage::Format_RGB32);
    preview.fill(Qt::white);
    QPainter painter(&preview);
    // The scale has to be set before Draw, which works under the painter's current transform. The
    // point (60, 77) is then near the middle of the sheet and (180, 180) lies beyond its edge.
    painter.scale(0.01, 0.01);  // the whole sheet in 121 by 155 pixels
    EXPECT_FALSE(result.picture->Draw(painter, QPoint(0, 0)));
    painter.end();
    ExpectPixels(preview, {{60, 77, Qt::blue}, {180, 180, Qt::white}});
}

// A widget that holds the picture at its natural size, as the picture element does, inside a
// window that shows only part of it.
class PictureWidget final : public QWidget {
  public:
    // Only a reference is kept, so the picture has to outlive the widget; the test declares the
    // read result first for that reason. Taking the natural size makes the widget far larger than
    // the window around it.
    PictureWidget(Picture& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
        resize(picture.Size());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        (void)picture_.Draw(painter, QPoint(0, 0));
    }

  private:
    Picture& picture_;
};

TEST(EmfReader, PosterSizeInAWindowIsChargedForTheWindow) {
    PictureResult result = Read(PosterEmf());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    QWidget window;
    window.resize(640, 480);
    // A child on the stack has to be declared after its parent. It is then destroyed first and
    // detaches itself; in the other order the parent would try to delete it.
    PictureWidget element(*result.picture, &window);
    element.move(24, 24);
    EXPECT_EQ(element.size(), kPosterSize);
    // The grab paints the window and its child into a pixmap without showing them on screen, so
    // paintEvent runs for a widget of which only a small part is visible.
    const QImage shown = window.grab().toImage();
    // The child begins at (24, 24), so (10, 10) shows the window's own background. That colour
    // comes from the palette because it depends on the platform's style.
    ExpectPixels(shown, {{10, 10, window.palette().color(QPalette::Window)},
                         {320, 240, Qt::blue},
                         {639, 479, Qt::blue}});
}

// Figures far longer than anything painted are cut before they are rasterized; where they show,
// they look as they would whole: fill, wide outline and line.
TEST(EmfReader, FiguresReachingFarOutsideDrawWhereTheyShow) {
    // Both ends lie millions of pixels outside the 96-pixel picture, yet the value still fits a
    // 32-bit field.
    constexpr int kFar = 12'000'000;
    const QImage image = Rendered(EmfBuilder()
                                      .Record(38, {1, 0, 6, 0, 0})  // black pen, 6 wide
                                      .Select(1)
                                      .SolidBrush(2, kRed)
                                      .Select(2)
                                      .Rectangle(-kFar, 20, kFar, 60)
                                      .Record(4, {0, 0, 0, 0, 2, -kFar, 80, kFar, 80})
                                      .Build());
    // A pen 6 wide covers 3 pixels on either side of its line: about 17 to 23, 57 to 63 and 77 to
    // 83. The checks run down one column and alternate between outline, fill and background, so a
    // cut that added an edge of its own or lost the fill would show.
    ExpectPixels(image, {{48, 10, Qt::white},
                         {48, 20, Qt::black},
                         {48, 40, Qt::red},
                         {48, 60, Qt::black},
                         {48, 70, Qt::white},
                         {48, 80, Qt::black},
                         {48, 90, Qt::white}});
}

// --- Hostile input --------------------------------------------------------------------------

std::vector<std::uint8_t> RichEmf() {
    // Combines mapping, save and restore, filled figures, an arc and a bitmap, so that damage at
    // different offsets reaches different kinds of records. The bitmap record has the usual 80
    // fixed bytes, with its pixels at offset 120.
    const std::vector<std::uint8_t> dib = TwoByTwoDib();
    Bytes bits;
    bits.U32(81).U32(static_cast<std::uint32_t>(80 + dib.size()));
    bits.I32(0).I32(0).I32(95).I32(95).I32(0).I32(0).I32(0).I32(0).I32(2).I32(2);
    bits.U32(80).U32(40).U32(120).U32(16).U32(0).U32(0x00CC0020).I32(96).I32(96);
    bits.Append(dib);
    return EmfBuilder()
        .SolidBrush(1, kRed)
        .Select(1)
        .Record(17, {8})
        .Record(9, {100, 100})
        .Record(11, {96, 96})
        .Record(33, {})
        .Rectangle(10, 10, 50, 50)
        .Ellipse(20, 20, 80, 80)
        .Record(45, {0, 0, 90, 90, 90, 45, 0, 45})
        .Record(34, {-1})
        .Raw(bits.data())
        .Build();
}

TEST(MetafileRobustness, EveryTruncationFailsOrDraws) {
    for (const auto& whole :
         {RichEmf(), WmfBuilder().SolidBrush(kRed).Select(0).Rectangle(1, 1, 500, 500).Build()}) {
        // Each possible length from nothing up to one byte short is tried. Either outcome is
        // accepted, as the test only demands that reading and, where it succeeds, drawing come to
        // an end without a crash.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            PictureResult result = Read(Cut(whole, length));
            if (result.ok()) {
                Render(*result.picture);
            }
        }
    }
}

TEST(MetafileRobustness, FlippedBytesNeverCrash) {
    // The fixed seed makes the same damaged inputs appear in each run, so a failure can be
    // repeated.
    std::mt19937 random(1234);
    const std::vector<std::uint8_t> original = RichEmf();
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // Damage starts after the 108-byte header. A broken header would make most rounds fail
            // at once and leave the records untested. The new byte may equal the old one, so some
            // flips change nothing.
            const std::size_t at = 108 + random() % (bytes.size() - 108);
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        PictureResult result = Read(bytes);
        if (result.ok()) {
            ++loaded;
            Render(*result.picture);
        }
    }
    // If no round loaded, the drawing code would never have run and the test would have shown
    // little.
    EXPECT_GT(loaded, 0);
}

TEST(MetafileRobustness, HugeCoordinatesAndExtentsStayBounded) {
    // A window of one unit stretched over 0x7FFFFFFF multiplies coordinates that are themselves at
    // the 32-bit limit, giving values near 2 to the power of 62. The pen width and the end of the
    // line go through the same scale.
    const QImage image = Rendered(EmfBuilder()
                                      .SolidBrush(1, kRed)
                                      .Select(1)
                                      .Record(17, {8})
                                      .Record(9, {1, 1})
                                      .Record(11, {0x7FFFFFFF, 0x7FFFFFFF})
                                      .Rectangle(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF)
                                      .Record(38, {2, 0, 0x7FFFFFFF, 0, 0})
                                      .Select(2)
                                      .Record(54, {0x7FFFFFFF, 0x7FFFFFFF})
                                      .Build());
    // No pixels are compared, since the point is that such values are drawn to an end and leave a
    // usable image.
    EXPECT_FALSE(image.isNull());
}

TEST(MetafileRobustness, DeepSaveStackIsBounded) {
    EmfBuilder builder;
    // The saves are nested 5000 deep with no restore between them, and the figure is drawn at the
    // deepest point. The brush selected there must still work however many of the saves were
    // really kept, and the same number of restores afterwards must not spoil the picture.
    for (int i = 0; i < 5000; ++i) {
        builder.Record(33, {});
    }
    builder.SolidBrush(1, kRed).Select(1).Rectangle(0, 0, 96, 96);
    for (int i = 0; i < 5000; ++i) {
        builder.Record(34, {-1});
    }
    const QImage image = Rendered(builder.Build());
    ExpectPixels(image, {{50, 50, Qt::red}});
}

}  // namespace
}  // namespace kestrovan::test
