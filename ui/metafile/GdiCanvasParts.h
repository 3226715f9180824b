#pragma once

#include <QPointF>
#include <QTransform>

#include <cmath>
#include <cstdint>

// What the files of GdiCanvas share: the codes of pens and raster operations several kinds of
// drawing look at, and how long a logical unit is.
namespace kestrovan::metafile {

// The null pen style.
inline constexpr std::uint32_t kPsNull = 5;

// Binary raster operations of pens and brushes.
inline constexpr int kR2Black = 1;
inline constexpr int kR2Not = 6;
inline constexpr int kR2Xor = 7;
inline constexpr int kR2Nop = 11;
inline constexpr int kR2White = 16;

// How long one logical unit is along x and y, in picture pixels.
inline QPointF UnitScale(const QTransform& t) {
    const QPointF origin = t.map(QPointF(0, 0));
    const QPointF x = t.map(QPointF(1, 0)) - origin;
    const QPointF y = t.map(QPointF(0, 1)) - origin;
    return {std::hypot(x.x(), x.y()), std::hypot(y.x(), y.y())};
}

}  // namespace kestrovan::metafile
