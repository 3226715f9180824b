#include "ui/metafile/WmfPlayer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/common/ByteReader.h"
#include "ui/metafile/DibSource.h"
#include "ui/metafile/WmfRecords.h"

namespace kestrovan::metafile {
namespace {

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// Parameters of WMF records come last-first: (y, x), (bottom, right, top, left).
QPointF PointYX(const ByteReader& p, std::size_t offset) {
    return QPointF(p.I16(offset + 2), p.I16(offset));
}

QRectF BoxBRTL(const ByteReader& p, std::size_t offset) {
    return QRectF(QPointF(p.I16(offset + 6), p.I16(offset + 4)),
                  QPointF(p.I16(offset + 2), p.I16(offset)));
}

QColor ColorAt(const GdiCanvas& canvas, const ByteReader& p, std::size_t offset) {
    return canvas.ResolveColor(p.U32(offset));
}

QPolygonF ReadPoints(const ByteReader& p, std::size_t offset, std::size_t count) {
    if (!p.Has(offset, count * 4)) {
        return {};
    }
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        points.append(QPointF(p.I16(offset + i * 4), p.I16(offset + i * 4 + 2)));
    }
    return points;
}

// Plays one record at a time; each step is named in the table of record functions below.
class WmfPlayer {
  public:
    using Step = void (WmfPlayer::*)(const ByteReader& p, std::uint16_t function);

    WmfPlayer(const WmfHeader& header, GdiCanvas& canvas)
        : canvas_(canvas), objects_(header.objects) {}

    // The state that drawing takes.
    void SetBkColor(const ByteReader& p, std::uint16_t) { S().bkColor = ColorAt(canvas_, p, 0); }
    void SetBkMode(const ByteReader& p, std::uint16_t) { S().opaqueBackground = p.U16(0) == 2; }
    void SetRop2(const ByteReader& p, std::uint16_t) { S().rop2 = p.U16(0); }
    void SetPolyFillMode(const ByteReader& p, std::uint16_t) { S().windingFill = p.U16(0) == 2; }
    void SetTextColor(const ByteReader& p, std::uint16_t) {
        S().textColor = ColorAt(canvas_, p, 0);
    }
    void SetTextAlign(const ByteReader& p, std::uint16_t) { S().textAlign = p.U16(0); }

    // Mapping and clipping.
    void SetWindowOrg(const ByteReader& p, std::uint16_t) { canvas_.SetWindowOrg(PointYX(p, 0)); }
    void SetWindowExt(const ByteReader& p, std::uint16_t) { canvas_.SetWindowExt(PointYX(p, 0)); }
    void OffsetWindowOrg(const ByteReader& p, std::uint16_t) {
        canvas_.SetWindowOrg(S().windowOrg + PointYX(p, 0));
    }
    void SetViewportOrg(const ByteReader& p, std::uint16_t) {
        canvas_.SetViewportOrg(PointYX(p, 0));
    }
    void SetViewportExt(const ByteReader& p, std::uint16_t) {
        canvas_.SetViewportExt(PointYX(p, 0));
    }
    void OffsetViewportOrg(const ByteReader& p, std::uint16_t) {
        canvas_.SetViewportOrg(S().viewportOrg + PointYX(p, 0));
    }
    void ScaleExtent(const ByteReader& p, std::uint16_t function);
    void SetMapMode(const ByteReader& p, std::uint16_t);
    void ExcludeClipRect(const ByteReader& p, std::uint16_t) {
        canvas_.ExcludeClipRect(BoxBRTL(p, 0));
    }
    void IntersectClipRect(const ByteReader& p, std::uint16_t) {
        canvas_.IntersectClipRect(BoxBRTL(p, 0));
    }
    void OffsetClip(const ByteReader& p, std::uint16_t) { canvas_.OffsetClip(PointYX(p, 0)); }
    void Save(const ByteReader&, std::uint16_t) { canvas_.Save(); }
    void Restore(const ByteReader& p, std::uint16_t) { canvas_.Restore(p.I16(0)); }

