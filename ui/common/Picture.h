#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kestrovan {

using ByteSpan = std::span<const std::uint8_t>;

// Limits that keep any file, however hostile, within memory: a decoded picture never takes more
// than this many bytes (4 per pixel), and no side is longer than this.
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t{512} * 1024 * 1024;
inline constexpr std::int64_t kMaxPictureSide = 65535;

// True when a picture of this size may be decoded (positive sides, within the caps).
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);

// A picture that Image1 can hold, drawn 1:1 at its natural size.
class Picture {
  public:
    virtual ~Picture() = default;

    // Natural size in logical pixels (96 per inch).
    virtual QSize Size() const = 0;

    // Draws the picture with its top-left corner at `origin`. A picture whose data turn out
    // damaged while it is first drawn returns the failure's message, once; it then keeps
    // drawing whatever it could decode.
    virtual std::optional<QString> Draw(QPainter& painter, QPoint origin) = 0;
};

// A picture already decoded to pixels (bitmaps, icons).
class RasterPicture final : public Picture {
  public:
    explicit RasterPicture(QImage image) : image_(std::move(image)) {}
    QSize Size() const override { return image_.size(); }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        painter.drawImage(origin, image_);
        return std::nullopt;
    }
    const QImage& Image() const { return image_; }

  private:
    QImage image_;
};

// What every reader returns: a picture, or the program's message for why there is none.
struct PictureResult {
    std::unique_ptr<Picture> picture;
    QString error;

    static PictureResult Ok(std::unique_ptr<Picture> p) { return {std::move(p), {}}; }
    static PictureResult Fail(QString message) { return {nullptr, std::move(message)}; }
    bool ok() const { return picture != nullptr; }
};

}  // namespace kestrovan
