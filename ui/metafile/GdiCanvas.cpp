#include "ui/metafile/GdiCanvas.h"

#include "ui/metafile/FigureCut.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintEngine>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan::metafile {
namespace {

constexpr std::size_t kMaxSavedStates = 1024;
constexpr double kMaxExtent = 1e9;  // window and viewport extents beyond this are ignored
constexpr double kDefaultFontPixels = 12.0;
constexpr double kMaxFontPixels = 4000.0;
constexpr int kMaxTextChars = 8192;

// Pen style bits.
constexpr std::uint32_t kPsStyleMask = 0x0F;
constexpr std::uint32_t kPsDash = 1;
constexpr std::uint32_t kPsDot = 2;
constexpr std::uint32_t kPsDashDot = 3;
constexpr std::uint32_t kPsDashDotDot = 4;
constexpr std::uint32_t kPsNull = 5;
constexpr std::uint32_t kPsUserStyle = 7;
constexpr std::uint32_t kPsAlternate = 8;
constexpr std::uint32_t kPsEndCapMask = 0xF00;
constexpr std::uint32_t kPsEndCapSquare = 0x100;
constexpr std::uint32_t kPsEndCapFlat = 0x200;
constexpr std::uint32_t kPsJoinMask = 0xF000;
constexpr std::uint32_t kPsJoinBevel = 0x1000;
constexpr std::uint32_t kPsJoinMiter = 0x2000;

// Text alignment and output options.
constexpr std::uint32_t kTaUpdateCp = 1;
constexpr std::uint32_t kTaHorizontalMask = 6;
constexpr std::uint32_t kTaRight = 2;
constexpr std::uint32_t kTaCenter = 6;
constexpr std::uint32_t kTaVerticalMask = 24;
constexpr std::uint32_t kTaBottom = 8;
constexpr std::uint32_t kTaBaseline = 24;
constexpr std::uint32_t kEtoOpaque = 2;
constexpr std::uint32_t kEtoClipped = 4;

// Raster operations of the bitmap records.
constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kSrcPaint = 0x00EE0086;
constexpr std::uint32_t kSrcAnd = 0x008800C6;
constexpr std::uint32_t kSrcInvert = 0x00660046;
constexpr std::uint32_t kNotSrcCopy = 0x00330008;
constexpr std::uint32_t kPatCopy = 0x00F00021;
constexpr std::uint32_t kPatInvert = 0x005A0049;
constexpr std::uint32_t kDstInvert = 0x00550009;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;
constexpr std::uint32_t kDstCopy = 0x00AA0029;

// Binary raster operations of pens and brushes.
constexpr int kR2Black = 1;
constexpr int kR2Not = 6;
constexpr int kR2Xor = 7;
constexpr int kR2Nop = 11;
constexpr int kR2White = 16;

// Region combination modes.
constexpr int kRgnAnd = 1;
constexpr int kRgnOr = 2;
constexpr int kRgnXor = 3;
constexpr int kRgnDiff = 4;
constexpr int kRgnCopy = 5;

double Length(QPointF v) {
    return std::hypot(v.x(), v.y());
}

// How long one logical unit is along x and y, in picture pixels.
QPointF UnitScale(const QTransform& t) {
    return {Length(t.map(QPointF(1, 0)) - t.map(QPointF(0, 0))),
            Length(t.map(QPointF(0, 1)) - t.map(QPointF(0, 0)))};
}

bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::abs(t.determinant()) > 1e-300;
}

double AngleOf(QPointF center, QSizeF radii, QPointF p) {
    const double dx = (p.x() - center.x()) / std::max(radii.width(), 1e-9);
    const double dy = (p.y() - center.y()) / std::max(radii.height(), 1e-9);
    return std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
}

// Whether the machine has a font family of that name. Asking the font database goes through
// fontconfig's substitution rules each time and costs milliseconds, so answers are kept for the
// life of the process (any thread may paint a picture).
bool FamilyInstalled(const QString& family) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    constexpr qsizetype kMaxKnownFamilies = 4096;
    const QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(family); it != known.constEnd()) {
        return it.value();
    }
    if (known.size() >= kMaxKnownFamilies) {
        known.clear();
    }
    const bool installed = QFontDatabase::hasFamily(family);
    known.insert(family, installed);
    return installed;
}

// The device pixels one paint can reach: the picture's rectangle on the device, cut to the
// painter's clip, its system clip (the exposed part of a window) and an image's own pixels. A
// poster-size picture shown in a window or a preview is charged for what it covers there, never
// for its natural size.
QRectF ReachableDeviceArea(const QPainter& painter, QSizeF pictureSize) {
    const QTransform toDevice = painter.deviceTransform();
    QRectF area = toDevice.mapRect(QRectF(QPointF(0, 0), pictureSize));
    if (painter.hasClipping()) {
        area = area.intersected(toDevice.mapRect(painter.clipBoundingRect()));
    }
    const QPaintEngine* engine = painter.paintEngine();
    const QRegion system = engine != nullptr ? engine->systemClip() : QRegion();
    if (!system.isEmpty()) {
        area = area.intersected(QRectF(system.boundingRect()));
    }
    const QPaintDevice* device = painter.device();
    if (device != nullptr &&
        (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap)) {
        area = area.intersected(QRectF(0, 0, device->width(), device->height()));
    }
    return area;
}

}  // namespace

