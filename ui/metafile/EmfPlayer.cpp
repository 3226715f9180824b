#include "ui/metafile/EmfPlayer.h"

#include <algorithm>
#include <cmath>

#include "ui/common/ByteReader.h"
#include "ui/metafile/DibSource.h"

namespace kestrovan::metafile {
namespace {

constexpr std::uint32_t kStockObjectFlag = 0x80000000;
constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kDibPalColors = 1;
constexpr std::uint32_t kGmAdvanced = 2;

QPointF PointAt(const ByteReader& r, std::size_t offset) {
    return QPointF(r.I32(offset), r.I32(offset + 4));
}

QRectF BoxAt(const ByteReader& r, std::size_t offset) {
    return QRectF(QPointF(r.I32(offset), r.I32(offset + 4)),
                  QPointF(r.I32(offset + 8), r.I32(offset + 12)));
}

QTransform XformAt(const ByteReader& r, std::size_t offset) {
    return QTransform(r.F32(offset), r.F32(offset + 4), r.F32(offset + 8), r.F32(offset + 12),
                      r.F32(offset + 16), r.F32(offset + 20));
}

// Points of a poly record: 32-bit pairs, or 16-bit pairs in the compact forms.
QPolygonF ReadPoints(const ByteReader& r, std::size_t offset, std::size_t count, bool small) {
    const std::size_t stride = small ? 4 : 8;
    if (!r.Has(offset, count * stride)) {
        return {};
    }
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * stride;
        if (small) {
            points.append(QPointF(r.I16(at), r.I16(at + 2)));
        } else {
            points.append(QPointF(r.I32(at), r.I32(at + 4)));
        }
    }
    return points;
}

std::vector<QPolygonF> ReadPolyPoly(const ByteReader& r, bool small) {
    const std::size_t polys = r.U32(24);
    const std::size_t total = r.U32(28);
    const std::size_t stride = small ? 4 : 8;
    if (!r.Has(32, polys * 4 + total * stride)) {
        return {};
    }
    std::vector<QPolygonF> result;
    std::size_t at = 32 + polys * 4;
    std::size_t used = 0;
    for (std::size_t i = 0; i < polys; ++i) {
        const std::size_t count = r.U32(32 + i * 4);
        if (count > total - used) {
            break;
        }
        result.push_back(ReadPoints(r, at, count, small));
        at += count * stride;
        used += count;
    }
    return result;
}

GdiObject StockObject(std::uint32_t index) {
    switch (index & ~kStockObjectFlag) {
        case 0:
            return GdiBrush{GdiBrush::Kind::kSolid, Qt::white, 0, {}, false};
        case 1:
            return GdiBrush{GdiBrush::Kind::kSolid, QColor(192, 192, 192), 0, {}, false};
        case 2:
            return GdiBrush{GdiBrush::Kind::kSolid, QColor(128, 128, 128), 0, {}, false};
        case 3:
            return GdiBrush{GdiBrush::Kind::kSolid, QColor(64, 64, 64), 0, {}, false};
        case 4:
            return GdiBrush{GdiBrush::Kind::kSolid, Qt::black, 0, {}, false};
        case 5:
            return GdiBrush{GdiBrush::Kind::kNull, Qt::black, 0, {}, false};
        case 6:
            return GdiPen{0, 0, Qt::white, {}};
        case 7:
            return GdiPen{0, 0, Qt::black, {}};
        case 8:
            return GdiPen{5, 0, Qt::black, {}};
        case 10:
        case 11:
        case 16: {
            GdiFont font;
            font.face = QStringLiteral("Liberation Mono");
            return font;
        }
        case 12:
        case 13:
        case 14:
        case 17: {
            GdiFont font;
            font.face = QStringLiteral("Liberation Sans");
            return font;
        }
        default:
            return std::monostate{};
    }
}

QString ReadFaceName(const ByteReader& r, std::size_t offset) {
    QString face;
    for (std::size_t i = 0; i < 32; ++i) {
        const char16_t c = r.U16(offset + i * 2);
        if (c < 0x20) {  // the name ends at NUL; some writers leave control codes after it
            break;
        }
        face.append(QChar(c));
    }
    return face;
}

// A region's rectangles (RGNDATA) in device units.
std::optional<QPainterPath> ReadRegion(const ByteReader& r, std::size_t offset, std::size_t size) {
    const ByteReader data(r.Sub(offset, size));
    constexpr std::size_t kRegionHeader = 32;
    if (!data.Has(0, kRegionHeader)) {
        return std::nullopt;
    }
    const std::size_t count = data.U32(8);
    if (!data.Has(kRegionHeader, count * 16)) {
        return std::nullopt;
    }
    QPainterPath path;
    for (std::size_t i = 0; i < count; ++i) {
        path.addRect(BoxAt(data, kRegionHeader + i * 16).normalized());
    }
    return path;
}

class EmfPlayer {
  public:
    EmfPlayer(const EmfHeader& header, GdiCanvas& canvas)
        : canvas_(canvas), objects_(std::max<std::size_t>(header.handles, 1)) {}