    // Shapes, text and bitmaps.
    void LineTo(const ByteReader& p, std::uint16_t) { canvas_.LineTo(PointYX(p, 0)); }
    void MoveTo(const ByteReader& p, std::uint16_t) { canvas_.MoveTo(PointYX(p, 0)); }
    void Arc(const ByteReader& p, std::uint16_t function);
    void Ellipse(const ByteReader& p, std::uint16_t) { canvas_.Ellipse(BoxBRTL(p, 0)); }
    void Rectangle(const ByteReader& p, std::uint16_t) { canvas_.Rectangle(BoxBRTL(p, 0)); }
    void RoundRect(const ByteReader& p, std::uint16_t) {
        canvas_.RoundRect(BoxBRTL(p, 4), QSizeF(p.I16(2), p.I16(0)));
    }
    void PatBlt(const ByteReader& p, std::uint16_t) {  // rop, height, width, y, x
        canvas_.FillDeviceRect(QRectF(p.I16(10), p.I16(8), p.I16(6), p.I16(4)), p.U32(0));
    }
    void SetPixel(const ByteReader& p, std::uint16_t) {
        canvas_.SetPixel(PointYX(p, 4), ColorAt(canvas_, p, 0));
    }
    void Polygon(const ByteReader& p, std::uint16_t) {
        canvas_.PolyPolygon({ReadPoints(p, 2, p.U16(0))});
    }
    void Polyline(const ByteReader& p, std::uint16_t) {
        canvas_.Polyline(ReadPoints(p, 2, p.U16(0)));
    }
    void PolyPolygon(const ByteReader& p, std::uint16_t function);
    void Region(const ByteReader& p, std::uint16_t function);
    void TextOut(const ByteReader& p, std::uint16_t function);
    void ExtTextOut(const ByteReader& p, std::uint16_t function);
    void Bitmap(const ByteReader& p, std::uint16_t function);

    // Objects.
    void SelectObject(const ByteReader& p, std::uint16_t) {
        if (const GdiObject* object = Object(p.U16(0))) {
            canvas_.SelectObject(*object);
        }
    }
    void DeleteObject(const ByteReader& p, std::uint16_t) {
        if (p.U16(0) < objects_.size()) {
            objects_[p.U16(0)] = std::monostate{};
        }
    }
    void CreatePen(const ByteReader& p, std::uint16_t function);
    void CreateBrush(const ByteReader& p, std::uint16_t function);
    void CreatePatternBrush(const ByteReader& p, std::uint16_t function);
    // A pattern brush made from a device-dependent bitmap: its colours are not in the record.
    void CreateGreyBrush(const ByteReader&, std::uint16_t) {
        AddObject(GdiBrush{GdiBrush::Kind::kSolid, QColor(128, 128, 128), 0, {}, false});
    }
    void CreateFont(const ByteReader& p, std::uint16_t function);
    void CreatePalette(const ByteReader& p, std::uint16_t function);
    void CreateRegion(const ByteReader& p, std::uint16_t function);

  private:
    DcState& S() { return canvas_.State(); }
    void AddObject(GdiObject object) {
        // A new object takes the lowest free slot; when none is free it is lost, as in GDI.
        for (GdiObject& slot : objects_) {
            if (std::holds_alternative<std::monostate>(slot)) {
                slot = std::move(object);
                return;
            }
        }
    }
    const GdiObject* Object(std::size_t index) const {
        return index < objects_.size() ? &objects_[index] : nullptr;
    }