GdiCanvas::GdiCanvas(QPainter& painter, const QTransform& deviceToPicture, QSizeF pictureSize,
                     QSizeF devicePixelsPerMm, PlayBudget& budget)
    : painter_(painter),
      base_(painter.transform()),
      deviceToPicture_(deviceToPicture),
      pictureSize_(pictureSize),
      toDevice_(painter.deviceTransform()),
      reachable_(ReachableDeviceArea(painter, pictureSize)),
      pixelsPerMm_(devicePixelsPerMm),
      budget_(budget) {
    painter_.save();
    hadClip_ = painter_.hasClipping();
    if (hadClip_) {
        outerClip_ = base_.map(painter_.clipPath());
    }
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

GdiCanvas::~GdiCanvas() {
    painter_.restore();
}

void GdiCanvas::Save() {
    if (saved_.size() < kMaxSavedStates) {
        saved_.push_back(state_);
    }
}

void GdiCanvas::Restore(int which) {
    const auto depth = static_cast<std::int64_t>(saved_.size());
    const std::int64_t target = which < 0 ? depth + which : static_cast<std::int64_t>(which) - 1;
    if (target < 0 || target >= depth) {
        return;
    }
    state_ = saved_[static_cast<std::size_t>(target)];
    saved_.resize(static_cast<std::size_t>(target));
    clipDirty_ = true;
}

void GdiCanvas::SetMapMode(int mode) {
    if (mode < kMmText || mode > kMmAnisotropic) {
        return;
    }
    state_.mapMode = mode;
}

void GdiCanvas::SetWindowExt(QPointF e) {
    if (e.x() == 0 || e.y() == 0 || std::abs(e.x()) > kMaxExtent || std::abs(e.y()) > kMaxExtent) {
        return;
    }
    state_.windowExt = e;
}

void GdiCanvas::SetViewportExt(QPointF e) {
    if (e.x() == 0 || e.y() == 0 || std::abs(e.x()) > kMaxExtent || std::abs(e.y()) > kMaxExtent) {
        return;
    }
    state_.viewportExt = e;
}

void GdiCanvas::SetWorldTransform(const QTransform& t) {
    if (Finite(t)) {
        state_.world = t;
    }
}

void GdiCanvas::ModifyWorldTransform(const QTransform& t, int mode) {
    QTransform result;
    switch (mode) {
        case 1:
            break;
        case 2:
            result = t * state_.world;
            break;
        case 3:
            result = state_.world * t;
            break;
        case 4:
            result = t;
            break;
        default:
            return;
    }
    SetWorldTransform(result);
}

QTransform GdiCanvas::LogicalToPicture() const {
    const DcState& s = state_;
    double sx = 1;
    double sy = 1;
    const double mmPerUnit[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440.0};
    if (s.mapMode >= kMmLoMetric && s.mapMode <= kMmTwips) {
        sx = mmPerUnit[s.mapMode] * pixelsPerMm_.width();
        sy = -mmPerUnit[s.mapMode] * pixelsPerMm_.height();
    } else if (s.mapMode == kMmIsotropic || s.mapMode == kMmAnisotropic) {
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        if (s.mapMode == kMmIsotropic) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
    }
    QTransform page;
    page.translate(s.viewportOrg.x(), s.viewportOrg.y());
    page.scale(sx, sy);
    page.translate(-s.windowOrg.x(), -s.windowOrg.y());
    return s.world * page * deviceToPicture_;
}

void GdiCanvas::SelectObject(const GdiObject& object) {
    if (const auto* pen = std::get_if<GdiPen>(&object)) {
        state_.pen = *pen;
    } else if (const auto* brush = std::get_if<GdiBrush>(&object)) {
        state_.brush = *brush;
    } else if (const auto* font = std::get_if<GdiFont>(&object)) {
        state_.font = *font;
    } else if (const auto* palette = std::get_if<GdiPalette>(&object)) {
        state_.palette = *palette;
    } else if (const auto* region = std::get_if<GdiRegion>(&object)) {
        SelectClipRegion(LogicalToPicture().map(region->path), kRgnCopy);
    }
}

QColor GdiCanvas::ResolveColor(std::uint32_t colorRef) const {
    if ((colorRef >> 24) == 1) {
        const std::size_t index = colorRef & 0xFFFF;
        if (index < state_.palette.entries.size()) {
            return state_.palette.entries[index];
        }
        return Qt::black;
    }
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

QRectF GdiCanvas::Outside() const {
    const double w = pictureSize_.width();
    const double h = pictureSize_.height();
    return QRectF(-w - 1e4, -h - 1e4, 3 * w + 2e4, 3 * h + 2e4);
}

bool GdiCanvas::Charge(const QRectF& pictureBounds, std::int64_t points) {
    budget_.points -= points;
    const QRectF visible = toDevice_.mapRect(pictureBounds).intersected(reachable_);
    budget_.paintedPixels -=
        std::max(visible.width() + 2, 1.0) * std::max(visible.height() + 2, 1.0);
    return !budget_.Exhausted();
}

void GdiCanvas::ApplyClip() {
    if (!clipDirty_) {
        return;
    }
    clipDirty_ = false;
    painter_.setTransform(base_);
    if (hadClip_) {
        painter_.setClipPath(outerClip_, Qt::ReplaceClip);
    } else {
        painter_.setClipping(false);
    }
    if (state_.clip) {
        painter_.setClipPath(*state_.clip, hadClip_ ? Qt::IntersectClip : Qt::ReplaceClip);
    }
}

void GdiCanvas::SetClip(std::optional<QPainterPath> clip) {
    state_.clip = std::move(clip);
    clipDirty_ = true;
}

QPen GdiCanvas::PenFor(const QTransform& t) const {
    const GdiPen& pen = state_.pen;
    const std::uint32_t style = pen.style & kPsStyleMask;
    if (style == kPsNull) {
        return Qt::NoPen;
    }
    QColor color = pen.color;
    if (state_.rop2 == kR2Black) {
        color = Qt::black;
    } else if (state_.rop2 == kR2White) {
        color = Qt::white;
    }
    const QPointF scale = UnitScale(t);
    const double unit = std::sqrt(std::max(scale.x() * scale.y(), 0.0));
    const double width = pen.width * unit;
    QPen qpen(color);
    if (width < 1.0) {
        qpen.setCosmetic(true);
        qpen.setWidthF(1.0);
    } else {
        qpen.setWidthF(pen.width);
    }
    switch (pen.style & kPsEndCapMask) {
        case kPsEndCapSquare:
            qpen.setCapStyle(Qt::SquareCap);
            break;
        case kPsEndCapFlat:
            qpen.setCapStyle(Qt::FlatCap);
            break;
        default:
            qpen.setCapStyle(Qt::RoundCap);
    }
    switch (pen.style & kPsJoinMask) {
        case kPsJoinBevel:
            qpen.setJoinStyle(Qt::BevelJoin);
            break;
        case kPsJoinMiter:
            qpen.setJoinStyle(Qt::MiterJoin);
            break;
        default:
            qpen.setJoinStyle(Qt::RoundJoin);
    }
    switch (style) {
        case kPsDash:
            qpen.setStyle(Qt::DashLine);
            break;
        case kPsDot:
        case kPsAlternate:
            qpen.setStyle(Qt::DotLine);
            break;
        case kPsDashDot:
            qpen.setStyle(Qt::DashDotLine);
            break;
        case kPsDashDotDot:
            qpen.setStyle(Qt::DashDotDotLine);
            break;
        case kPsUserStyle: {
            // Dash entries are in logical units; Qt counts them in pen widths.
            const double w = std::max(qpen.widthF(), 1e-6);
            QList<qreal> dashes;
            for (double d : pen.dashes) {
                dashes.append(std::clamp(d * (qpen.isCosmetic() ? unit : 1.0) / w, 0.1, 1e4));
            }
            if (dashes.size() % 2 == 1) {
                dashes.append(dashes.back());
            }
            if (!dashes.isEmpty()) {
                qpen.setDashPattern(dashes);
            }
            break;
        }
        default:
            break;
    }
    return qpen;
}

QBrush GdiCanvas::BrushFor(const GdiBrush& brush) const {
    switch (brush.kind) {
        case GdiBrush::Kind::kNull:
            return Qt::NoBrush;
        case GdiBrush::Kind::kHatch: {
            static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                          Qt::FDiagPattern, Qt::BDiagPattern,
                                                          Qt::CrossPattern, Qt::DiagCrossPattern};
            const int index = brush.hatch >= 0 && brush.hatch < 6 ? brush.hatch : 0;
            return QBrush(brush.color, kHatches[index]);
        }
        case GdiBrush::Kind::kPattern: {
            if (brush.pattern.isNull()) {
                return QBrush(Qt::black);
            }
            if (brush.monochromePattern) {
                // A monochrome pattern takes the text colour for 0 bits and the background for 1.
                QImage tinted = brush.pattern.convertToFormat(QImage::Format_RGB32);
                const QRgb fg = state_.textColor.rgb();
                const QRgb bg = state_.bkColor.rgb();
                for (int y = 0; y < tinted.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
                    for (int x = 0; x < tinted.width(); ++x) {
                        line[x] = qGray(line[x]) < 128 ? fg : bg;
                    }
                }
                return QBrush(tinted);
            }
            return QBrush(brush.pattern);
        }
        case GdiBrush::Kind::kSolid:
            break;
    }
    QColor color = brush.color;
    if (state_.rop2 == kR2Black) {
        color = Qt::black;
    } else if (state_.rop2 == kR2White) {
        color = Qt::white;
    }
    return QBrush(color);
}

void GdiCanvas::Draw(const QPainterPath& logicalPath, Paint paint) {
    const QTransform t = LogicalToPicture();
    if (pathOpen_) {
        path_.addPath(t.map(logicalPath));
        return;
    }
    if (state_.rop2 == kR2Nop) {
        return;
    }
    const QRectF bounds = t.mapRect(logicalPath.controlPointRect());
    if (!Charge(bounds, logicalPath.elementCount())) {
        return;
    }
    ApplyClip();
    painter_.setTransform(t * base_);
    painter_.setBackground(state_.bkColor);
    painter_.setBackgroundMode(state_.opaqueBackground ? Qt::OpaqueMode : Qt::TransparentMode);
    if (state_.rop2 == kR2Xor || state_.rop2 == kR2Not) {
        painter_.setCompositionMode(state_.rop2 == kR2Xor ? QPainter::RasterOp_SourceXorDestination
                                                          : QPainter::RasterOp_NotDestination);
    }
    const QPen pen = paint != Paint::kFill ? PenFor(t) : QPen(Qt::NoPen);
    const double penPixels = pen.isCosmetic() ? 1.0 : pen.widthF() * std::sqrt(std::abs(t.determinant()));
    const std::optional<QRectF> keep = CutRect(bounds, penPixels);
    bool invertible = false;
    const QTransform toLogical = t.inverted(&invertible);
    const bool cut = keep && invertible;
    if (paint != Paint::kStroke) {
        QPainterPath filled = logicalPath;
        filled.setFillRule(state_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
        if (cut) {
            filled = toLogical.map(CutArea(t.map(filled), *keep));
        }
        painter_.fillPath(filled, BrushFor(state_.brush));
    }
    if (paint != Paint::kFill) {
        if (pen.isCosmetic()) {
            // A one-pixel line covers the pixels right and below its coordinates, as in GDI.
            painter_.setTransform(t * QTransform::fromTranslate(0.5, 0.5) * base_);
        }
        painter_.strokePath(cut ? toLogical.map(CutOutline(t.map(logicalPath), *keep)) : logicalPath,
                            pen);
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::optional<QRectF> GdiCanvas::CutRect(const QRectF& pictureBounds, double penPicturePixels) const {
    // Far enough out that neither a cut edge nor a pen's join or cap at one ever shows.
    constexpr double kCutMargin = 4096;
    const double deviceScale = std::sqrt(std::abs(toDevice_.determinant()));
    const double margin = kCutMargin + 2 * penPicturePixels * deviceScale;
    const QRectF keep = reachable_.adjusted(-margin, -margin, margin, margin);
    if (keep.contains(toDevice_.mapRect(pictureBounds))) {
        return std::nullopt;
    }
    bool invertible = false;
    const QTransform toPicture = toDevice_.inverted(&invertible);
    if (!invertible) {
        return std::nullopt;
    }
    return toPicture.mapRect(keep);
}

void GdiCanvas::FillArea(const QTransform& t, const QRectF& logicalRect, const QBrush& brush) {
    bool invertible = false;
    const QTransform toLogical = t.inverted(&invertible);
    const std::optional<QRectF> keep = CutRect(t.mapRect(logicalRect), 0);
    if (!keep || !invertible) {
        painter_.fillRect(logicalRect, brush);
        return;
    }
    QPainterPath area;
    area.addRect(logicalRect);
    painter_.fillPath(toLogical.map(CutArea(t.map(area), *keep)), brush);
}

void GdiCanvas::DrawPicturePath(const QPainterPath& picturePath, Paint paint) {
    if (!Charge(picturePath.controlPointRect(), picturePath.elementCount())) {
        return;
    }
    ApplyClip();
    painter_.setTransform(base_);
    // The path is in picture pixels already: widen the pen as the logical units would.
    const QTransform t = LogicalToPicture();
    QPen pen = paint != Paint::kFill ? PenFor(t) : QPen(Qt::NoPen);
    if (!pen.isCosmetic() && pen.style() != Qt::NoPen) {
        const QPointF scale = UnitScale(t);
        pen.setWidthF(pen.widthF() * std::sqrt(scale.x() * scale.y()));
    }
    const std::optional<QRectF> keep =
        CutRect(picturePath.controlPointRect(), pen.isCosmetic() ? 1.0 : pen.widthF());
    if (paint != Paint::kStroke) {
        QPainterPath filled = picturePath;
        filled.setFillRule(state_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
        painter_.fillPath(keep ? CutArea(filled, *keep) : filled, BrushFor(state_.brush));
    }
    if (paint != Paint::kFill) {
        painter_.strokePath(keep ? CutOutline(picturePath, *keep) : picturePath, pen);
    }
}

void GdiCanvas::MoveTo(QPointF p) {
    state_.current = p;
    if (pathOpen_) {
        path_.moveTo(LogicalToPicture().map(p));
    }
}

void GdiCanvas::LineTo(QPointF p) {
    if (pathOpen_) {
        const QTransform t = LogicalToPicture();
        if (path_.elementCount() == 0) {
            path_.moveTo(t.map(state_.current));
        }
        path_.lineTo(t.map(p));
    } else {
        QPainterPath line(state_.current);
        line.lineTo(p);
        Draw(line, Paint::kStroke);
    }
    state_.current = p;
}

void GdiCanvas::Polyline(const QPolygonF& points) {
    if (points.size() < 2) {
        return;
    }
    QPainterPath line;
    line.addPolygon(points);
    Draw(line, Paint::kStroke);
}

void GdiCanvas::PolylineTo(const QPolygonF& points) {
    if (points.isEmpty()) {
        return;
    }
    if (pathOpen_) {
        const QTransform t = LogicalToPicture();
        if (path_.elementCount() == 0) {
            path_.moveTo(t.map(state_.current));
        }
        for (const QPointF& p : points) {
            path_.lineTo(t.map(p));
        }
    } else {
        QPolygonF all;
        all.reserve(points.size() + 1);
        all.append(state_.current);
        all.append(points);
        Polyline(all);
    }
    state_.current = points.back();
}

void GdiCanvas::PolyBezier(const QPolygonF& points, bool fromCurrent) {
    QPainterPath curve;
    qsizetype i = 0;
    if (fromCurrent) {
        curve.moveTo(state_.current);
    } else {
        if (points.isEmpty()) {
            return;
        }
        curve.moveTo(points[0]);
        i = 1;
    }
    for (; i + 2 < points.size(); i += 3) {
        curve.cubicTo(points[i], points[i + 1], points[i + 2]);
    }
    if (fromCurrent && pathOpen_) {
        // Continue the open figure rather than starting a new one.
        const QTransform t = LogicalToPicture();
        if (path_.elementCount() == 0) {
            path_.moveTo(t.map(state_.current));
        }
        const QPainterPath mapped = t.map(curve);
        path_.connectPath(mapped);
    } else {
        Draw(curve, Paint::kStroke);
    }
    if (fromCurrent && !points.isEmpty()) {
        state_.current = curve.currentPosition();
    }
}

void GdiCanvas::PolyPolygon(const std::vector<QPolygonF>& polygons) {
    QPainterPath area;
    for (const QPolygonF& polygon : polygons) {
        if (polygon.size() >= 2) {
            area.addPolygon(polygon);
            area.closeSubpath();
        }
    }
    Draw(area, Paint::kStrokeAndFill);
}

void GdiCanvas::PolyPolyline(const std::vector<QPolygonF>& polylines) {
    QPainterPath lines;
    for (const QPolygonF& line : polylines) {
        if (line.size() >= 2) {
            lines.addPolygon(line);
        }
    }
    Draw(lines, Paint::kStroke);
}

void GdiCanvas::Rectangle(const QRectF& box) {
    QPainterPath area;
    area.addRect(box.normalized());
    Draw(area, Paint::kStrokeAndFill);
}

void GdiCanvas::RoundRect(const QRectF& box, QSizeF corner) {
    QPainterPath area;
    area.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2,
                        std::abs(corner.height()) / 2);
    Draw(area, Paint::kStrokeAndFill);
}

void GdiCanvas::Ellipse(const QRectF& box) {
    QPainterPath area;
    area.addEllipse(box.normalized());
    Draw(area, Paint::kStrokeAndFill);
}

QPainterPath GdiCanvas::ArcPath(ArcKind kind, const QRectF& box, QPointF start, QPointF end) const {
    const QRectF r = box.normalized();
    const QPointF center = r.center();
    const QSizeF radii(r.width() / 2, r.height() / 2);
    const double a0 = AngleOf(center, radii, start);
    const double a1 = AngleOf(center, radii, end);
    double sweep = a1 - a0;
    if (state_.clockwiseArcs) {
        while (sweep >= 0) {
            sweep -= 360;
        }
    } else {
        while (sweep <= 0) {
            sweep += 360;
        }
    }
    QPainterPath path;
    if (kind == ArcKind::kPie) {
        path.moveTo(center);
        path.arcTo(r, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(r, a0);
        if (kind == ArcKind::kArcTo) {
            QPainterPath withLine(state_.current);
            withLine.lineTo(path.currentPosition());
            withLine.arcTo(r, a0, sweep);
            return withLine;
        }
        path.arcTo(r, a0, sweep);
        if (kind == ArcKind::kChord) {
            path.closeSubpath();
        }
    }
    return path;
}

void GdiCanvas::Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end) {
    const QPainterPath path = ArcPath(kind, box, start, end);
    const bool closed = kind == ArcKind::kChord || kind == ArcKind::kPie;
    Draw(path, closed ? Paint::kStrokeAndFill : Paint::kStroke);
    if (kind == ArcKind::kArcTo) {
        state_.current = path.currentPosition();
    }
}

void GdiCanvas::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg) {
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(state_.current);
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, startDeg, std::clamp(sweepDeg, -3600.0, 3600.0));
    Draw(path, Paint::kStroke);
    state_.current = path.currentPosition();
}

void GdiCanvas::SetPixel(QPointF p, const QColor& color) {
    const QTransform t = LogicalToPicture();
    const QPointF at = t.map(p);
    if (!Charge(QRectF(at, QSizeF(1, 1)), 1)) {
        return;
    }
    ApplyClip();
    painter_.setTransform(base_);
    painter_.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), color);
}

