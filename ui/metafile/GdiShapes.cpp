// Figures and the path bracket: lines, curves, polygons, boxes, arcs, regions and gradients.
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/metafile/FigureCut.h"
#include "ui/metafile/GdiCanvas.h"
#include "ui/metafile/GdiCanvasParts.h"

namespace kestrovan::metafile {
namespace {

double AngleOf(QPointF center, QSizeF radii, QPointF p) {
    const double dx = (p.x() - center.x()) / std::max(radii.width(), 1e-9);
    const double dy = (p.y() - center.y()) / std::max(radii.height(), 1e-9);
    return std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
}

}  // namespace

void GdiCanvas::Draw(const QPainterPath& logicalPath, Paint paint) {
    const QTransform t = LogicalToPicture();
    if (pathOpen_) {
        // A figure record (polyline, polygon, box...) brings figures of its own.
        path_.addPath(t.map(logicalPath));
        newFigure_ = true;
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
    const double penPixels =
        pen.isCosmetic() ? 1.0 : pen.widthF() * std::sqrt(std::abs(t.determinant()));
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
        // Without antialiasing a one-pixel line already covers the pixels right of and below
        // its coordinates, as in GDI.
        painter_.strokePath(
            cut ? toLogical.map(CutOutline(t.map(logicalPath), *keep)) : logicalPath, pen);
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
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

void GdiCanvas::ContinueFigure(const QTransform& t) {
    const QPointF at = t.map(state_.current);
    const QPointF end = path_.currentPosition();
    if (newFigure_ || path_.elementCount() == 0 ||
        std::abs(end.x() - at.x()) + std::abs(end.y() - at.y()) > 1e-9) {
        path_.moveTo(at);
    }
    newFigure_ = false;
}

void GdiCanvas::MoveTo(QPointF p) {
    state_.current = p;
    if (pathOpen_) {
        newFigure_ = true;
    }
}

void GdiCanvas::LineTo(QPointF p) {
    if (pathOpen_) {
        const QTransform t = LogicalToPicture();
        ContinueFigure(t);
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
        ContinueFigure(t);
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
        ContinueFigure(t);
        for (qsizetype j = 0; j + 2 < points.size(); j += 3) {
            path_.cubicTo(t.map(points[j]), t.map(points[j + 1]), t.map(points[j + 2]));
        }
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

void GdiCanvas::ContinueFigureWith(const QPainterPath& logicalFromCurrent) {
    // The piece starts at the current position, where the open figure now ends: joining them
    // adds no line.
    const QTransform t = LogicalToPicture();
    ContinueFigure(t);
    path_.connectPath(t.map(logicalFromCurrent));
}

void GdiCanvas::Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end) {
    const QPainterPath path = ArcPath(kind, box, start, end);
    const bool closed = kind == ArcKind::kChord || kind == ArcKind::kPie;
    if (kind == ArcKind::kArcTo && pathOpen_) {
        ContinueFigureWith(path);
    } else {
        Draw(path, closed ? Paint::kStrokeAndFill : Paint::kStroke);
    }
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
    if (pathOpen_) {
        ContinueFigureWith(path);
    } else {
        Draw(path, Paint::kStroke);
    }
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
    painter_.fillRect(r.normalized(), gradient);
}

void GdiCanvas::GradientTriangle(const QPolygonF& logicalTriangle,
                                 const std::array<QColor, 3>& colours) {
    // No triangle is shaded over more device pixels than this; a larger one takes its colours'
    // mean, as a flat fill.
    constexpr std::int64_t kMaxShadedPixels = 16'000'000;
    if (logicalTriangle.size() != 3 || pathOpen_) {
        return;
    }
    const QTransform t = LogicalToPicture();
    const QPolygonF picture = t.map(logicalTriangle);
    if (!Charge(picture.boundingRect(), 3)) {
        return;
    }
    // Shaded on the device's own pixels: each pixel whose centre lies in the triangle takes the
    // corners' colours weighted by how near it is to each.
    const QPolygonF device = toDevice_.map(picture);
    const QRect area = device.boundingRect().toAlignedRect().intersected(
        reachable_.toAlignedRect().adjusted(-1, -1, 1, 1));
    const QPointF a = device[0];
    const QPointF b = device[1];
    const QPointF c = device[2];
    const double det = (b.y() - c.y()) * (a.x() - c.x()) + (c.x() - b.x()) * (a.y() - c.y());
    const std::int64_t pixels = std::int64_t{area.width()} * area.height();
    if (area.isEmpty() || !(std::abs(det) > 1e-9)) {
        return;
    }
    bool invertible = false;
    const QTransform deviceToPainter = toDevice_.inverted(&invertible) * base_;
    if (pixels > kMaxShadedPixels || pixels > budget_.bitmapPixels || !invertible) {
        const QColor mean((colours[0].red() + colours[1].red() + colours[2].red()) / 3,
                          (colours[0].green() + colours[1].green() + colours[2].green()) / 3,
                          (colours[0].blue() + colours[1].blue() + colours[2].blue()) / 3);
        ApplyClip();
        painter_.setTransform(t * base_);
        QPainterPath flat;
        flat.addPolygon(logicalTriangle);
        flat.closeSubpath();
        painter_.fillPath(flat, mean);
        return;
    }
    budget_.bitmapPixels -= pixels;
    QImage shade(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (shade.isNull()) {
        return;
    }
    shade.fill(Qt::transparent);
    constexpr double kEdge = -1e-9;
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shade.scanLine(y));
        const double py = area.top() + y + 0.5;
        for (int x = 0; x < area.width(); ++x) {
            const double px = area.left() + x + 0.5;
            const double wa =
                ((b.y() - c.y()) * (px - c.x()) + (c.x() - b.x()) * (py - c.y())) / det;
            const double wb =
                ((c.y() - a.y()) * (px - c.x()) + (a.x() - c.x()) * (py - c.y())) / det;
            const double wc = 1.0 - wa - wb;
            if (wa < kEdge || wb < kEdge || wc < kEdge) {
                continue;
            }
            const auto mix = [&](int ca, int cb, int cc) {
                return std::clamp(static_cast<int>(std::lround(wa * ca + wb * cb + wc * cc)), 0,
                                  255);
            };
            line[x] = qRgb(mix(colours[0].red(), colours[1].red(), colours[2].red()),
                           mix(colours[0].green(), colours[1].green(), colours[2].green()),
                           mix(colours[0].blue(), colours[1].blue(), colours[2].blue()));
        }
    }
    ApplyClip();
    painter_.setTransform(deviceToPainter);
    painter_.drawImage(area.topLeft(), shade);
}

void GdiCanvas::BeginPath() {
    path_ = QPainterPath();
    pathOpen_ = true;
    newFigure_ = true;
}

void GdiCanvas::AbortPath() {
    path_ = QPainterPath();
    pathOpen_ = false;
}

void GdiCanvas::CloseFigure() {
    if (pathOpen_) {
        // What follows starts a new figure at the current position, not where this one began.
        path_.closeSubpath();
        newFigure_ = true;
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

}  // namespace kestrovan::metafile
