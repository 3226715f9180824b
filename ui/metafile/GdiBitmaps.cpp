// Bitmaps and raster operations: images drawn into logical rectangles, and the fills of the
// bit-block transfers that carry no bitmap.
#include "ui/metafile/GdiCanvas.h"

#include <algorithm>

namespace kestrovan::metafile {
namespace {

// Raster operations of the bitmap records.
constexpr std::uint32_t kSrcPaint = 0x00EE0086;
constexpr std::uint32_t kSrcAnd = 0x008800C6;
constexpr std::uint32_t kSrcInvert = 0x00660046;
constexpr std::uint32_t kNotSrcCopy = 0x00330008;
constexpr std::uint32_t kPatInvert = 0x005A0049;
constexpr std::uint32_t kDstInvert = 0x00550009;
constexpr std::uint32_t kBlackness = 0x00000042;
constexpr std::uint32_t kWhiteness = 0x00FF0062;
constexpr std::uint32_t kDstCopy = 0x00AA0029;

}  // namespace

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
    painter_.fillRect(logicalRect.normalized(), brush);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
void GdiCanvas::DrawBitmap(const QRectF& logicalDest, const QImage& image, const QRectF& source,
                           std::uint32_t rop, double opacity) {
    if (image.isNull() || pathOpen_) {
        return;
    }
    const QTransform t = LogicalToPicture();
    if (!Charge(t.mapRect(logicalDest), 4)) {
        return;
    }
    ApplyClip();
    const bool mirrorX = (logicalDest.width() < 0) != (source.width() < 0);
    const bool mirrorY = (logicalDest.height() < 0) != (source.height() < 0);
    QImage shown = image;
    QRectF src = source.normalized();
    if (mirrorX || mirrorY) {
        shown = image.mirrored(mirrorX, mirrorY);
        if (mirrorX) {
            src.moveLeft(image.width() - src.right());
        }
        if (mirrorY) {
            src.moveTop(image.height() - src.bottom());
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
    painter_.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter_.drawImage(logicalDest.normalized(), shown, src);
    painter_.setOpacity(1.0);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
}  // namespace kestrovan::metafile