void GdiCanvas::FillRegion(const QPainterPath& logicalRegion, const GdiBrush& brush) {
    const GdiBrush saved = state_.brush;
    state_.brush = brush;
    Draw(logicalRegion, Paint::kFill);
    state_.brush = saved;
}

void GdiCanvas::FrameRegion(const QPainterPath& logicalRegion, const GdiBrush& brush, QSizeF size) {
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(std::abs(size.width()), std::abs(size.height())) * 2);
    const QPainterPath frame = stroker.createStroke(logicalRegion).intersected(logicalRegion);
    FillRegion(frame, brush);
}

void GdiCanvas::FillDeviceRect(const QRectF& logicalRect, std::uint32_t rop) {
    const QTransform t = LogicalToPicture();
    if (!Charge(t.mapRect(logicalRect), 4)) {
        return;
    }
    ApplyClip();
    painter_.setTransform(t * base_);
    QBrush brush;
    switch (rop) {
        case kBlackness:
            brush = QBrush(Qt::black);
            break;
        case kWhiteness:
            brush = QBrush(Qt::white);
            break;
        case kDstCopy:
            return;
        case kDstInvert:
        case kPatInvert:
            painter_.setCompositionMode(rop == kDstInvert
                                            ? QPainter::RasterOp_NotDestination
                                            : QPainter::RasterOp_SourceXorDestination);
            brush = rop == kDstInvert ? QBrush(Qt::white) : BrushFor(state_.brush);
            break;
        default:
            brush = BrushFor(state_.brush);
    }
    FillArea(t, logicalRect.normalized(), brush);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GdiCanvas::GradientRect(const QRectF& logicalRect, const QColor& from, const QColor& to,
                             bool vertical) {
    const QTransform t = LogicalToPicture();
    if (!Charge(t.mapRect(logicalRect), 4)) {
        return;
    }
    ApplyClip();
    painter_.setTransform(t * base_);
    const QRectF r = logicalRect;
    QLinearGradient gradient(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    FillArea(t, r.normalized(), gradient);
}

void GdiCanvas::GradientTriangle(const QPolygonF& logicalTriangle, const QColor& average) {
    const GdiBrush saved = state_.brush;
    const GdiPen savedPen = state_.pen;
    state_.brush = GdiBrush{GdiBrush::Kind::kSolid, average, 0, {}, false};
    state_.pen.style = kPsNull;
    QPainterPath area;
    area.addPolygon(logicalTriangle);
    area.closeSubpath();
    Draw(area, Paint::kFill);
    state_.brush = saved;
    state_.pen = savedPen;
}

void GdiCanvas::BeginPath() {
    path_ = QPainterPath();
    pathOpen_ = true;
}

void GdiCanvas::AbortPath() {
    path_ = QPainterPath();
    pathOpen_ = false;
}

void GdiCanvas::CloseFigure() {
    if (pathOpen_) {
        path_.closeSubpath();
    }
}

void GdiCanvas::DrawPath(Paint paint) {
    if (pathOpen_) {
        return;
    }
    QPainterPath path = std::move(path_);
    path_ = QPainterPath();
    if (paint != Paint::kStroke) {
        path.closeSubpath();
    }
    DrawPicturePath(path, paint);
}

void GdiCanvas::WidenPath() {
    if (pathOpen_) {
        return;
    }
    QPainterPathStroker stroker;
    const QPointF scale = UnitScale(LogicalToPicture());
    stroker.setWidth(std::max(state_.pen.width * std::sqrt(scale.x() * scale.y()), 1.0));
    path_ = stroker.createStroke(path_);
}

void GdiCanvas::SelectClipPath(int mode) {
    if (pathOpen_) {
        return;
    }
    QPainterPath path = std::move(path_);
    path_ = QPainterPath();
    path.closeSubpath();
    path.setFillRule(state_.windingFill ? Qt::WindingFill : Qt::OddEvenFill);
    SelectClipRegion(path, mode);
}

void GdiCanvas::SelectClipRegion(const std::optional<QPainterPath>& pictureRegion, int mode) {
    if (!pictureRegion) {
        if (mode == kRgnCopy) {
            SetClip(std::nullopt);
        }
        return;
    }
    QPainterPath current;
    if (state_.clip) {
        current = *state_.clip;
    } else {
        current.addRect(Outside());
    }
    switch (mode) {
        case kRgnAnd:
            SetClip(current.intersected(*pictureRegion));
            break;
        case kRgnOr:
            SetClip(current.united(*pictureRegion));
            break;
        case kRgnXor:
            SetClip(current.united(*pictureRegion).subtracted(current.intersected(*pictureRegion)));
            break;
        case kRgnDiff:
            SetClip(current.subtracted(*pictureRegion));
            break;
        case kRgnCopy:
            SetClip(*pictureRegion);
            break;
        default:
            break;
    }
}

void GdiCanvas::IntersectClipRect(const QRectF& logicalRect) {
    QPainterPath rect;
    rect.addRect(logicalRect.normalized());
    SelectClipRegion(LogicalToPicture().map(rect), kRgnAnd);
}

void GdiCanvas::ExcludeClipRect(const QRectF& logicalRect) {
    QPainterPath rect;
    rect.addRect(logicalRect.normalized());
    SelectClipRegion(LogicalToPicture().map(rect), kRgnDiff);
}

void GdiCanvas::OffsetClip(QPointF logicalOffset) {
    if (!state_.clip) {
        return;
    }
    const QTransform t = LogicalToPicture();
    const QPointF d = t.map(logicalOffset) - t.map(QPointF(0, 0));
    SetClip(state_.clip->translated(d));
}

QFont GdiCanvas::BaseFont(double pixelSize) const {
    const GdiFont& f = state_.font;
    QFont font(MapFontFamily(f.face, f.pitchAndFamily));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setKerning(false);
    return font;
}

const GdiCanvas::ResolvedFont& GdiCanvas::ResolveFont(double pixelHeight, double pixelWidth) {
    constexpr qsizetype kMaxCachedFonts = 256;
    const GdiFont& f = state_.font;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(f.face)
                            .arg(f.pitchAndFamily)
                            .arg(f.weight)
                            .arg(int(f.italic) | int(f.underline) << 1 | int(f.strikeOut) << 2)
                            .arg(f.height > 0 ? 1 : 0)
                            .arg(std::lround(pixelHeight * 16))
                            .arg(std::lround(pixelWidth * 16));
    if (const auto it = fonts_.constFind(key); it != fonts_.constEnd()) {
        return it.value();
    }
    if (fonts_.size() >= kMaxCachedFonts) {
        fonts_.clear();
    }
    QFont font = BaseFont(pixelHeight);
    if (f.height > 0) {
        // A positive height is the cell height: ascent plus descent, not the em.
        const QFontMetricsF cell(font);
        const double ratio = pixelHeight / std::max(cell.ascent() + cell.descent(), 1e-6);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelHeight * ratio))));
    }
    if (pixelWidth > 0) {
        const QFontMetricsF natural(font);
        const double stretch = 100.0 * pixelWidth / std::max(natural.averageCharWidth(), 1e-6);
        font.setStretch(std::clamp(static_cast<int>(std::lround(stretch)), 1, 4000));
    }
    return fonts_.insert(key, ResolvedFont{font, QFontMetricsF(font)}).value();
}

