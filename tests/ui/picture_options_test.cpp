// Showing a picture inverted or fitted: the sizes, the colours, transparency, the quality of
// the scaling, and what the generic wrapper (metafiles) allocates and draws.
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"
#include "tests/support/CorpusSweep.h"
#include "ui/bitmap/BitmapReader.h"
#include "ui/bitmap/IconReader.h"
#include "ui/common/Picture.h"
#include "ui/metafile/MetafileReader.h"

namespace kestrovan {
namespace {

PictureOptions Fit(QSize room, bool invert = false) {
    PictureOptions options;
    options.room = room;
    options.invert = invert;
    return options;
}

TEST(ShownSize, OnlyAPictureLargerThanTheRoomShrinksKeepingItsProportions) {
    const struct {
        QSize natural;
        QSize room;
        QSize shown;
    } cases[] = {
        {{400, 300}, {}, {400, 300}},           // not fitted
        {{400, 300}, {400, 300}, {400, 300}},   // fits exactly
        {{100, 50}, {673, 360}, {100, 50}},     // small: untouched
        {{1000, 500}, {673, 360}, {673, 336}},  // too wide
        {{500, 1000}, {673, 360}, {180, 360}},  // too high
        {{4000, 3000}, {497, 84}, {112, 84}},   // both, the height decides
        {{65535, 1}, {100, 100}, {100, 1}},     // never below one pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownSize(c.natural, Fit(c.room)), c.shown)
            << c.natural.width() << " x " << c.natural.height();
    }
}

TEST(RasterPictureOptions, InvertsColoursKeepingTransparencyAndLeavesTheUncheckedPathAlone) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    image.setPixel(2, 0, qRgba(10, 200, 30, 128));
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));
    RasterPicture unchanged(image);
    ASSERT_TRUE(unchanged.Adopt({}));
    EXPECT_EQ(unchanged.Image(), image);

    RasterPicture inverted(image);
    PictureOptions invert;
    invert.invert = true;
    ASSERT_TRUE(inverted.Adopt(invert));
    const QImage& shown = inverted.Image();
    EXPECT_EQ(shown.pixel(0, 0), qRgba(0, 255, 255, 255));
    EXPECT_EQ(qAlpha(shown.pixel(1, 0)), 0);
    EXPECT_EQ(shown.pixel(2, 0), qRgba(245, 55, 225, 128));
    EXPECT_EQ(shown.pixel(3, 0), qRgba(0, 0, 0, 255));
}

// Widths of one pixel up to a little over twice the widest step any inversion takes (eight
// pixels), and either side of a few of its multiples beyond.
std::vector<int> InversionWidths() {
    std::vector<int> widths;
    for (int width = 1; width <= 17; ++width) {
        widths.push_back(width);
    }
    widths.insert(widths.end(), {23, 25, 31, 33});
    return widths;
}

// Three rows of colours that differ from pixel to pixel; with `alpha`, some of them are only
// partly opaque and some clear.
QImage Varied(int width, bool alpha) {
    QImage image(width, 3, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const int opacity = !alpha ? 255 : (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 128 : 0;
            image.setPixel(x, y,
                           qRgba((x * 37 + y * 11) & 0xFF, (x * 53 + 90) & 0xFF,
                                 (y * 91 + x * 7) & 0xFF, opacity));
        }
    }
    return image;
}

