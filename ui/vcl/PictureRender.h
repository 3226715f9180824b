#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/common/Picture.h"

namespace kestrovan {

// A picture that plays its records at each paint (a metafile) drawn once, on a worker, at the
// size and device pixel ratio it shows at, so that each paint of the window only copies the
// finished image. The image starts as the colour the picture is shown over (its backdrop), as a
// direct paint does: a record that mixes its image with what lies beneath (a raster operation)
// must meet that colour, not a transparent canvas. One render runs at a time; a size or backdrop
// asked for meanwhile is drawn after it. A render of a picture replaced, or still running when
// this goes, stops at its next record.
class PictureRender final : public QObject {
  public:
    // `finished` runs on the window's thread when an image for the current picture is ready.
    explicit PictureRender(std::function<void()> finished);
    ~PictureRender() override;
    PictureRender(const PictureRender&) = delete;
    PictureRender& operator=(const PictureRender&) = delete;

    // Whether `picture` shown at `size` and `ratio` is drawn here: it must draw on any thread,
    // and the image must stay within a sane buffer (a huge picture shown whole at its natural
    // size is clipped by the window, and its direct paint costs only what shows).
    static bool Takes(const Picture& picture, QSize size, qreal ratio);

    // Forgets the images of the previous picture; a render of it still running is dropped.
    void SetPicture(std::shared_ptr<const Picture> picture);

    // The finished image for `size` at `ratio` over `backdrop`, or null while it is drawn (the
    // render starts now unless one runs; then it is drawn next). A transparent backdrop (not
    // known) leaves the image transparent where the picture draws nothing.
    const QImage* Finished(QSize size, qreal ratio, QColor backdrop);

    // Whether the finished image for `size` at `ratio` over `backdrop` is there.
    bool Has(QSize size, qreal ratio, QColor backdrop) const;

    // The last image finished for the current picture over `backdrop`, at whatever size; null
    // when none. An image made over another colour is never given for this one.
    QImage Latest(QColor backdrop) const;

    // Whether any image of the current picture is finished, over any backdrop.
    bool HasAny() const { return !done_.empty(); }

  private:
    struct Key {
        QSize size;
        qreal ratio = 1;
        QRgb backdrop = 0;
        bool operator==(const Key&) const = default;
    };
    struct Done {
        Key key;
        QImage image;
    };

    const Done* DoneOver(QRgb backdrop) const;
    void Start(Key key);
    void Take(std::uint64_t generation, Key key, QImage image);

    std::function<void()> finished_;
    std::shared_ptr<const Picture> picture_;
    std::uint64_t generation_ = 0;
    // Set when the render running no longer matters: the picture changed or this goes.
    std::shared_ptr<DrawStop> stop_;
    // The last image finished over each of the two latest backdrops: the program switches
    // between a black and a white one, and switching back then costs no render.
    std::vector<Done> done_;
    bool running_ = false;
    std::optional<Key> wanted_;
};

}  // namespace kestrovan