    void Play(const ByteReader& r, std::uint32_t type);

  private:
    DcState& S() { return canvas_.State(); }
    void CreateObject(std::uint32_t index, GdiObject object) {
        if (index != 0 && index < objects_.size()) {
            objects_[index] = std::move(object);
        }
    }
    void Select(std::uint32_t index) {
        if ((index & kStockObjectFlag) != 0) {
            canvas_.SelectObject(StockObject(index));
        } else if (index < objects_.size()) {
            canvas_.SelectObject(objects_[index]);
        }
    }
    void PolyRecord(const ByteReader& r, std::uint32_t type);
    void PolyPolyRecord(const ByteReader& r, std::uint32_t type);
    void PolyDraw(const ByteReader& r, bool small);
    void CreatePen(const ByteReader& r);
    void ExtCreatePen(const ByteReader& r);
    void CreateBrush(const ByteReader& r);
    void CreatePatternBrush(const ByteReader& r, bool mono);
    void CreateFont(const ByteReader& r);
    void CreatePalette(const ByteReader& r);
    void TextOut(const ByteReader& r, std::size_t at, bool wide, bool advanced);
    void StretchDiBits(const ByteReader& r);
    void SetDiBitsToDevice(const ByteReader& r);
    void BitBlt(const ByteReader& r, std::uint32_t type);
    void GradientFill(const ByteReader& r);
    void FillRegionRecord(const ByteReader& r, std::uint32_t type);

    GdiCanvas& canvas_;
    std::vector<GdiObject> objects_;
};

void EmfPlayer::PolyRecord(const ByteReader& r, std::uint32_t type) {
    const bool small = type >= emr::kPolyBezier16;
    const QPolygonF points = ReadPoints(r, 28, r.U32(24), small);
    switch (small ? type - emr::kPolyBezier16 + emr::kPolyBezier : type) {
        case emr::kPolyBezier:
            canvas_.PolyBezier(points, false);
            break;
        case emr::kPolygon:
            canvas_.PolyPolygon({points});
            break;
        case emr::kPolyline:
            canvas_.Polyline(points);
            break;
        case emr::kPolyBezierTo:
            canvas_.PolyBezier(points, true);
            break;
        case emr::kPolylineTo:
            canvas_.PolylineTo(points);
            break;
        default:
            break;
    }
}

void EmfPlayer::PolyPolyRecord(const ByteReader& r, std::uint32_t type) {
    const bool small = type == emr::kPolyPolyline16 || type == emr::kPolyPolygon16;
    const std::vector<QPolygonF> polys = ReadPolyPoly(r, small);
    if (type == emr::kPolyPolygon || type == emr::kPolyPolygon16) {
        canvas_.PolyPolygon(polys);
    } else {
        canvas_.PolyPolyline(polys);
    }
}

void EmfPlayer::PolyDraw(const ByteReader& r, bool small) {
    constexpr std::uint8_t kCloseFigure = 1;
    constexpr std::uint8_t kLineTo = 2;
    constexpr std::uint8_t kBezierTo = 4;
    constexpr std::uint8_t kMoveTo = 6;
    const std::size_t count = r.U32(24);
    const QPolygonF points = ReadPoints(r, 28, count, small);
    const std::size_t typesAt = 28 + count * (small ? 4 : 8);
    if (points.size() != static_cast<qsizetype>(count) || !r.Has(typesAt, count)) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t kind = r.U8(typesAt + i);
        const QPointF p = points[static_cast<qsizetype>(i)];
        if ((kind & kMoveTo) == kMoveTo) {
            canvas_.MoveTo(p);
        } else if ((kind & kBezierTo) != 0 && i + 2 < count) {
            canvas_.PolyBezier(points.mid(static_cast<qsizetype>(i), 3), true);
            i += 2;
        } else if ((kind & kLineTo) != 0) {
            canvas_.LineTo(p);
        }
        if ((kind & kCloseFigure) != 0) {
            canvas_.CloseFigure();
        }
    }
}