QByteArray Saved(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The negative of one pixel as `format` keeps it: each colour channel runs from 0 to the alpha
// when premultiplied, else to 255; the alpha stays.
QRgb Negative(QRgb pixel, QImage::Format format) {
    if (format == QImage::Format_ARGB32_Premultiplied) {
        const int alpha = qAlpha(pixel);
        return qRgba(alpha - qRed(pixel), alpha - qGreen(pixel), alpha - qBlue(pixel), alpha);
    }
    return pixel ^ 0x00FFFFFFu;
}

// The raster formats as their readers make them, and premultiplied pixels: at every width, every
// pixel of the inverted picture is the negative of the plain one, the right-most column too.
TEST(RasterPictureOptions, InversionReachesEveryPixelAtEveryWidth) {
    using Make = std::function<std::unique_ptr<Picture>(int width)>;
    const auto read = [](PictureResult (*reader)(ByteSpan), const QByteArray& bytes) {
        PictureResult result =
            reader(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())));
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return std::move(result.picture);
    };
    const struct {
        const char* name;
        Make make;
    } sources[] = {
        {"bitmap",
         [&](int width) { return read(ReadBitmapPicture, Saved(Varied(width, false), "BMP")); }},
        {"icon",
         [&](int width) { return read(ReadIconPicture, Saved(Varied(width, true), "ICO")); }},
        {"premultiplied",
         [](int width) -> std::unique_ptr<Picture> {
             return std::make_unique<RasterPicture>(
                 Varied(width, true).convertToFormat(QImage::Format_ARGB32_Premultiplied));
         }},
    };
    PictureOptions invert;
    invert.invert = true;
    for (const auto& source : sources) {
        for (const int width : InversionWidths()) {
            SCOPED_TRACE(testing::Message() << source.name << ", " << width << " wide");
            const std::unique_ptr<Picture> plain = source.make(width);
            std::unique_ptr<Picture> inverted = source.make(width);
            ASSERT_TRUE(plain && inverted);
            ASSERT_TRUE(inverted->Adopt(invert));
            const QImage& before = static_cast<RasterPicture&>(*plain).Image();
            const QImage& after = static_cast<RasterPicture&>(*inverted).Image();
            ASSERT_EQ(after.size(), QSize(width, 3));
            std::string missed;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < width; ++x) {
                    if (after.pixel(x, y) != Negative(before.pixel(x, y), after.format())) {
                        missed += " " + std::to_string(x) + "," + std::to_string(y);
                    }
                }
            }
            EXPECT_TRUE(missed.empty()) << "not the negative at" << missed;
        }
    }
}

// One-pixel stripes shrunk to a third and a bit: averaged, they are an even grey, with no
// bands of the stripes left over (moiré) and no jagged steps.
TEST(RasterPictureOptions, ShrinksSmoothlyWithoutMoire) {
    QImage stripes(999, 300, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y) {
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    RasterPicture picture(stripes);
    picture.Adopt(Fit({300, 300}));
    ASSERT_EQ(picture.Size(), QSize(300, 90));
    int darkest = 255;
    int lightest = 0;
    for (int x = 1; x < 299; ++x) {
        darkest = std::min(darkest, qGray(picture.Image().pixel(x, 45)));
        lightest = std::max(lightest, qGray(picture.Image().pixel(x, 45)));
    }
    EXPECT_GE(darkest, 100);
    EXPECT_LE(lightest, 155);
}

// A picture drawn through the wrapper: a red square on the left half of a 96 x 96 metafile,
// the rest transparent.
PictureResult HalfRedMetafile() {
    return test::Read(
        test::EmfBuilder(96).SolidBrush(1, test::kRed).Select(1).Rectangle(0, 0, 48, 96).Build());
}

// Draws `picture` at (10, 10) on a transparent canvas of 120 x 120 at `ratio` device pixels.
QImage DrawAt(Picture& picture, qreal ratio) {
    QImage canvas(QSize(120, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    EXPECT_FALSE(picture.Draw(painter, QPoint(10, 10)).has_value());
    return canvas;
}

TEST(WrappedPictureOptions, InvertsThePaintedAreaCrisplyAndKeepsTransparency) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        PictureResult result = HalfRedMetafile();
        ASSERT_TRUE(result.ok());
        PictureOptions invert;
        invert.invert = true;
        std::unique_ptr<Picture> picture = ApplyOptions(std::move(result.picture), invert);
        EXPECT_EQ(picture->Size(), QSize(96, 96));
        const QImage canvas = DrawAt(*picture, ratio);
        const auto at = [&](int x, int y) { return canvas.pixelColor(QPoint(x, y) * ratio); };
        EXPECT_EQ(at(30, 50), QColor(Qt::cyan));
        EXPECT_EQ(at(90, 50).alpha(), 0) << "transparent parts stay transparent";
        EXPECT_EQ(at(5, 5).alpha(), 0) << "nothing outside the picture";
    }
}

// On a screen of twice the pixels, the negative is drawn at the screen's own resolution: every
// device pixel, the round edge's too, is the negative of the picture drawn as it is.
TEST(WrappedPictureOptions, TheNegativeIsAsSharpAsThePictureOnHighDensityScreens) {
    const auto circle = [] {
        return test::Read(test::EmfBuilder(96)
                              .SolidBrush(1, test::kBlue)
                              .Select(1)
                              .Ellipse(7, 11, 83, 90)
                              .Build());
    };
    PictureResult plain = circle();
    PictureResult negative = circle();
    ASSERT_TRUE(plain.ok());
    PictureOptions invert;
    invert.invert = true;
    std::unique_ptr<Picture> inverted = ApplyOptions(std::move(negative.picture), invert);
    const QImage expected = DrawAt(*plain.picture, 2.0);
    const QImage shown = DrawAt(*inverted, 2.0);
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = shown.pixel(x, y);
            const int alpha = qAlpha(want);
            differing += std::abs(qAlpha(got) - alpha) > 1 ||
                         std::abs(qRed(got) - (alpha - qRed(want))) > 2 ||
                         std::abs(qBlue(got) - (alpha - qBlue(want))) > 2;
        }
    }
    EXPECT_EQ(differing, 0);
}