    GdiCanvas& canvas_;
    std::vector<GdiObject> objects_;
};

void WmfPlayer::CreatePen(const ByteReader& p, std::uint16_t) {
    GdiPen pen;
    pen.style = p.U16(0);
    pen.width = std::abs(p.I16(2));
    pen.color = ColorAt(canvas_, p, 6);
    AddObject(pen);
}

void WmfPlayer::CreateBrush(const ByteReader& p, std::uint16_t) {
    GdiBrush brush;
    const std::uint16_t style = p.U16(0);
    brush.color = ColorAt(canvas_, p, 2);
    brush.hatch = p.U16(6);
    brush.kind = style == 1   ? GdiBrush::Kind::kNull
                 : style == 2 ? GdiBrush::Kind::kHatch
                              : GdiBrush::Kind::kSolid;
    AddObject(brush);
}

void WmfPlayer::CreatePatternBrush(const ByteReader& p, std::uint16_t) {
    GdiBrush brush;
    brush.kind = GdiBrush::Kind::kPattern;
    const ByteSpan packed = p.Sub(4, p.Size() - 4);
    brush.pattern = DecodeRecordPackedDib(packed, kMaxPatternPixels, canvas_.Budget());
    brush.monochromePattern = DibIsMonochrome(packed);
    if (brush.pattern.isNull()) {
        brush.kind = GdiBrush::Kind::kSolid;
        brush.color = QColor(128, 128, 128);
    }
    AddObject(brush);
}

void WmfPlayer::CreateFont(const ByteReader& p, std::uint16_t) {
    GdiFont font;
    font.height = p.I16(0);
    font.width = std::abs(p.I16(2));
    font.escapement = p.I16(4) % 3600;
    font.weight = p.I16(8);
    font.italic = p.U8(10) != 0;
    font.underline = p.U8(11) != 0;
    font.strikeOut = p.U8(12) != 0;
    font.charset = p.U8(13);
    font.pitchAndFamily = p.U8(17);
    // The face name is text in the font's own character set; it ends at the first NUL, and some
    // writers leave other control bytes after the name instead.
    constexpr std::size_t kFaceAt = 18;
    constexpr std::size_t kFaceBytes = 32;
    std::size_t length = 0;
    while (length < kFaceBytes && p.Has(kFaceAt + length, 1) && p.U8(kFaceAt + length) >= 0x20) {
        ++length;
    }
    font.face = DecodeAnsiText(p.Sub(kFaceAt, length), font.charset);
    AddObject(font);
}

void WmfPlayer::CreatePalette(const ByteReader& p, std::uint16_t) {
    GdiPalette palette;
    const std::size_t count = p.U16(2);
    for (std::size_t i = 0; i < count && p.Has(4 + i * 4, 4); ++i) {
        palette.entries.emplace_back(p.U8(4 + i * 4), p.U8(5 + i * 4), p.U8(6 + i * 4));
    }
    AddObject(palette);
}

void WmfPlayer::CreateRegion(const ByteReader& p, std::uint16_t) {
    // The region object: a chain word, its type, a 32-bit object count, its size, the number of
    // scans, the longest scan and the bounds (22 bytes in all); then the scans. Each scan gives
    // the number of x coordinates (two for each rectangle), its top and bottom, the coordinates
    // in left and right pairs, and that number again.
    GdiRegion region;
    constexpr std::size_t kScanCountAt = 10;
    constexpr std::size_t kScansAt = 22;
    const std::size_t scans = p.U16(kScanCountAt);
    std::size_t at = kScansAt;
    for (std::size_t s = 0; s < scans && p.Has(at, 6); ++s) {
        const std::size_t coordinates = p.U16(at);
        const double top = p.I16(at + 2);
        const double bottom = p.I16(at + 4);
        if (!p.Has(at + 6, coordinates * 2 + 2)) {
            break;
        }
        for (std::size_t i = 0; i + 1 < coordinates; i += 2) {
            const double left = p.I16(at + 6 + i * 2);
            const double right = p.I16(at + 8 + i * 2);
            region.path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
        }
        at += 6 + coordinates * 2 + 2;
    }
    AddObject(region);
}

void WmfPlayer::TextOut(const ByteReader& p, std::uint16_t) {
    const std::size_t length = p.U16(0);
    const std::size_t padded = (length + 1) / 2 * 2;
    GdiCanvas::TextRun run;
    run.text = DecodeAnsiText(p.Sub(2, length), S().font.charset);
    run.reference = PointYX(p, 2 + padded);
    canvas_.TextOut(run);
}

void WmfPlayer::ExtTextOut(const ByteReader& p, std::uint16_t) {
    GdiCanvas::TextRun run;
    run.reference = PointYX(p, 0);
    const std::size_t length = p.U16(4);
    run.options = p.U16(6);
    std::size_t at = 8;
    if ((run.options & 6) != 0) {
        run.rect = QRectF(QPointF(p.I16(8), p.I16(10)), QPointF(p.I16(12), p.I16(14)));
        at += 8;
    }
    if (length == 0) {
        if (run.rect && (run.options & 2) != 0) {
            run.text = QStringLiteral(" ");
            run.options &= ~4u;
            canvas_.TextOut(run);
        }
        return;
    }
    const ByteSpan raw = p.Sub(at, length);
    run.text = DecodeAnsiText(raw, S().font.charset);
    const std::size_t dxAt = at + (length + 1) / 2 * 2;
    // Advances are given per byte; with a multi-byte character set they only fit byte for byte.
    if (p.Has(dxAt, length * 2) && run.text.size() == static_cast<qsizetype>(length)) {
        for (std::size_t i = 0; i < length; ++i) {
            run.dx.push_back(p.I16(dxAt + i * 2));
        }
    }
    canvas_.TextOut(run);
}

void WmfPlayer::PolyPolygon(const ByteReader& p, std::uint16_t) {
    const std::size_t polys = p.U16(0);
    std::size_t at = 2 + polys * 2;
    std::vector<QPolygonF> polygons;
    for (std::size_t i = 0; i < polys; ++i) {
        const std::size_t count = p.U16(2 + i * 2);
        polygons.push_back(ReadPoints(p, at, count));
        at += count * 4;
    }
    canvas_.PolyPolygon(polygons);
}

void WmfPlayer::Bitmap(const ByteReader& p, std::uint16_t function) {
    const std::uint32_t rop = p.U32(0);
    QRectF dest;
    QRectF source;
    std::size_t dibAt = 0;
    bool sourceFromBottom = false;
    switch (function) {
        case meta::kStretchDib:  // rop, usage, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst
            source = QRectF(p.I16(12), p.I16(10), p.I16(8), p.I16(6));
            dest = QRectF(p.I16(20), p.I16(18), p.I16(16), p.I16(14));
            dibAt = 22;
            sourceFromBottom = true;
            break;
        case meta::kDibStretchBlt:  // rop, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst
            source = QRectF(p.I16(10), p.I16(8), p.I16(6), p.I16(4));
            dest = QRectF(p.I16(18), p.I16(16), p.I16(14), p.I16(12));
            dibAt = 20;
            break;
        case meta::kDibBitBlt:  // rop, ySrc, xSrc, h, w, yDst, xDst
            source = QRectF(p.I16(6), p.I16(4), p.I16(10), p.I16(8));
            dest = QRectF(p.I16(14), p.I16(12), p.I16(10), p.I16(8));
            dibAt = 16;
            break;
        case meta::kSetDibToDev: {  // usage, scans, start, yDib, xDib, h, w, yDst, xDst
            source = QRectF(p.I16(8), p.I16(6), p.I16(12), p.I16(10));
            dest = QRectF(p.I16(16), p.I16(14), p.I16(12), p.I16(10));
            dibAt = 18;
            sourceFromBottom = true;
            break;
        }
        default:
            return;
    }
    if (p.Size() <= dibAt + 4) {
        // No bitmap: a pattern fill. The form without a bitmap has one more word.
        const std::size_t shift = function == meta::kStretchDib ? 0 : 2;
        if (function == meta::kDibBitBlt) {
            dest =
                QRectF(p.I16(14 + shift), p.I16(12 + shift), p.I16(10 + shift), p.I16(8 + shift));
        } else if (function == meta::kDibStretchBlt) {
            dest =
                QRectF(p.I16(18 + shift), p.I16(16 + shift), p.I16(14 + shift), p.I16(12 + shift));
        }
        canvas_.FillDeviceRect(dest, rop);
        return;
    }
    const ByteSpan packed = p.Sub(dibAt, p.Size() - dibAt);
    const QImage image = DecodeRecordPackedDib(packed, kMaxRecordBitmapPixels, canvas_.Budget());
    if (image.isNull()) {
        return;
    }
    if (sourceFromBottom && DibIsBottomUp(packed)) {
        source.moveTop(image.height() - source.top() - source.height());
    }
    canvas_.DrawBitmap(dest, image, source, function == meta::kSetDibToDev ? kSrcCopy : rop);
}

void WmfPlayer::ScaleExtent(const ByteReader& p, std::uint16_t function) {
    // yDenom, yNum, xDenom, xNum
    const double xd = p.I16(4);
    const double yd = p.I16(0);
    if (xd == 0 || yd == 0) {
        return;
    }
    const bool window = function == meta::kScaleWindowExt;
    const QPointF e = window ? S().windowExt : S().viewportExt;
    const QPointF scaled(e.x() * p.I16(6) / xd, e.y() * p.I16(2) / yd);
    if (window) {
        canvas_.SetWindowExt(scaled);
    } else {
        canvas_.SetViewportExt(scaled);
    }
}

void WmfPlayer::SetMapMode(const ByteReader& p, std::uint16_t) {
    // The picture's size comes from the placeable header, so only the two modes that map a
    // window onto the viewport apply; the fixed-unit modes are left out.
    if (p.U16(0) == kMmIsotropic || p.U16(0) == kMmAnisotropic) {
        canvas_.SetMapMode(p.U16(0));
    }
}

void WmfPlayer::Arc(const ByteReader& p, std::uint16_t function) {
    const GdiCanvas::ArcKind kind = function == meta::kArc   ? GdiCanvas::ArcKind::kArc
                                    : function == meta::kPie ? GdiCanvas::ArcKind::kPie
                                                             : GdiCanvas::ArcKind::kChord;
    canvas_.Arc(kind, BoxBRTL(p, 8), PointYX(p, 4), PointYX(p, 0));
}

void WmfPlayer::Region(const ByteReader& p, std::uint16_t function) {
    const std::size_t regionAt = function == meta::kFrameRegion ? 6 : 0;
    const GdiObject* region = Object(p.U16(function == meta::kFrameRegion ? 6 : regionAt));
    const GdiObject* brush = function == meta::kPaintRegion
                                 ? nullptr
                                 : Object(p.U16(function == meta::kFrameRegion ? 4 : 2));
    const auto* r = region ? std::get_if<GdiRegion>(region) : nullptr;
    const auto* b = brush ? std::get_if<GdiBrush>(brush) : nullptr;
    if (r == nullptr) {
        return;
    }
    const GdiBrush use = b ? *b : S().brush;
    if (function == meta::kFrameRegion) {
        canvas_.FrameRegion(r->path, use, QSizeF(p.I16(2), p.I16(0)));
    } else {
        canvas_.FillRegion(r->path, use);
    }
}

// What the player knows of each record function: the size of its fixed parameters in bytes,
// what its fields must satisfy beyond that, and how it plays. A function missing here draws
// nothing.
struct RecordFunction {
    std::uint16_t function = 0;
    std::size_t params = 0;
    wmf_fields::Check fieldsFit = nullptr;
    WmfPlayer::Step play = nullptr;
};

// Short names, so that each function stays one line of the table.
namespace f = wmf_fields;
using P = WmfPlayer;

constexpr RecordFunction kRecordFunctions[] = {
    {meta::kSetBkColor, 4, nullptr, &P::SetBkColor},
    {meta::kSetBkMode, 2, nullptr, &P::SetBkMode},
    {meta::kSetMapMode, 2, nullptr, &P::SetMapMode},
    {meta::kSetRop2, 2, nullptr, &P::SetRop2},
    {meta::kSetPolyFillMode, 2, nullptr, &P::SetPolyFillMode},
    {meta::kSetTextColor, 4, nullptr, &P::SetTextColor},
    {meta::kSetWindowOrg, 4, nullptr, &P::SetWindowOrg},
    {meta::kSetWindowExt, 4, nullptr, &P::SetWindowExt},
    {meta::kSetViewportOrg, 4, nullptr, &P::SetViewportOrg},
    {meta::kSetViewportExt, 4, nullptr, &P::SetViewportExt},
    {meta::kOffsetWindowOrg, 4, nullptr, &P::OffsetWindowOrg},
    {meta::kScaleWindowExt, 8, nullptr, &P::ScaleExtent},
    {meta::kOffsetViewportOrg, 4, nullptr, &P::OffsetViewportOrg},
    {meta::kScaleViewportExt, 8, nullptr, &P::ScaleExtent},
    {meta::kLineTo, 4, nullptr, &P::LineTo},
    {meta::kMoveTo, 4, nullptr, &P::MoveTo},
    {meta::kExcludeClipRect, 8, nullptr, &P::ExcludeClipRect},
    {meta::kIntersectClipRect, 8, nullptr, &P::IntersectClipRect},
    {meta::kArc, 16, nullptr, &P::Arc},
    {meta::kEllipse, 8, nullptr, &P::Ellipse},
    {meta::kPie, 16, nullptr, &P::Arc},
    {meta::kRectangle, 8, nullptr, &P::Rectangle},
    {meta::kRoundRect, 12, nullptr, &P::RoundRect},
    {meta::kPatBlt, 12, nullptr, &P::PatBlt},
    {meta::kSaveDc, 0, nullptr, &P::Save},
    {meta::kSetPixel, 8, nullptr, &P::SetPixel},
    {meta::kOffsetClipRgn, 4, nullptr, &P::OffsetClip},
    {meta::kTextOut, 2, f::TextOutFits, &P::TextOut},
    {meta::kPolygon, 2, f::PointsFit, &P::Polygon},
    {meta::kPolyline, 2, f::PointsFit, &P::Polyline},
    {meta::kRestoreDc, 2, nullptr, &P::Restore},
    {meta::kFillRegion, 4, f::TwoObjectIndicesOk, &P::Region},
    {meta::kFrameRegion, 8, f::TwoObjectIndicesOk, &P::Region},
    {meta::kPaintRegion, 2, f::ObjectIndexOk, &P::Region},
    {meta::kSelectClipRegion, 2, f::ObjectIndexOk, &P::SelectObject},
    {meta::kSelectObject, 2, f::ObjectIndexOk, &P::SelectObject},
    {meta::kSetTextAlign, 2, nullptr, &P::SetTextAlign},
    {meta::kChord, 16, nullptr, &P::Arc},
    {meta::kExtTextOut, 8, f::ExtTextOutFits, &P::ExtTextOut},
    {meta::kSetDibToDev, 18, nullptr, &P::Bitmap},
    {meta::kSelectPalette, 2, f::ObjectIndexOk, &P::SelectObject},
    {meta::kPolyPolygon, 2, f::PolyPolygonFits, &P::PolyPolygon},
    {meta::kDibBitBlt, 16, nullptr, &P::Bitmap},
    {meta::kDibStretchBlt, 18, nullptr, &P::Bitmap},
    {meta::kDibCreatePatternBrush, 4, nullptr, &P::CreatePatternBrush},
    {meta::kStretchDib, 22, nullptr, &P::Bitmap},
    {meta::kDeleteObject, 2, f::ObjectIndexOk, &P::DeleteObject},
    {meta::kCreatePalette, 4, f::PaletteFits, &P::CreatePalette},
    {meta::kCreatePatternBrush, 0, nullptr, &P::CreateGreyBrush},
    {meta::kCreatePenIndirect, 10, nullptr, &P::CreatePen},
    {meta::kCreateFontIndirect, 18, nullptr, &P::CreateFont},
    {meta::kCreateBrushIndirect, 8, nullptr, &P::CreateBrush},
    {meta::kCreateRegion, 0, nullptr, &P::CreateRegion},
};

// The functions by their low byte, which tells every record function apart (the high byte is
// a parameter count); building it refuses two that share one.
constexpr std::array<RecordFunction, 256> IndexFunctions() {
    std::array<RecordFunction, 256> byLowByte{};
    std::array<bool, 256> listed{};
    for (const RecordFunction& kind : kRecordFunctions) {
        const std::size_t low = kind.function & 0xFF;
        if (listed[low]) {
            throw "two record functions with the same low byte";
        }
        listed[low] = true;
        byLowByte[low] = kind;
    }
    return byLowByte;
}

constexpr std::array<RecordFunction, 256> kFunctionsByLowByte = IndexFunctions();

const RecordFunction& KindOf(std::uint16_t function) {
    static constexpr RecordFunction kUnknown{};
    const RecordFunction& kind = kFunctionsByLowByte[function & 0xFF];
    return kind.play != nullptr && kind.function == function ? kind : kUnknown;
}

}  // namespace