void EmfPlayer::CreatePen(const ByteReader& r) {
    GdiPen pen;
    pen.style = r.U32(12);
    pen.width = std::abs(r.I32(16));
    pen.color = canvas_.ResolveColor(r.U32(24));
    CreateObject(r.U32(8), pen);
}

void EmfPlayer::ExtCreatePen(const ByteReader& r) {
    GdiPen pen;
    pen.style = r.U32(28);
    pen.width = r.U32(32) > 0x7FFFFFFF ? 0 : r.U32(32);
    pen.color = canvas_.ResolveColor(r.U32(40));
    constexpr std::uint32_t kBsNull = 1;
    if (r.U32(36) == kBsNull) {
        pen.style = 5;
    }
    const std::size_t entries = std::min<std::size_t>(r.U32(48), 64);
    for (std::size_t i = 0; i < entries && r.Has(52 + i * 4, 4); ++i) {
        pen.dashes.push_back(r.U32(52 + i * 4));
    }
    CreateObject(r.U32(8), pen);
}

void EmfPlayer::CreateBrush(const ByteReader& r) {
    GdiBrush brush;
    const std::uint32_t style = r.U32(12);
    brush.color = canvas_.ResolveColor(r.U32(16));
    brush.hatch = static_cast<int>(r.U32(20));
    switch (style) {
        case 1:
            brush.kind = GdiBrush::Kind::kNull;
            break;
        case 2:
            brush.kind = GdiBrush::Kind::kHatch;
            break;
        default:
            brush.kind = GdiBrush::Kind::kSolid;
    }
    CreateObject(r.U32(8), brush);
}

void EmfPlayer::CreatePatternBrush(const ByteReader& r, bool mono) {
    GdiBrush brush;
    brush.kind = GdiBrush::Kind::kPattern;
    const std::uint32_t offBmi = r.U32(16);
    const std::uint32_t cbBmi = r.U32(20);
    brush.pattern = DecodeRecordDib(r, offBmi, cbBmi, r.U32(24), r.U32(28), kMaxPatternPixels,
                                    canvas_.Budget());
    brush.monochromePattern = mono || DibIsMonochrome(r.Sub(offBmi, cbBmi));
    if (brush.pattern.isNull()) {
        brush.kind = GdiBrush::Kind::kSolid;
        brush.color = QColor(128, 128, 128);
    }
    CreateObject(r.U32(8), brush);
}

void EmfPlayer::CreateFont(const ByteReader& r) {
    GdiFont font;
    font.height = r.I32(12);
    font.width = std::abs(r.I32(16));
    font.escapement = r.I32(20) % 3600;
    font.orientation = r.I32(24) % 3600;
    font.weight = r.I32(28);
    font.italic = r.U8(32) != 0;
    font.underline = r.U8(33) != 0;
    font.strikeOut = r.U8(34) != 0;
    font.charset = r.U8(35);
    font.pitchAndFamily = r.U8(39);
    font.face = ReadFaceName(r, 40);
    CreateObject(r.U32(8), font);
}

void EmfPlayer::CreatePalette(const ByteReader& r) {
    GdiPalette palette;
    const std::size_t count = r.U16(14);
    for (std::size_t i = 0; i < count && r.Has(16 + i * 4, 4); ++i) {
        const std::size_t at = 16 + i * 4;
        palette.entries.emplace_back(r.U8(at), r.U8(at + 1), r.U8(at + 2));
    }
    CreateObject(r.U32(8), palette);
}