// A picture far larger than the canvas, say a poster-size metafile: only the clipped part is
// drawn and inverted, and a fitted one is drawn through a scaled painter.
TEST(WrappedPictureOptions, DrawOnlyWhatIsPaintedAndScaleThePainterToFit) {
    PictureResult result = test::Read(test::EmfBuilder(11000)
                                          .SolidBrush(1, test::kRed)
                                          .Select(1)
                                          .Rectangle(0, 0, 5500, 11000)
                                          .Build());
    ASSERT_TRUE(result.ok());
    PictureOptions invert;
    invert.invert = true;
    std::unique_ptr<Picture> inverted = ApplyOptions(std::move(result.picture), invert);
    ASSERT_EQ(inverted->Size(), QSize(11000, 11000));
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setClipRect(QRect(50, 50, 100, 100));
        inverted->Draw(painter, QPoint(0, 0));
    }
    EXPECT_EQ(canvas.pixelColor(100, 100), QColor(Qt::cyan));
    EXPECT_EQ(canvas.pixelColor(20, 20).alpha(), 0) << "outside the clip";

    PictureResult again = test::Read(test::EmfBuilder(11000)
                                         .SolidBrush(1, test::kRed)
                                         .Select(1)
                                         .Rectangle(0, 0, 5500, 11000)
                                         .Build());
    std::unique_ptr<Picture> fitted = ApplyOptions(std::move(again.picture), Fit({200, 100}));
    ASSERT_EQ(fitted->Size(), QSize(100, 100));
    QImage small;
    test::PaintOnce(*fitted, &small);
    EXPECT_EQ(small.pixelColor(25, 50), QColor(Qt::red));
    EXPECT_EQ(small.pixelColor(75, 50).alpha(), 0);
}

// Every corpus file of the other formats, inverted and fitted as it would be opened: the same
// verdict as opened plainly (each format's own sweep holds the plain verdicts to the file's
// class), the same first-paint report, and nothing crashes.
TEST(PictureOptionsCorpus, EveryFileKeepsItsVerdictInvertedAndFitted) {
    const struct {
        const char* format;
        PictureResult (*read)(ByteSpan);
    } formats[] = {
        {"bmp", ReadBitmapPicture},
        {"ico", ReadIconPicture},
        {"emf", ReadMetafilePicture},
        {"wmf", ReadMetafilePicture},
    };
    if (!std::filesystem::is_directory(test::CorpusDir())) {
        GTEST_SKIP() << test::MissingCorpus(test::CorpusDir());
    }
    int files = 0;
    for (const auto& f : formats) {
        for (const auto& file :
             std::filesystem::recursive_directory_iterator(test::CorpusDir() / f.format)) {
            if (!file.is_regular_file()) {
                continue;
            }
            SCOPED_TRACE(file.path().string());
            ++files;
            const std::vector<std::uint8_t> bytes = test::ReadFileBytes(file.path());
            const ByteSpan span(bytes.data(), bytes.size());
            PictureResult plain = f.read(span);
            PictureResult opened = f.read(span);
            opened.picture = ApplyOptions(std::move(opened.picture), Fit({300, 200}, true));
            ASSERT_EQ(opened.ok(), plain.ok());
            EXPECT_EQ(opened.error, plain.error);
            if (plain.ok()) {
                EXPECT_EQ(test::PaintOnce(*opened.picture), test::PaintOnce(*plain.picture));
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace kestrovan
