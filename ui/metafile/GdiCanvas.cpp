// The device context's state: the save stack, the coordinate spaces, selected objects, pens and
// brushes, clipping, and what each paint may cost.
#include "ui/metafile/GdiCanvas.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>

#include "ui/metafile/FigureCut.h"
#include "ui/metafile/GdiCanvasParts.h"

namespace kestrovan::metafile {
namespace {

constexpr std::size_t kMaxSavedStates = 1024;
constexpr double kMaxExtent = 1e9;  // window and viewport extents beyond this are ignored

// Pen style bits.
constexpr std::uint32_t kPsStyleMask = 0x0F;
constexpr std::uint32_t kPsDash = 1;
constexpr std::uint32_t kPsDot = 2;
constexpr std::uint32_t kPsDashDot = 3;
constexpr std::uint32_t kPsDashDotDot = 4;
constexpr std::uint32_t kPsUserStyle = 7;
constexpr std::uint32_t kPsAlternate = 8;
constexpr std::uint32_t kPsEndCapMask = 0xF00;
constexpr std::uint32_t kPsEndCapSquare = 0x100;
constexpr std::uint32_t kPsEndCapFlat = 0x200;
constexpr std::uint32_t kPsJoinMask = 0xF000;
constexpr std::uint32_t kPsJoinBevel = 0x1000;
constexpr std::uint32_t kPsJoinMiter = 0x2000;

// Region combination modes.
constexpr int kRgnAnd = 1;
constexpr int kRgnOr = 2;
constexpr int kRgnXor = 3;
constexpr int kRgnDiff = 4;
constexpr int kRgnCopy = 5;

bool Finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::abs(t.determinant()) > 1e-300;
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
    // Pens and fills cover whole device pixels, as the platform draws them; text keeps its
    // smooth edges (TextOut turns antialiasing on for the glyphs alone).
    painter_.setRenderHint(QPainter::Antialiasing, false);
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
    // A pen is as wide as its width on the device, in whole device pixels, and never thinner
    // than one: a HiDPI screen has smaller pixels, so thin pens come out thinner there.
    const QPointF deviceScale = UnitScale(t * toDevice_);
    const double deviceUnit = std::sqrt(std::max(deviceScale.x() * deviceScale.y(), 0.0));
    const double deviceWidth = std::round(pen.width * deviceUnit);
    QPen qpen(color);
    if (deviceWidth <= 1.0 || !(deviceUnit > 0)) {
        qpen.setCosmetic(true);
        qpen.setWidthF(1.0);
    } else {
        qpen.setWidthF(deviceWidth / deviceUnit);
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

std::optional<QRectF> GdiCanvas::CutRect(const QRectF& pictureBounds,
                                         double penPicturePixels) const {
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

}  // namespace kestrovan::metafile