// One text block (EMR_TEXT) at `at`; `advanced` is the graphics mode the record was made in.
void EmfPlayer::TextOut(const ByteReader& r, std::size_t at, bool wide, bool advanced) {
    constexpr std::uint32_t kEtoGlyphIndex = 0x10;
    constexpr std::uint32_t kEtoPdy = 0x2000;
    GdiCanvas::TextRun run;
    run.advanced = advanced;
    run.reference = PointAt(r, at);
    const std::size_t chars = r.U32(at + 8);
    const std::uint32_t offString = r.U32(at + 12);
    run.options = r.U32(at + 16);
    const QRectF rect = BoxAt(r, at + 20);
    if (!rect.isNull()) {
        run.rect = rect;
    }
    if ((run.options & kEtoGlyphIndex) != 0 || chars == 0 ||
        !r.Has(offString, chars * (wide ? 2 : 1))) {
        if (run.rect && (run.options & 2) != 0) {
            run.text = QStringLiteral(" ");
            run.options &= ~4u;
        } else {
            return;
        }
    } else if (wide) {
        for (std::size_t i = 0; i < chars; ++i) {
            run.text.append(QChar(static_cast<char16_t>(r.U16(offString + i * 2))));
        }
    } else {
        run.text = DecodeAnsiText(r.Sub(offString, chars), S().font.charset);
    }
    const std::uint32_t offDx = r.U32(at + 36);
    const std::size_t stride = (run.options & kEtoPdy) != 0 ? 8 : 4;
    if (offDx != 0 && r.Has(offDx, chars * stride) &&
        run.text.size() == static_cast<qsizetype>(chars)) {
        for (std::size_t i = 0; i < chars; ++i) {
            run.dx.push_back(r.I32(offDx + i * stride));
        }
    }
    canvas_.TextOut(run);
}

