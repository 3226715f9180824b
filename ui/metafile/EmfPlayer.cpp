#include "ui/metafile/EmfPlayer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/common/ByteReader.h"
#include "ui/metafile/DibSource.h"
#include "ui/metafile/EmfRecords.h"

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

// Plays one record at a time; each step is named in the table of record kinds below.
class EmfPlayer {
  public:
    using Step = void (EmfPlayer::*)(const ByteReader& r, std::uint32_t type);

    EmfPlayer(const EmfHeader& header, GdiCanvas& canvas)
        : canvas_(canvas), objects_(std::max<std::size_t>(header.handles, 1)) {}

    // Shapes and lines.
    void PolyRecord(const ByteReader& r, std::uint32_t type);
    void PolyPolyRecord(const ByteReader& r, std::uint32_t type);
    void PolyDraw(const ByteReader& r, std::uint32_t type);
    void MoveTo(const ByteReader& r, std::uint32_t) { canvas_.MoveTo(PointAt(r, 8)); }
    void LineTo(const ByteReader& r, std::uint32_t) { canvas_.LineTo(PointAt(r, 8)); }
    void SetPixel(const ByteReader& r, std::uint32_t) {
        canvas_.SetPixel(PointAt(r, 8), canvas_.ResolveColor(r.U32(16)));
    }
    void AngleArc(const ByteReader& r, std::uint32_t) {
        canvas_.AngleArc(PointAt(r, 8), r.U32(16), r.F32(20), r.F32(24));
    }
    void Ellipse(const ByteReader& r, std::uint32_t) { canvas_.Ellipse(BoxAt(r, 8)); }
    void Rectangle(const ByteReader& r, std::uint32_t) { canvas_.Rectangle(BoxAt(r, 8)); }
    void RoundRect(const ByteReader& r, std::uint32_t) {
        canvas_.RoundRect(BoxAt(r, 8), QSizeF(r.I32(24), r.I32(28)));
    }
    void Arc(const ByteReader& r, std::uint32_t type);
    void GradientFill(const ByteReader& r, std::uint32_t type);
    void FillRegionRecord(const ByteReader& r, std::uint32_t type);

    // Paths.
    void BeginPath(const ByteReader&, std::uint32_t) { canvas_.BeginPath(); }
    void EndPath(const ByteReader&, std::uint32_t) { canvas_.EndPath(); }
    void CloseFigure(const ByteReader&, std::uint32_t) { canvas_.CloseFigure(); }
    void AbortPath(const ByteReader&, std::uint32_t) { canvas_.AbortPath(); }
    void FillPath(const ByteReader&, std::uint32_t) { canvas_.DrawPath(Paint::kFill); }
    void StrokeAndFillPath(const ByteReader&, std::uint32_t) {
        canvas_.DrawPath(Paint::kStrokeAndFill);
    }
    void StrokePath(const ByteReader&, std::uint32_t) { canvas_.DrawPath(Paint::kStroke); }
    void WidenPath(const ByteReader&, std::uint32_t) { canvas_.WidenPath(); }