void GdiCanvas::TextOut(const TextRun& run) {
    if (pathOpen_ || run.text.isEmpty() || run.text.size() > kMaxTextChars) {
        return;
    }
    const QTransform t = LogicalToPicture();
    const QPointF scale = UnitScale(t);
    const bool updateCp = (state_.textAlign & kTaUpdateCp) != 0;
    const QPointF reference = updateCp ? state_.current : run.reference;

    double height = std::abs(state_.font.height) * scale.y();
    if (state_.font.height == 0) {
        height = kDefaultFontPixels;
    }
    height = std::min(height, kMaxFontPixels);
    const double width = state_.font.width > 0 ? state_.font.width * scale.x() : 0.0;
    const ResolvedFont& resolved = ResolveFont(height, std::min(width, kMaxFontPixels));
    const QFont& font = resolved.font;
    const QFontMetricsF& metrics = resolved.metrics;
    // Only the Symbol font has a known code page; other symbol fonts (Wingdings and the like)
    // have their own glyph sets, which the Symbol table would turn into wrong letters.
    const QString shown =
        state_.font.face.trimmed().compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0
            ? SymbolToUnicode(run.text)
            : run.text;

    const bool hasDx = !run.dx.empty();
    double advance = 0;
    if (hasDx) {
        for (double d : run.dx) {
            advance += d * scale.x();
        }
    } else {
        advance = metrics.horizontalAdvance(shown);
    }

    double x = 0;
    switch (state_.textAlign & kTaHorizontalMask) {
        case kTaRight:
            x = -advance;
            break;
        case kTaCenter:
            x = -advance / 2;
            break;
        default:
            break;
    }
    double baseline = metrics.ascent();
    switch (state_.textAlign & kTaVerticalMask) {
        case kTaBaseline:
            baseline = 0;
            break;
        case kTaBottom:
            baseline = -metrics.descent();
            break;
        default:
            break;
    }

    const QPointF origin = t.map(reference);
    if (!Charge(QRectF(origin.x() - std::abs(advance), origin.y() - 2 * height,
                       2 * std::abs(advance) + 1, 4 * height + 1),
                shown.size())) {
        return;
    }
    ApplyClip();
    if (run.rect && (run.options & kEtoOpaque) != 0) {
        painter_.setTransform(t * base_);
        painter_.fillRect(run.rect->normalized(), state_.bkColor);
    }
    painter_.save();
    if (run.rect && (run.options & kEtoClipped) != 0) {
        painter_.setTransform(t * base_);
        painter_.setClipRect(run.rect->normalized(), Qt::IntersectClip);
    }
    QTransform textTransform;
    textTransform.translate(origin.x(), origin.y());
    const int angle = state_.font.escapement;
    if (angle != 0) {
        textTransform.rotate(-angle / 10.0);
    }
    painter_.setTransform(textTransform * base_);
    if (state_.opaqueBackground) {
        painter_.fillRect(QRectF(std::min(x, x + advance), baseline - metrics.ascent(),
                                 std::abs(advance), metrics.ascent() + metrics.descent()),
                          state_.bkColor);
    }
    painter_.setFont(font);
    painter_.setPen(state_.textColor);
    // The background box, when there is one, is filled above for the whole run; the painter's
    // own opaque mode (left by a dashed line or a hatch) would box every glyph again.
    painter_.setBackgroundMode(Qt::TransparentMode);
    if (hasDx) {
        double at = x;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const qsizetype dxIndex =
                std::min<qsizetype>(i, static_cast<qsizetype>(run.dx.size()) - 1);
            if (shown[i].isHighSurrogate() && i + 1 < shown.size()) {
                painter_.drawText(QPointF(at, baseline), shown.mid(i, 2));
                at += run.dx[static_cast<std::size_t>(dxIndex)] * scale.x();
                ++i;
                continue;
            }
            painter_.drawText(QPointF(at, baseline), QString(shown[i]));
            at += run.dx[static_cast<std::size_t>(dxIndex)] * scale.x();
        }
    } else {
        painter_.drawText(QPointF(x, baseline), shown);
    }
    painter_.restore();
    clipDirty_ = true;
    if (updateCp) {
        const double logicalAdvance = scale.x() > 0 ? advance / scale.x() : 0;
        state_.current = reference + QPointF(logicalAdvance, 0);
    }
}