void EmfPlayer::StretchDiBits(const ByteReader& r) {
    const std::uint32_t offBmi = r.U32(48);
    const std::uint32_t cbBmi = r.U32(52);
    const QImage image = r.U32(64) == kDibPalColors
                             ? DecodeRecordDibThroughPalette(r, offBmi, cbBmi, r.U32(56), r.U32(60),
                                                             kMaxRecordBitmapPixels,
                                                             canvas_.Budget(), S().palette.entries)
                             : DecodeRecordDib(r, offBmi, cbBmi, r.U32(56), r.U32(60),
                                               kMaxRecordBitmapPixels, canvas_.Budget());
    if (image.isNull()) {
        return;
    }
    const double xSrc = r.I32(32);
    double ySrc = r.I32(36);
    const double cxSrc = r.I32(40);
    const double cySrc = r.I32(44);
    const QRectF dest(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
    const std::uint32_t rop = r.U32(68);
    // The source's rows count from the bitmap's bottom row: always for a bottom-up bitmap, and
    // for a top-down one too when a plain copy is stretched or starts elsewhere than its origin.
    const QSizeF onDevice = canvas_.LogicalToPicture().mapRect(dest).size();
    const bool plainCopyFromOrigin = xSrc == 0 && ySrc == 0 &&
                                     std::lround(onDevice.width()) == std::lround(cxSrc) &&
                                     std::lround(onDevice.height()) == std::lround(cySrc);
    if (DibIsBottomUp(r.Sub(offBmi, cbBmi)) || (rop == kSrcCopy && !plainCopyFromOrigin)) {
        ySrc = image.height() - ySrc - cySrc;
    }
    canvas_.DrawBitmap(dest, image, QRectF(xSrc, ySrc, cxSrc, cySrc), rop);
}

void EmfPlayer::SetDiBitsToDevice(const ByteReader& r) {
    const std::uint32_t offBmi = r.U32(48);
    const std::uint32_t cbBmi = r.U32(52);
    const QImage image = DecodeRecordDib(r, offBmi, cbBmi, r.U32(56), r.U32(60),
                                         kMaxRecordBitmapPixels, canvas_.Budget());
    if (image.isNull()) {
        return;
    }
    const double cx = r.I32(40);
    const double cy = r.I32(44);
    double ySrc = r.I32(36);
    if (DibIsBottomUp(r.Sub(offBmi, cbBmi))) {
        ySrc = image.height() - ySrc - cy;
    }
    const QRectF dest(r.I32(24), r.I32(28), cx, cy);
    canvas_.DrawBitmap(dest, image, QRectF(r.I32(32), ySrc, cx, cy), kSrcCopy);
}

// The source rectangle of a bit-block transfer in the bitmap's pixels: the record gives it in
// the source's logical units, which its own transform maps to the bitmap. Some writers leave
// that transform empty; the units are then the pixels.
QRectF BlitSource(const ByteReader& r, QSizeF logicalSize) {
    QTransform toPixels = XformAt(r, 52);
    const bool usable = std::isfinite(toPixels.m11()) && std::isfinite(toPixels.m12()) &&
                        std::isfinite(toPixels.m21()) && std::isfinite(toPixels.m22()) &&
                        std::isfinite(toPixels.dx()) && std::isfinite(toPixels.dy()) &&
                        std::abs(toPixels.determinant()) > 1e-12;
    if (!usable) {
        toPixels = QTransform();
    }
    const QPointF from(r.I32(44), r.I32(48));
    const QPointF topLeft = toPixels.map(from);
    const QPointF bottomRight =
        toPixels.map(from + QPointF(logicalSize.width(), logicalSize.height()));
    // Kept unnormalized: a negative extent mirrors the bitmap.
    return QRectF(topLeft, bottomRight);
}

void EmfPlayer::BitBlt(const ByteReader& r, std::uint32_t type) {
    const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
    const std::uint32_t rop = r.U32(40);
    const std::uint32_t offBmi = r.U32(84);
    const std::uint32_t cbBmi = r.U32(88);
    if (cbBmi == 0) {
        if (type == emr::kBitBlt || type == emr::kStretchBlt) {
            canvas_.FillDeviceRect(dest, rop);
        }
        return;
    }
    const QSizeF sourceSize = type == emr::kBitBlt ? dest.size() : QSizeF(r.I32(100), r.I32(104));
    const QRectF source = BlitSource(r, sourceSize);
    if (type == emr::kAlphaBlend) {
        // The blend function sits where the others keep their raster operation: the operation,
        // flags, a constant alpha for the whole bitmap, and whether the pixels carry their own.
        constexpr std::uint8_t kAcSrcAlpha = 1;
        const double constantAlpha = r.U8(42) / 255.0;
        QImage image;
        if (r.U8(43) == kAcSrcAlpha) {
            image = DecodeRecordDibPremultiplied(r, offBmi, cbBmi, r.U32(92), r.U32(96),
                                                 kMaxRecordBitmapPixels, canvas_.Budget());
        }
        if (image.isNull()) {
            image = DecodeRecordDib(r, offBmi, cbBmi, r.U32(92), r.U32(96), kMaxRecordBitmapPixels,
                                    canvas_.Budget());
        }
        if (!image.isNull()) {
            canvas_.DrawBitmap(dest, image, source, kSrcCopy, constantAlpha);
        }
        return;
    }
    const QImage image = DecodeRecordDib(r, offBmi, cbBmi, r.U32(92), r.U32(96),
                                         kMaxRecordBitmapPixels, canvas_.Budget());
    if (image.isNull()) {
        return;
    }
    if (type == emr::kTransparentBlt) {
        const QColor key = canvas_.ResolveColor(rop);
        QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = key.rgb() & 0xFFFFFF;
        for (int y = 0; y < keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == transparent) {
                    line[x] = 0;
                }
            }
        }
        canvas_.DrawBitmap(dest, keyed, source, kSrcCopy);
        return;
    }
    canvas_.DrawBitmap(dest, image, source, rop);
}

void EmfPlayer::GradientFill(const ByteReader& r) {
    const std::size_t vertices = r.U32(24);
    const std::size_t shapes = r.U32(28);
    const std::uint32_t mode = r.U32(32);
    auto vertex = [&](std::size_t i, QPointF& at, QColor& color) {
        if (i >= vertices) {
            return false;
        }
        const std::size_t o = 36 + i * 16;
        at = PointAt(r, o);
        color = QColor(r.U16(o + 8) >> 8, r.U16(o + 10) >> 8, r.U16(o + 12) >> 8);
        return true;
    };
    const std::size_t shapesAt = 36 + vertices * 16;
    for (std::size_t s = 0; s < shapes; ++s) {
        QPointF p0, p1, p2;
        QColor c0, c1, c2;
        if (mode == 2) {
            const std::size_t o = shapesAt + s * 12;
            if (vertex(r.U32(o), p0, c0) && vertex(r.U32(o + 4), p1, c1) &&
                vertex(r.U32(o + 8), p2, c2)) {
                canvas_.GradientTriangle(QPolygonF({p0, p1, p2}), {c0, c1, c2});
            }
        } else {
            const std::size_t o = shapesAt + s * 8;
            if (vertex(r.U32(o), p0, c0) && vertex(r.U32(o + 4), p1, c1)) {
                canvas_.GradientRect(QRectF(p0, p1), c0, c1, mode == 1);
            }
        }
    }
}