    // Mapping and clipping.
    void SetWindowExt(const ByteReader& r, std::uint32_t) { canvas_.SetWindowExt(PointAt(r, 8)); }
    void SetWindowOrg(const ByteReader& r, std::uint32_t) { canvas_.SetWindowOrg(PointAt(r, 8)); }
    void SetViewportExt(const ByteReader& r, std::uint32_t) {
        canvas_.SetViewportExt(PointAt(r, 8));
    }
    void SetViewportOrg(const ByteReader& r, std::uint32_t) {
        canvas_.SetViewportOrg(PointAt(r, 8));
    }
    void ScaleExtent(const ByteReader& r, std::uint32_t type);
    void SetMapMode(const ByteReader& r, std::uint32_t) {
        canvas_.SetMapMode(static_cast<int>(r.U32(8)));
    }
    void SetWorldTransform(const ByteReader& r, std::uint32_t) {
        canvas_.SetWorldTransform(XformAt(r, 8));
    }
    void ModifyWorldTransform(const ByteReader& r, std::uint32_t) {
        canvas_.ModifyWorldTransform(XformAt(r, 8), static_cast<int>(r.U32(32)));
    }
    void OffsetClip(const ByteReader& r, std::uint32_t) { canvas_.OffsetClip(PointAt(r, 8)); }
    void ExcludeClipRect(const ByteReader& r, std::uint32_t) {
        canvas_.ExcludeClipRect(BoxAt(r, 8));
    }
    void IntersectClipRect(const ByteReader& r, std::uint32_t) {
        canvas_.IntersectClipRect(BoxAt(r, 8));
    }
    void SelectClipPath(const ByteReader& r, std::uint32_t) {
        canvas_.SelectClipPath(static_cast<int>(r.U32(8)));
    }
    void ExtSelectClipRgn(const ByteReader& r, std::uint32_t);
    void Save(const ByteReader&, std::uint32_t) { canvas_.Save(); }
    void Restore(const ByteReader& r, std::uint32_t) { canvas_.Restore(r.I32(8)); }

    // The state that drawing takes.
    void SetBkMode(const ByteReader& r, std::uint32_t) { S().opaqueBackground = r.U32(8) == 2; }
    void SetPolyFillMode(const ByteReader& r, std::uint32_t) { S().windingFill = r.U32(8) == 2; }
    void SetRop2(const ByteReader& r, std::uint32_t) { S().rop2 = static_cast<int>(r.U32(8)); }
    void SetTextAlign(const ByteReader& r, std::uint32_t) { S().textAlign = r.U32(8); }
    void SetTextColor(const ByteReader& r, std::uint32_t) {
        S().textColor = canvas_.ResolveColor(r.U32(8));
    }
    void SetBkColor(const ByteReader& r, std::uint32_t) {
        S().bkColor = canvas_.ResolveColor(r.U32(8));
    }
    void SetArcDirection(const ByteReader& r, std::uint32_t) { S().clockwiseArcs = r.U32(8) == 2; }

    // Objects.
    void SelectObject(const ByteReader& r, std::uint32_t) { Select(r.U32(8)); }
    void DeleteObject(const ByteReader& r, std::uint32_t);
    void CreatePen(const ByteReader& r, std::uint32_t type);
    void ExtCreatePen(const ByteReader& r, std::uint32_t type);
    void CreateBrush(const ByteReader& r, std::uint32_t type);
    void CreatePatternBrush(const ByteReader& r, std::uint32_t type);
    void CreateFont(const ByteReader& r, std::uint32_t type);
    void CreatePalette(const ByteReader& r, std::uint32_t type);