void GdiCanvas::DrawBitmap(const QRectF& logicalDest, const QImage& image, const QRectF& source,
                           std::uint32_t rop) {
    if (image.isNull() || pathOpen_) {
        return;
    }
    const QTransform t = LogicalToPicture();
    if (!Charge(t.mapRect(logicalDest), 4)) {
        return;
    }
    ApplyClip();
    const bool mirrorX = logicalDest.width() < 0;
    const bool mirrorY = logicalDest.height() < 0;
    QImage shown = image;
    QRectF src = source;
    if (mirrorX || mirrorY) {
        shown = image.mirrored(mirrorX, mirrorY);
        if (mirrorX) {
            src.moveLeft(image.width() - source.right());
        }
        if (mirrorY) {
            src.moveTop(image.height() - source.bottom());
        }
    }
    switch (rop) {
        case kSrcAnd:
            painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            break;
        case kSrcPaint:
            painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            break;
        case kSrcInvert:
            painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
        case kNotSrcCopy:
            shown.invertPixels();
            break;
        default:
            break;
    }
    painter_.setTransform(t * base_);
    painter_.drawImage(logicalDest.normalized(), shown, src);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QString MapFontFamily(const QString& face, int pitchAndFamily) {
    static const QHash<QString, QString> kKnown = {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("verdana"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("calibri"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("segoe ui"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("times"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("ms serif"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("cambria"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("georgia"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("symbol"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("consolas"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("lucida console"), QStringLiteral("Liberation Mono")},
    };
    const QString key = face.trimmed().toLower();
    if (const auto it = kKnown.find(key); it != kKnown.end()) {
        return it.value();
    }
    if (!key.isEmpty() && FamilyInstalled(face.trimmed())) {
        return face.trimmed();
    }
    constexpr int kFixedPitch = 1;
    constexpr int kFamilyMask = 0xF0;
    constexpr int kFamilyRoman = 0x10;
    constexpr int kFamilyModern = 0x30;
    if ((pitchAndFamily & 3) == kFixedPitch || (pitchAndFamily & kFamilyMask) == kFamilyModern) {
        return QStringLiteral("Liberation Mono");
    }
    if ((pitchAndFamily & kFamilyMask) == kFamilyRoman) {
        return QStringLiteral("Liberation Serif");
    }
    return QStringLiteral("Liberation Sans");
}

QString SymbolToUnicode(const QString& text) {
    // The Symbol font's code page from 0x20 to 0xFF: Greek letters, mathematical signs, arrows
    // and the pieces of tall brackets. Codes it leaves empty stay as they are.
    static constexpr char16_t kSymbolPage[] =
        u" !∀#∃%&∋()∗+,−./0123456789:;<=>?"
        u"≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_"
        u"‾αβχδεφγηιϕκλμνοπθρστυϖωξψζ{|}∼\u007F"
        u"\u0080\u0081\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008A\u008B\u008C\u008D"
        u"\u008E\u008F"
        u"\u0090\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099\u009A\u009B\u009C\u009D"
        u"\u009E\u009F"
        u"€ϒ′≤⁄∞ƒ♣♦♥♠↔←↑→↓°±″≥×∝∂•÷≠≡≈…⏐⎯↵"
        u"ℵℑℜ℘⊗⊕∅∩∪⊃⊇⊄⊂⊆∈∉∠∇®©™∏√⋅¬∧∨⇔⇐⇑⇒⇓"
        u"◊〈®©™∑⎛⎜⎝⎡⎢⎣⎧⎨⎩⎪\u00F0〉∫⌠⎮⌡⎞⎟⎠⎤⎥⎦⎫⎬⎭\u00FF";
    static_assert(std::size(kSymbolPage) == 0x100 - 0x20 + 1);
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        int code = c.unicode();
        if (code >= 0xF000 && code <= 0xF0FF) {
            code -= 0xF000;  // the private-use range symbol fonts are reached through
        }
        if (code >= 0x20 && code <= 0xFF) {
            out.append(QChar(kSymbolPage[code - 0x20]));
        } else {
            out.append(QChar(static_cast<char16_t>(code)));
        }
    }
    return out;
}

QString DecodeAnsiText(std::span<const std::uint8_t> bytes, int charset) {
    const char* codec = "windows-1252";
    switch (charset) {
        case 128:
            codec = "Shift_JIS";
            break;
        case 129:
            codec = "EUC-KR";
            break;
        case 134:
            codec = "GBK";
            break;
        case 136:
            codec = "Big5";
            break;
        case 161:
            codec = "windows-1253";
            break;
        case 162:
            codec = "windows-1254";
            break;
        case 177:
            codec = "windows-1255";
            break;
        case 178:
            codec = "windows-1256";
            break;
        case 186:
            codec = "windows-1257";
            break;
        case 204:
            codec = "windows-1251";
            break;
        case 238:
            codec = "windows-1250";
            break;
        default:
            break;
    }
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
    if (charset == 2) {
        return QString::fromLatin1(raw);
    }
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) {
        return QString::fromLatin1(raw);
    }
    QString text = decoder.decode(raw);
    if (decoder.hasError()) {
        return QString::fromLatin1(raw);
    }
    return text;
}

}  // namespace kestrovan::metafile