void EmfPlayer::FillRegionRecord(const ByteReader& r, std::uint32_t type) {
    const std::size_t dataAt = type == emr::kFillRgn ? 32 : type == emr::kFrameRgn ? 40 : 28;
    const std::optional<QPainterPath> region = ReadRegion(r, dataAt, r.U32(24));
    if (!region) {
        return;
    }
    // Regions are in device units: draw them as the logical figure that covers them.
    const QTransform toLogical = canvas_.LogicalToPicture().inverted();
    const QPainterPath logical = toLogical.map(canvas_.DeviceToPicture().map(*region));
    GdiBrush brush = S().brush;
    if (type == emr::kFillRgn || type == emr::kFrameRgn) {
        const std::uint32_t index = r.U32(28);
        const GdiObject object = (index & kStockObjectFlag) != 0 ? StockObject(index)
                                 : index < objects_.size()       ? objects_[index]
                                                                 : GdiObject{};
        if (const auto* b = std::get_if<GdiBrush>(&object)) {
            brush = *b;
        }
    }
    if (type == emr::kFrameRgn) {
        canvas_.FrameRegion(logical, brush, QSizeF(r.I32(32), r.I32(36)));
    } else if (type != emr::kInvertRgn) {
        canvas_.FillRegion(logical, brush);
    }
}

