/*
 * Fits a freshly read picture to the size and colours it is shown in. ApplyOptions first lets the
 * picture take the options on itself, as a raster picture does by rewriting its pixels once. One
 * that declines is wrapped in a ShownPicture if the options would change it, and the wrapper then
 * scales the painter at each draw and makes a negative through a temporary layer. Both ways share
 * ShownSize and InvertColours, so their results agree.
 */
#include "ui/common/Picture.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kestrovan {
namespace {

// Whatever a painter may paint onto, in its logical coordinates: the device, cut to the clip
// and to the region being repainted when there is one.
QRectF PaintableArea(const QPainter& painter) {
    // Device size and system clip are in device pixels, so both go back through the inverse
    // transform; under rotation mapRect gives the bounding box, which may be too large but not too
    // small.
    const QTransform toLogical = painter.deviceTransform().inverted();
    const QPaintDevice* device = painter.device();
    QRectF area = toLogical.mapRect(QRectF(0, 0, device->width() * device->devicePixelRatioF(),
                                           device->height() * device->devicePixelRatioF()));
    const QPaintEngine* engine = painter.paintEngine();
    // An empty system clip means no restriction; intersecting with it would leave nothing to
    // paint.
    if (engine != nullptr && !engine->systemClip().isEmpty()) {
        area &= toLogical.mapRect(QRectF(engine->systemClip().boundingRect()));
    }
    if (painter.hasClipping()) {
        area &= painter.clipBoundingRect();
    }
    return area;
}

// Any other picture (metafiles): drawn through a scaled painter, so vectors stay crisp at any
// size, and inverted by drawing only the painted part into a layer at the screen's resolution:
// a metafile's natural size can be far larger than any buffer should be.
class ShownPicture final : public Picture {
  public:
    ShownPicture(std::unique_ptr<Picture> inner, const PictureOptions& options)
        : inner_(std::move(inner)),
          natural_(inner_->Size()),
          size_(ShownSize(natural_, options)),
          invert_(options.invert) {}

    QSize Size() const override { return size_; }

    std::optional<QString> Decode() override { return inner_->Decode(); }

    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        Picture& inner = *inner_;
        return Shown(painter, origin,
                     [&inner](QPainter& p) { return inner.Draw(p, QPoint(0, 0)); });
    }

    bool DrawsAnywhere() const override { return inner_->DrawsAnywhere(); }

    // With invert set, a drawing that was stopped early is still inverted and painted as far as it
    // got.
    void DrawAnywhere(QPainter& painter, QPoint origin, const DrawStop* stop) const override {
        const Picture& inner = *inner_;
        Shown(painter, origin, [&inner, stop](QPainter& p) -> std::optional<QString> {
            inner.DrawAnywhere(p, QPoint(0, 0), stop);
            return std::nullopt;
        });
    }

  private:
    using InnerDraw = std::function<std::optional<QString>(QPainter&)>;

    // Reads only what was fixed when this was made, so that DrawAnywhere may run on a worker.
    std::optional<QString> Shown(QPainter& painter, QPoint origin, const InnerDraw& draw) const {
        return invert_ ? DrawInverted(painter, origin, draw) : DrawScaled(painter, origin, draw);
    }

    std::optional<QString> DrawScaled(QPainter& painter, QPointF origin,
                                      const InnerDraw& draw) const {
        painter.save();
        painter.translate(origin);
        // Each side has its own factor because the sizes are whole numbers: 1000 x 333 shown at
        // 100 x 33 scales by 0.1 and about 0.0991. An empty natural size equals size_, so nothing
        // divides by zero.
        if (size_ != natural_) {
            painter.scale(qreal(size_.width()) / natural_.width(),
                          qreal(size_.height()) / natural_.height());
        }
        std::optional<QString> failure = draw(painter);
        painter.restore();
        return failure;
    }

