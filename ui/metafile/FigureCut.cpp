#include "ui/metafile/FigureCut.h"

#include <QPolygonF>

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrovan::metafile {
namespace {

// The part of the segment from `a` to `b` inside `keep` (Liang-Barsky), if any.
std::optional<std::pair<QPointF, QPointF>> CutSegment(QPointF a, QPointF b, const QRectF& keep) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double enter = 0.0;
    double leave = 1.0;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x() - keep.left(), keep.right() - a.x(), a.y() - keep.top(),
                        keep.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return std::nullopt;  // parallel to this edge and outside it
            }
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            enter = std::max(enter, r);
        } else {
            leave = std::min(leave, r);
        }
        if (enter > leave) {
            return std::nullopt;
        }
    }
    return std::make_pair(QPointF(a.x() + enter * dx, a.y() + enter * dy),
                          QPointF(a.x() + leave * dx, a.y() + leave * dy));
}

void AddCutPolygon(QPainterPath& out, const QPolygonF& polygon, const QRectF& keep) {
    bool open = false;  // whether the last piece ended where the next one may go on
    QPointF last;
    for (qsizetype i = 0; i + 1 < polygon.size(); ++i) {
        const auto piece = CutSegment(polygon[i], polygon[i + 1], keep);
        if (!piece) {
            open = false;
            continue;
        }
        if (!open || piece->first != last) {
            out.moveTo(piece->first);
        }
        out.lineTo(piece->second);
        last = piece->second;
        open = piece->second == polygon[i + 1];
    }
}

}  // namespace

QPainterPath CutArea(const QPainterPath& area, const QRectF& keep) {
    QPainterPath box;
    box.addRect(keep);
    return area.intersected(box);
}

QPainterPath CutOutline(const QPainterPath& outline, const QRectF& keep) {
    QPainterPath out;
    for (const QPolygonF& polygon : outline.toSubpathPolygons()) {
        if (polygon.isEmpty()) {
            continue;
        }
        if (keep.contains(polygon.boundingRect())) {
            out.addPolygon(polygon);
            if (polygon.size() > 2 && polygon.first() == polygon.last()) {
                out.closeSubpath();
            }
            continue;
        }
        AddCutPolygon(out, polygon, keep);
    }
    return out;
}

}  // namespace kestrovan::metafile