QTransform WmfBoundsToPicture(const WmfHeader& header, QSize pictureSize) {
    const QRect& b = header.bounds;
    if (b.width() == 0 || b.height() == 0) {
        return {};
    }
    QTransform t;
    t.scale(static_cast<double>(pictureSize.width()) / b.width(),
            static_cast<double>(pictureSize.height()) / b.height());
    t.translate(-b.left(), -b.top());
    return t;
}

std::vector<std::uint16_t> WmfPlayedFunctions() {
    std::vector<std::uint16_t> functions;
    for (const RecordFunction& kind : kRecordFunctions) {
        if (kind.play != nullptr) {
            functions.push_back(kind.function);
        }
    }
    return functions;
}

bool WmfRecordUsable(ByteSpan params, std::uint16_t function, std::uint16_t objects) {
    const ByteReader p(params);
    const RecordFunction& kind = KindOf(function);
    return p.Size() >= kind.params && (kind.fieldsFit == nullptr || kind.fieldsFit(p, objects));
}

void PlayWmf(ByteSpan bytes, const WmfHeader& header, GdiCanvas& canvas) {
    const QPointF origin(header.bounds.left(), header.bounds.top());
    const QPointF extent(header.bounds.width(), header.bounds.height());
    canvas.SetMapMode(kMmAnisotropic);
    canvas.SetWindowOrg(origin);
    canvas.SetWindowExt(extent);
    canvas.SetViewportOrg(origin);
    canvas.SetViewportExt(extent);
    const ByteReader file(bytes);
    WmfPlayer player(header, canvas);
    std::size_t offset = header.recordsAt;
    while (offset + 6 <= header.end && !canvas.Budget().Exhausted()) {
        const std::uint64_t size = std::uint64_t{file.U32(offset)} * 2;
        const std::uint16_t function = file.U16(offset + 4);
        if (size < 6 || size > header.end - offset || function == meta::kEof) {
            break;
        }
        --canvas.Budget().records;
        const ByteSpan params = file.Sub(offset + 6, static_cast<std::size_t>(size) - 6);
        // A record whose fields do not fit it is that record's fault alone: skip it.
        const RecordFunction& kind = KindOf(function);
        if (kind.play != nullptr && WmfRecordUsable(params, function, header.objects)) {
            (player.*kind.play)(ByteReader(params), function);
        }
        offset += static_cast<std::size_t>(size);
    }
}

}  // namespace kestrovan::metafile