void EmfPlayer::Play(const ByteReader& r, std::uint32_t type) {
    switch (type) {
        case emr::kPolyBezier:
        case emr::kPolygon:
        case emr::kPolyline:
        case emr::kPolyBezierTo:
        case emr::kPolylineTo:
        case emr::kPolyBezier16:
        case emr::kPolygon16:
        case emr::kPolyline16:
        case emr::kPolyBezierTo16:
        case emr::kPolylineTo16:
            PolyRecord(r, type);
            break;
        case emr::kPolyPolyline:
        case emr::kPolyPolygon:
        case emr::kPolyPolyline16:
        case emr::kPolyPolygon16:
            PolyPolyRecord(r, type);
            break;
        case emr::kPolyDraw:
        case emr::kPolyDraw16:
            PolyDraw(r, type == emr::kPolyDraw16);
            break;
        case emr::kSetWindowExtEx:
            canvas_.SetWindowExt(PointAt(r, 8));
            break;
        case emr::kSetWindowOrgEx:
            canvas_.SetWindowOrg(PointAt(r, 8));
            break;
        case emr::kSetViewportExtEx:
            canvas_.SetViewportExt(PointAt(r, 8));
            break;
        case emr::kSetViewportOrgEx:
            canvas_.SetViewportOrg(PointAt(r, 8));
            break;
        case emr::kScaleViewportExtEx:
        case emr::kScaleWindowExtEx: {
            const double xd = r.I32(12);
            const double yd = r.I32(20);
            if (xd != 0 && yd != 0) {
                const QPointF factor(r.I32(8) / xd, r.I32(16) / yd);
                if (type == emr::kScaleWindowExtEx) {
                    const QPointF e = S().windowExt;
                    canvas_.SetWindowExt(QPointF(e.x() * factor.x(), e.y() * factor.y()));
                } else {
                    const QPointF e = S().viewportExt;
                    canvas_.SetViewportExt(QPointF(e.x() * factor.x(), e.y() * factor.y()));
                }
            }
            break;
        }
        case emr::kSetPixelV:
            canvas_.SetPixel(PointAt(r, 8), canvas_.ResolveColor(r.U32(16)));
            break;
        case emr::kSetMapMode:
            canvas_.SetMapMode(static_cast<int>(r.U32(8)));
            break;
        case emr::kSetBkMode:
            S().opaqueBackground = r.U32(8) == 2;
            break;
        case emr::kSetPolyFillMode:
            S().windingFill = r.U32(8) == 2;
            break;
        case emr::kSetRop2:
            S().rop2 = static_cast<int>(r.U32(8));
            break;
        case emr::kSetTextAlign:
            S().textAlign = r.U32(8);
            break;
        case emr::kSetTextColor:
            S().textColor = canvas_.ResolveColor(r.U32(8));
            break;
        case emr::kSetBkColor:
            S().bkColor = canvas_.ResolveColor(r.U32(8));
            break;
        case emr::kSetArcDirection:
            S().clockwiseArcs = r.U32(8) == 2;
            break;
        case emr::kOffsetClipRgn:
            canvas_.OffsetClip(PointAt(r, 8));
            break;
        case emr::kMoveToEx:
            canvas_.MoveTo(PointAt(r, 8));
            break;
        case emr::kLineTo:
            canvas_.LineTo(PointAt(r, 8));
            break;
        case emr::kExcludeClipRect:
            canvas_.ExcludeClipRect(BoxAt(r, 8));
            break;
        case emr::kIntersectClipRect:
            canvas_.IntersectClipRect(BoxAt(r, 8));
            break;
        case emr::kSaveDc:
            canvas_.Save();
            break;
        case emr::kRestoreDc:
            canvas_.Restore(r.I32(8));
            break;
        case emr::kSetWorldTransform:
            canvas_.SetWorldTransform(XformAt(r, 8));
            break;
        case emr::kModifyWorldTransform:
            canvas_.ModifyWorldTransform(XformAt(r, 8), static_cast<int>(r.U32(32)));
            break;
        case emr::kSelectObject:
        case emr::kSelectPalette:
            Select(r.U32(8));
            break;
        case emr::kDeleteObject: {
            const std::uint32_t index = r.U32(8);
            if (index < objects_.size()) {
                objects_[index] = std::monostate{};
            }
            break;
        }
        case emr::kCreatePen:
            CreatePen(r);
            break;
        case emr::kExtCreatePen:
            ExtCreatePen(r);
            break;
        case emr::kCreateBrushIndirect:
            CreateBrush(r);
            break;
        case emr::kCreateMonoBrush:
        case emr::kCreateDibPatternBrushPt:
            CreatePatternBrush(r, type == emr::kCreateMonoBrush);
            break;
        case emr::kExtCreateFontIndirectW:
            CreateFont(r);
            break;
        case emr::kCreatePalette:
            CreatePalette(r);
            break;
        case emr::kAngleArc:
            canvas_.AngleArc(PointAt(r, 8), r.U32(16), r.F32(20), r.F32(24));
            break;
        case emr::kEllipse:
            canvas_.Ellipse(BoxAt(r, 8));
            break;
        case emr::kRectangle:
            canvas_.Rectangle(BoxAt(r, 8));
            break;
        case emr::kRoundRect:
            canvas_.RoundRect(BoxAt(r, 8), QSizeF(r.I32(24), r.I32(28)));
            break;
        case emr::kArc:
        case emr::kChord:
        case emr::kPie:
        case emr::kArcTo: {
            static constexpr GdiCanvas::ArcKind kKinds[] = {
                GdiCanvas::ArcKind::kArc, GdiCanvas::ArcKind::kChord, GdiCanvas::ArcKind::kPie};
            const GdiCanvas::ArcKind kind =
                type == emr::kArcTo ? GdiCanvas::ArcKind::kArcTo : kKinds[type - emr::kArc];
            canvas_.Arc(kind, BoxAt(r, 8), PointAt(r, 24), PointAt(r, 32));
            break;
        }
        case emr::kBeginPath:
            canvas_.BeginPath();
            break;
        case emr::kEndPath:
            canvas_.EndPath();
            break;
        case emr::kCloseFigure:
            canvas_.CloseFigure();
            break;
        case emr::kAbortPath:
            canvas_.AbortPath();
            break;
        case emr::kFillPath:
            canvas_.DrawPath(Paint::kFill);
            break;
        case emr::kStrokeAndFillPath:
            canvas_.DrawPath(Paint::kStrokeAndFill);
            break;
        case emr::kStrokePath:
            canvas_.DrawPath(Paint::kStroke);
            break;
        case emr::kWidenPath:
            canvas_.WidenPath();
            break;
        case emr::kSelectClipPath:
            canvas_.SelectClipPath(static_cast<int>(r.U32(8)));
            break;
        case emr::kExtSelectClipRgn: {
            const std::uint32_t cb = r.U32(8);
            const int mode = static_cast<int>(r.U32(12));
            std::optional<QPainterPath> region;
            if (cb > 0) {
                region = ReadRegion(r, 16, cb);
                if (!region) {
                    break;
                }
                region = canvas_.DeviceToPicture().map(*region);
            }
            canvas_.SelectClipRegion(region, mode);
            break;
        }
        case emr::kFillRgn:
        case emr::kFrameRgn:
        case emr::kInvertRgn:
        case emr::kPaintRgn:
            FillRegionRecord(r, type);
            break;
        case emr::kExtTextOutA:
        case emr::kExtTextOutW:
            TextOut(r, 36, type == emr::kExtTextOutW, r.U32(24) == kGmAdvanced);
            break;
        case emr::kPolyTextOutA:
        case emr::kPolyTextOutW:
            // Each string is a text block of its own, in the record's graphics mode.
            for (std::size_t i = 0, n = r.U32(36); i < n && r.Has(40 + i * 40, 40); ++i) {
                TextOut(r, 40 + i * 40, type == emr::kPolyTextOutW, r.U32(24) == kGmAdvanced);
            }
            break;
        case emr::kBitBlt:
        case emr::kStretchBlt:
        case emr::kAlphaBlend:
        case emr::kTransparentBlt:
            BitBlt(r, type);
            break;
        case emr::kStretchDiBits:
            StretchDiBits(r);
            break;
        case emr::kSetDiBitsToDevice:
            SetDiBitsToDevice(r);
            break;
        case emr::kGradientFill:
            GradientFill(r);
            break;
        default:
            break;  // comments (EMF+ among them), palettes, colour management: nothing to draw
    }
}

}  // namespace

