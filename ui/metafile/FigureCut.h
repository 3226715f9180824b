#pragma once

#include <QPainterPath>
#include <QRectF>

namespace kestrovan::metafile {

// Qt's rasterizer works along a figure's whole outline, also where it lies far outside the
// device: a thin strip millions of pixels long takes seconds to fill or stroke though only a few
// of its pixels show. A figure reaching that far is cut to a rectangle around what the paint can
// reach, with a margin that keeps the cut edges out of sight.

// The part of `area` inside `keep`; the area's fill rule decides what is inside it.
QPainterPath CutArea(const QPainterPath& area, const QRectF& keep);

// The parts of `outline` inside `keep`, for stroking: figures wholly inside stay as they are
// (closed ones closed), the others become the open runs of their lines that lie inside.
QPainterPath CutOutline(const QPainterPath& outline, const QRectF& keep);

}  // namespace kestrovan::metafile
