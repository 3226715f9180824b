#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrovan {

using ByteSpan = std::span<const std::uint8_t>;
// A file's bytes, held once by whoever needs them: a picture decoding them and the one keeping
// them to decode again.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Set by whoever waits for a drawing on a worker and no longer wants it (the window that shows
// it is going, or shows another picture): the drawing stops before the next record it would
// play, so that nobody waits for the rest.
using DrawStop = std::atomic<bool>;

// Limits that keep any file, however hostile, within memory: a decoded picture never takes more
// than this many bytes (4 per pixel), and no side is longer than this.
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t{512} * 1024 * 1024;
inline constexpr std::int64_t kMaxPictureSide = 65535;

// True when a picture of this size may be decoded (positive sides, within the caps).
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);

// How a newly opened picture is shown. Applied once, when the picture is made, so that every
// later paint is as cheap as an unchanged picture's.
struct PictureOptions {
    bool invert = false;  // shown as its negative; transparency is kept
    QSize room;           // when not empty: a larger picture is scaled down to fit it
    // The screen shows 256 colours or fewer: a JPEG decodes to 236 colours, leaving the system's
    // reserved palette entries alone.
    bool paletteScreen = false;
    // A JPEG's rows are inverted eight pixels a step where the processor has AVX2; off, four a
    // step on any processor, so that tests reach both.
    bool wideInversion = true;
    // Set, a JPEG's decode stops between its rows, the rest grey, and nothing more is made of
    // it: the preview of a selection the user has already left. Outlives the decode.
    const DrawStop* stop = nullptr;
};

// The size a picture of `natural` size is shown at: its natural size, or, when it is larger than
// the room, the largest size with its proportions that fits the room (at least 1 x 1).
QSize ShownSize(QSize natural, const PictureOptions& options);

// A picture that Image1 can hold, drawn 1:1 at the size it reports.
class Picture {
  public:
    virtual ~Picture() = default;

    // Size in logical pixels (96 per inch): the natural size, or the size options gave it.
    virtual QSize Size() const = 0;

    // Draws the picture with its top-left corner at `origin`. A picture whose data turn out
    // damaged while it is first drawn returns the failure's message, once; it then keeps
    // drawing whatever it could decode.
    virtual std::optional<QString> Draw(QPainter& painter, QPoint origin) = 0;

    // Does now what the first paint would otherwise do (a JPEG's decode), so that a picture read
    // off the window's thread arrives ready to draw; the message of damage found, once.
    virtual std::optional<QString> Decode() { return std::nullopt; }

    // Whether DrawAnywhere may draw this picture: true for a picture whose drawing reads only
    // what was fixed when it was made (a metafile's records), so that a worker may draw it
    // while the window's thread holds and draws it too.
    virtual bool DrawsAnywhere() const { return false; }

    // Draws as Draw does, from any thread, when DrawsAnywhere says so (else draws nothing);
    // stops early, leaving what it drew, once `stop` (when given) is set.
    virtual void DrawAnywhere(QPainter& painter, QPoint origin, const DrawStop* stop) const {
        (void)painter;
        (void)origin;
        (void)stop;
    }

    // Takes on `options` itself, before it is first drawn; false leaves them to a wrapper that
    // scales the painter and inverts what was drawn.
    virtual bool Adopt(const PictureOptions& options) {
        (void)options;
        return false;
    }
};

// A freshly read picture shown as `options` say: the picture itself when it can, else wrapped.
std::unique_ptr<Picture> ApplyOptions(std::unique_ptr<Picture> picture,
                                      const PictureOptions& options);

// Inverts the colour of every pixel of a 32-bit image, keeping its alpha; leaves others alone.
void InvertColours(QImage& image);

// A picture already decoded to pixels (bitmaps, icons).
class RasterPicture final : public Picture {
  public:
    explicit RasterPicture(QImage image) : image_(std::move(image)) {}
    QSize Size() const override { return image_.size(); }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        painter.drawImage(origin, image_);
        return std::nullopt;
    }
    bool Adopt(const PictureOptions& options) override;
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