QSizeF EmfDevicePixelsPerMm(const EmfHeader& header) {
    if (header.device.width() > 0 && header.device.height() > 0 && header.millimeters.width() > 0 &&
        header.millimeters.height() > 0) {
        return QSizeF(static_cast<double>(header.device.width()) / header.millimeters.width(),
                      static_cast<double>(header.device.height()) / header.millimeters.height());
    }
    return QSizeF(96.0 / 25.4, 96.0 / 25.4);
}

QTransform EmfDeviceToPicture(const EmfHeader& header, QSize pictureSize) {
    const QSizeF ppmm = EmfDevicePixelsPerMm(header);
    QRectF frame(QPointF(header.frame.left() * ppmm.width() / 100.0,
                         header.frame.top() * ppmm.height() / 100.0),
                 QPointF(header.frame.right() * ppmm.width() / 100.0,
                         header.frame.bottom() * ppmm.height() / 100.0));
    const QRectF bounds(QPointF(header.bounds.left(), header.bounds.top()),
                        QPointF(header.bounds.right() + 1.0, header.bounds.bottom() + 1.0));
    const QRectF common = frame.intersected(bounds);
    const double boundsArea = bounds.width() * bounds.height();
    // Some writers put the drawing far from the frame they declare; the bounds, which GDI
    // records from what was really drawn, then say better where the picture is.
    if (frame.width() <= 0 || frame.height() <= 0 ||
        (boundsArea > 0 && common.width() * common.height() < 0.5 * boundsArea)) {
        frame = bounds;
    }
    if (frame.width() <= 0 || frame.height() <= 0) {
        return {};
    }
    QTransform t;
    t.scale(pictureSize.width() / frame.width(), pictureSize.height() / frame.height());
    t.translate(-frame.left(), -frame.top());
    return t;
}

void PlayEmf(ByteSpan bytes, const EmfHeader& header, GdiCanvas& canvas) {
    const ByteReader file(bytes);
    EmfPlayer player(header, canvas);
    std::size_t offset = header.headerSize;
    while (offset + 8 <= header.bytes && !canvas.Budget().Exhausted()) {
        const std::uint32_t type = file.U32(offset);
        const std::uint32_t size = file.U32(offset + 4);
        if (size < 8 || size > header.bytes - offset || type == emr::kEof) {
            break;
        }
        --canvas.Budget().records;
        const ByteSpan record = file.Sub(offset, size);
        // A record whose fields do not fit it is that record's fault alone: skip it.
        if (EmfRecordUsable(record, type, header.handles)) {
            player.Play(ByteReader(record), type);
        }
        offset += size;
    }
}

}  // namespace kestrovan::metafile