    // Text and bitmaps.
    void ExtTextOut(const ByteReader& r, std::uint32_t type);
    void PolyTextOut(const ByteReader& r, std::uint32_t type);
    void StretchDiBits(const ByteReader& r, std::uint32_t type);
    void SetDiBitsToDevice(const ByteReader& r, std::uint32_t type);
    void BitBlt(const ByteReader& r, std::uint32_t type);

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
    void TextOut(const ByteReader& r, std::size_t at, bool wide, bool advanced);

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

void EmfPlayer::PolyDraw(const ByteReader& r, std::uint32_t type) {
    const bool small = type == emr::kPolyDraw16;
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

void EmfPlayer::CreatePen(const ByteReader& r, std::uint32_t) {
    GdiPen pen;
    pen.style = r.U32(12);
    pen.width = std::abs(r.I32(16));
    pen.color = canvas_.ResolveColor(r.U32(24));
    CreateObject(r.U32(8), pen);
}

void EmfPlayer::ExtCreatePen(const ByteReader& r, std::uint32_t) {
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

void EmfPlayer::CreateBrush(const ByteReader& r, std::uint32_t) {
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

void EmfPlayer::CreatePatternBrush(const ByteReader& r, std::uint32_t type) {
    const bool mono = type == emr::kCreateMonoBrush;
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

void EmfPlayer::CreateFont(const ByteReader& r, std::uint32_t) {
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

void EmfPlayer::CreatePalette(const ByteReader& r, std::uint32_t) {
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
    const emf_fields::TextBlock block = emf_fields::ReadTextBlock(r, at);
    GdiCanvas::TextRun run;
    run.advanced = advanced;
    run.reference = block.reference;
    const std::size_t chars = block.chars;
    run.options = block.options;
    if (!block.rect.isNull()) {
        run.rect = block.rect;
    }
    if ((run.options & kEtoGlyphIndex) != 0 || chars == 0 ||
        !r.Has(block.offString, chars * (wide ? 2 : 1))) {
        if (run.rect && (run.options & 2) != 0) {
            run.text = QStringLiteral(" ");
            run.options &= ~4u;
        } else {
            return;
        }
    } else if (wide) {
        for (std::size_t i = 0; i < chars; ++i) {
            run.text.append(QChar(static_cast<char16_t>(r.U16(block.offString + i * 2))));
        }
    } else {
        run.text = DecodeAnsiText(r.Sub(block.offString, chars), S().font.charset);
    }
    const std::size_t stride = block.DxStride();
    if (block.offDx != 0 && r.Has(block.offDx, chars * stride) &&
        run.text.size() == static_cast<qsizetype>(chars)) {
        for (std::size_t i = 0; i < chars; ++i) {
            run.dx.push_back(r.I32(block.offDx + i * stride));
        }
    }
    canvas_.TextOut(run);
}

void EmfPlayer::StretchDiBits(const ByteReader& r, std::uint32_t) {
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

void EmfPlayer::SetDiBitsToDevice(const ByteReader& r, std::uint32_t) {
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

void EmfPlayer::GradientFill(const ByteReader& r, std::uint32_t) {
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
    const std::optional<QPainterPath> region =
        ReadRegion(r, emf_fields::RegionDataAt(type), r.U32(emf_fields::kRegionSizeAt));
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

void EmfPlayer::Arc(const ByteReader& r, std::uint32_t type) {
    static constexpr GdiCanvas::ArcKind kKinds[] = {
        GdiCanvas::ArcKind::kArc, GdiCanvas::ArcKind::kChord, GdiCanvas::ArcKind::kPie};
    const GdiCanvas::ArcKind kind =
        type == emr::kArcTo ? GdiCanvas::ArcKind::kArcTo : kKinds[type - emr::kArc];
    canvas_.Arc(kind, BoxAt(r, 8), PointAt(r, 24), PointAt(r, 32));
}

void EmfPlayer::ScaleExtent(const ByteReader& r, std::uint32_t type) {
    const double xd = r.I32(12);
    const double yd = r.I32(20);
    if (xd == 0 || yd == 0) {
        return;
    }
    const QPointF factor(r.I32(8) / xd, r.I32(16) / yd);
    if (type == emr::kScaleWindowExtEx) {
        const QPointF e = S().windowExt;
        canvas_.SetWindowExt(QPointF(e.x() * factor.x(), e.y() * factor.y()));
    } else {
        const QPointF e = S().viewportExt;
        canvas_.SetViewportExt(QPointF(e.x() * factor.x(), e.y() * factor.y()));
    }
}

void EmfPlayer::ExtSelectClipRgn(const ByteReader& r, std::uint32_t) {
    const std::uint32_t cb = r.U32(8);
    const int mode = static_cast<int>(r.U32(12));
    std::optional<QPainterPath> region;
    if (cb > 0) {
        region = ReadRegion(r, 16, cb);
        if (!region) {
            return;
        }
        region = canvas_.DeviceToPicture().map(*region);
    }
    canvas_.SelectClipRegion(region, mode);
}

void EmfPlayer::DeleteObject(const ByteReader& r, std::uint32_t) {
    const std::uint32_t index = r.U32(8);
    if (index < objects_.size()) {
        objects_[index] = std::monostate{};
    }
}

void EmfPlayer::ExtTextOut(const ByteReader& r, std::uint32_t type) {
    TextOut(r, emf_fields::kExtTextOutBlockAt, type == emr::kExtTextOutW,
            r.U32(emf_fields::kGraphicsModeAt) == kGmAdvanced);
}

void EmfPlayer::PolyTextOut(const ByteReader& r, std::uint32_t type) {
    // Each string is a text block of its own, in the record's graphics mode.
    const bool advanced = r.U32(emf_fields::kGraphicsModeAt) == kGmAdvanced;
    for (std::size_t i = 0, n = r.U32(emf_fields::kPolyTextOutCountAt);
         i < n && r.Has(emf_fields::PolyTextOutBlockAt(i), emf_fields::kTextBlockSize); ++i) {
        TextOut(r, emf_fields::PolyTextOutBlockAt(i), type == emr::kPolyTextOutW, advanced);
    }
}

// What the player knows of each record kind: the size of its fixed part (header included),
// whether that is its only possible size, what its fields must satisfy beyond that, and how it
// plays. A record of a kind missing here needs only its header and draws nothing; one listed
// without a step is checked but draws nothing either (comments, EMF+ among them, palettes).
struct RecordKind {
    std::uint32_t type = 0;
    std::uint32_t size = 8;
    bool exact = false;
    emf_fields::Check fieldsFit = nullptr;
    EmfPlayer::Step play = nullptr;
};

constexpr bool kExact = true;
constexpr bool kAtLeast = false;

// Short names, so that each kind stays one line of the table.
namespace f = emf_fields;
using P = EmfPlayer;

constexpr RecordKind kRecordKinds[] = {
    {emr::kPolyBezier, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolygon, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyline, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyBezierTo, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolylineTo, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyPolyline, 32, kAtLeast, f::PolyPolyFits, &P::PolyPolyRecord},
    {emr::kPolyPolygon, 32, kAtLeast, f::PolyPolyFits, &P::PolyPolyRecord},
    {emr::kSetWindowExtEx, 16, kExact, nullptr, &P::SetWindowExt},
    {emr::kSetWindowOrgEx, 16, kExact, nullptr, &P::SetWindowOrg},
    {emr::kSetViewportExtEx, 16, kExact, nullptr, &P::SetViewportExt},
    {emr::kSetViewportOrgEx, 16, kExact, nullptr, &P::SetViewportOrg},
    {emr::kSetBrushOrgEx, 16, kExact, nullptr, nullptr},
    {emr::kEof, 20, kAtLeast, nullptr, nullptr},
    {emr::kSetPixelV, 20, kAtLeast, nullptr, &P::SetPixel},
    {emr::kSetMapperFlags, 12, kAtLeast, nullptr, nullptr},
    {emr::kSetMapMode, 12, kExact, nullptr, &P::SetMapMode},
    {emr::kSetBkMode, 12, kExact, nullptr, &P::SetBkMode},
    {emr::kSetPolyFillMode, 12, kExact, nullptr, &P::SetPolyFillMode},
    {emr::kSetRop2, 12, kExact, nullptr, &P::SetRop2},
    {emr::kSetStretchBltMode, 12, kAtLeast, nullptr, nullptr},
    {emr::kSetTextAlign, 12, kExact, nullptr, &P::SetTextAlign},
    {emr::kSetTextColor, 12, kExact, nullptr, &P::SetTextColor},
    {emr::kSetBkColor, 12, kExact, nullptr, &P::SetBkColor},
    {emr::kOffsetClipRgn, 16, kAtLeast, nullptr, &P::OffsetClip},
    {emr::kMoveToEx, 16, kExact, nullptr, &P::MoveTo},
    {emr::kExcludeClipRect, 24, kExact, nullptr, &P::ExcludeClipRect},
    {emr::kIntersectClipRect, 24, kExact, nullptr, &P::IntersectClipRect},
    {emr::kScaleViewportExtEx, 24, kAtLeast, nullptr, &P::ScaleExtent},
    {emr::kScaleWindowExtEx, 24, kAtLeast, nullptr, &P::ScaleExtent},
    {emr::kSaveDc, 8, kExact, nullptr, &P::Save},
    {emr::kRestoreDc, 12, kExact, nullptr, &P::Restore},
    {emr::kSetWorldTransform, 32, kExact, nullptr, &P::SetWorldTransform},
    {emr::kModifyWorldTransform, 36, kExact, nullptr, &P::ModifyWorldTransform},
    {emr::kSelectObject, 12, kExact, f::ObjectOrStockIndexOk, &P::SelectObject},
    {emr::kCreatePen, 28, kExact, f::NewObjectIndexOk, &P::CreatePen},
    {emr::kCreateBrushIndirect, 24, kExact, f::NewObjectIndexOk, &P::CreateBrush},
    {emr::kDeleteObject, 12, kExact, f::ObjectOrStockIndexOk, &P::DeleteObject},
    {emr::kAngleArc, 28, kAtLeast, nullptr, &P::AngleArc},
    {emr::kEllipse, 24, kExact, nullptr, &P::Ellipse},
    {emr::kRectangle, 24, kExact, nullptr, &P::Rectangle},
    {emr::kRoundRect, 32, kExact, nullptr, &P::RoundRect},
    {emr::kArc, 40, kExact, nullptr, &P::Arc},
    {emr::kChord, 40, kExact, nullptr, &P::Arc},
    {emr::kPie, 40, kExact, nullptr, &P::Arc},
    {emr::kSelectPalette, 12, kAtLeast, f::ObjectOrStockIndexOk, &P::SelectObject},
    {emr::kCreatePalette, 16, kAtLeast, f::PaletteFits, &P::CreatePalette},
    {emr::kSetPaletteEntries, 20, kAtLeast, f::PaletteEntriesFit, nullptr},
    {emr::kExtFloodFill, 24, kAtLeast, nullptr, nullptr},
    {emr::kLineTo, 16, kExact, nullptr, &P::LineTo},
    {emr::kArcTo, 40, kExact, nullptr, &P::Arc},
    {emr::kPolyDraw, 28, kAtLeast, f::PolyDrawFits, &P::PolyDraw},
    {emr::kSetArcDirection, 12, kAtLeast, nullptr, &P::SetArcDirection},
    {emr::kSetMiterLimit, 12, kAtLeast, nullptr, nullptr},
    {emr::kBeginPath, 8, kExact, nullptr, &P::BeginPath},
    {emr::kEndPath, 8, kExact, nullptr, &P::EndPath},
    {emr::kCloseFigure, 8, kExact, nullptr, &P::CloseFigure},
    {emr::kFillPath, 24, kAtLeast, nullptr, &P::FillPath},
    {emr::kStrokeAndFillPath, 24, kAtLeast, nullptr, &P::StrokeAndFillPath},
    {emr::kStrokePath, 24, kAtLeast, nullptr, &P::StrokePath},
    {emr::kWidenPath, 8, kAtLeast, nullptr, &P::WidenPath},
    {emr::kSelectClipPath, 12, kAtLeast, nullptr, &P::SelectClipPath},
    {emr::kAbortPath, 8, kAtLeast, nullptr, &P::AbortPath},
    {emr::kGdiComment, 12, kAtLeast, f::CommentFits, nullptr},
    {emr::kFillRgn, 32, kAtLeast, f::RegionFits, &P::FillRegionRecord},
    {emr::kFrameRgn, 40, kAtLeast, f::RegionFits, &P::FillRegionRecord},
    {emr::kInvertRgn, 28, kAtLeast, f::RegionFits, &P::FillRegionRecord},
    {emr::kPaintRgn, 28, kAtLeast, f::RegionFits, &P::FillRegionRecord},
    {emr::kExtSelectClipRgn, 16, kAtLeast, f::ClipRegionFits, &P::ExtSelectClipRgn},
    {emr::kBitBlt, 100, kAtLeast, f::BlitBitmapFits, &P::BitBlt},
    {emr::kStretchBlt, 108, kAtLeast, f::BlitBitmapFits, &P::BitBlt},
    {emr::kSetDiBitsToDevice, 76, kAtLeast, f::DibBitmapFits, &P::SetDiBitsToDevice},
    {emr::kStretchDiBits, 80, kAtLeast, f::DibBitmapFits, &P::StretchDiBits},
    {emr::kExtCreateFontIndirectW, 104, kAtLeast, f::NewObjectIndexOk, &P::CreateFont},
    {emr::kExtTextOutA, 76, kAtLeast, f::ExtTextOutFits, &P::ExtTextOut},
    {emr::kExtTextOutW, 76, kAtLeast, f::ExtTextOutFits, &P::ExtTextOut},
    {emr::kPolyBezier16, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolygon16, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyline16, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyBezierTo16, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolylineTo16, 28, kAtLeast, f::PointsFit, &P::PolyRecord},
    {emr::kPolyPolyline16, 32, kAtLeast, f::PolyPolyFits, &P::PolyPolyRecord},
    {emr::kPolyPolygon16, 32, kAtLeast, f::PolyPolyFits, &P::PolyPolyRecord},
    {emr::kPolyDraw16, 28, kAtLeast, f::PolyDrawFits, &P::PolyDraw},
    {emr::kCreateMonoBrush, 32, kAtLeast, f::PatternBrushFits, &P::CreatePatternBrush},
    {emr::kCreateDibPatternBrushPt, 32, kAtLeast, f::PatternBrushFits, &P::CreatePatternBrush},
    {emr::kExtCreatePen, 52, kAtLeast, f::ExtCreatePenFits, &P::ExtCreatePen},
    {emr::kPolyTextOutA, 40, kAtLeast, f::PolyTextOutFits, &P::PolyTextOut},
    {emr::kPolyTextOutW, 40, kAtLeast, f::PolyTextOutFits, &P::PolyTextOut},
    {emr::kAlphaBlend, 108, kAtLeast, f::BlitBitmapFits, &P::BitBlt},
    {emr::kTransparentBlt, 108, kAtLeast, f::BlitBitmapFits, &P::BitBlt},
    {emr::kGradientFill, 36, kAtLeast, f::GradientFits, &P::GradientFill},
};

// The kinds by type, for a lookup per record; building it refuses a kind listed twice.
constexpr std::uint32_t kKnownTypes = 128;

constexpr std::array<RecordKind, kKnownTypes> IndexKinds() {
    std::array<RecordKind, kKnownTypes> byType{};
    std::array<bool, kKnownTypes> listed{};
    for (const RecordKind& kind : kRecordKinds) {
        if (kind.type >= kKnownTypes || listed[kind.type]) {
            throw "a record kind outside the index, or listed twice";
        }
        listed[kind.type] = true;
        byType[kind.type] = kind;
    }
    return byType;
}

constexpr std::array<RecordKind, kKnownTypes> kKindsByType = IndexKinds();

const RecordKind& KindOf(std::uint32_t type) {
    static constexpr RecordKind kUnknown{};
    return type < kKnownTypes ? kKindsByType[type] : kUnknown;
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

std::vector<std::uint32_t> EmfPlayedKinds() {
    std::vector<std::uint32_t> kinds;
    for (const RecordKind& kind : kRecordKinds) {
        if (kind.play != nullptr) {
            kinds.push_back(kind.type);
        }
    }
    return kinds;
}

bool EmfRecordUsable(ByteSpan record, std::uint32_t type, std::uint16_t handles) {
    const ByteReader r(record);
    const RecordKind& kind = KindOf(type);
    const auto size = static_cast<std::uint32_t>(r.Size());
    if (size < kind.size || (kind.exact && size != kind.size)) {
        return false;
    }
    return kind.fieldsFit == nullptr || kind.fieldsFit(r, type, handles);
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
        const RecordKind& kind = KindOf(type);
        if (kind.play != nullptr && EmfRecordUsable(record, type, header.handles)) {
            (player.*kind.play)(ByteReader(record), type);
        }
        offset += size;
    }
}

}  // namespace kestrovan::metafile