    std::optional<QString> DrawInverted(QPainter& painter, QPoint origin,
                                        const InnerDraw& draw) const {
        const QRectF area = QRectF(origin, QSizeF(size_)) & PaintableArea(painter);
        if (area.isEmpty()) {
            return std::nullopt;
        }
        const QTransform& world = painter.deviceTransform();
        // The lengths of the transformed unit vectors give the scale even under rotation: at 1.5
        // and a quarter turn, m11 is 0 and m12 is 1.5 in size.
        const qreal scale =
            std::max(std::hypot(world.m11(), world.m12()), std::hypot(world.m21(), world.m22()));
        const QRect cell = area.toAlignedRect();
        QImage layer(QSize(static_cast<int>(std::ceil(cell.width() * scale)),
                           static_cast<int>(std::ceil(cell.height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull()) {
            return std::nullopt;
        }
        // Lets the layer's painter work in the same logical units as the target, so DrawScaled
        // takes the same origin for both.
        layer.setDevicePixelRatio(scale);
        layer.fill(Qt::transparent);
        std::optional<QString> failure;
        {
            // This painter must end before InvertColours rewrites the layer's pixels.
            QPainter layerPainter(&layer);
            layerPainter.setRenderHints(painter.renderHints());
            layerPainter.translate(-cell.topLeft());
            failure = DrawScaled(layerPainter, origin, draw);
        }
        // Pixels left unpainted have alpha 0 and stay transparent, so the background shows through
        // unchanged.
        InvertColours(layer);
        painter.drawImage(cell.topLeft(), layer);
        return failure;
    }

    // Declaration order matters: natural_ is read from inner_, and size_ is computed from
    // natural_.
    const std::unique_ptr<Picture> inner_;
    const QSize natural_;
    const QSize size_;
    const bool invert_;
};

}  // namespace

bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    // The side limits keep this product far inside 64 bits. 16384 x 8192 takes exactly 512 MiB and
    // still passes.
    return width * height * 4 <= kMaxDecodedBytes;
}

QSize ShownSize(QSize natural, const PictureOptions& options) {
    const QSize room = options.room;
    if (room.isEmpty() || natural.isEmpty() ||
        (natural.width() <= room.width() && natural.height() <= room.height())) {
        return natural;
    }
    // Whole-number scaling can bring a thin side to 0: 3000 x 2 in a room of 100 x 100 gives 100 x
    // 0, raised here to 100 x 1.
    return natural.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void InvertColours(QImage& image) {
    if (image.depth() != 32) {
        return;
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb value = pixel[x];
            if (premultiplied) {
                // A premultiplied channel runs from 0 to alpha: its negative is alpha minus it.
                const int alpha = qAlpha(value);
                // With alpha 128, red 28 becomes 100; flipping its bits would give 227, more than
                // alpha allows.
                pixel[x] =
                    qRgba(alpha - qRed(value), alpha - qGreen(value), alpha - qBlue(value), alpha);
            } else {
                pixel[x] = value ^ 0x00FFFFFFu;
            }
        }
    }
}

bool RasterPicture::Adopt(const PictureOptions& options) {
    const QSize shown = ShownSize(image_.size(), options);
    if (shown != image_.size()) {
        // Qt's smooth scaling averages every source pixel a target pixel covers, alpha included.
        image_ = image_.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (options.invert) {
        const QImage::Format format = image_.format();
        // InvertColours skips images that are not 32-bit, so a palette image, for one, must be
        // converted first.
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
            format != QImage::Format_ARGB32_Premultiplied) {
            image_ = image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32);
        }
        InvertColours(image_);
    }
    return true;
}

std::unique_ptr<Picture> ApplyOptions(std::unique_ptr<Picture> picture,
                                      const PictureOptions& options) {
    // A null picture passes through as null.
    if (picture == nullptr || picture->Adopt(options)) {
        return picture;
    }
    if (!options.invert && ShownSize(picture->Size(), options) == picture->Size()) {
        return picture;
    }
    return std::make_unique<ShownPicture>(std::move(picture), options);
}

}  // namespace kestrovan
