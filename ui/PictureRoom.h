#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

#include <optional>

#include "ui/library/PictureLibrary.h"

class QWidget;

namespace kestrovan {

class TImage;
class TScrollBar;

// The picture's room in its window. While the window is larger than its design size (maximized,
// full screen or resized by hand) the two position bars reach the whole picture area, and a
// picture opened fitted is fitted again to the room it has now, and again on the way back: the
// picture library decodes it again off the window's thread, and meanwhile the picture that
// shows is drawn scaled to the new room. At the design size the bars stop where the window's
// layout put them and nothing is refitted. Lives as a child of the window.
class PictureRoom : public QObject {
    Q_OBJECT
  public:
    // How long the window's size must rest before a fitted picture is decoded again: a window
    // being dragged bigger does not decode its picture at every step.
    static constexpr int kRefitDelayMs = 150;

    // `designMaxima`: how far the bars reach at the design size.
    PictureRoom(QWidget& window, QSize designSize, QSize designMaxima, const QWidget& strip,
                TImage& image, TScrollBar& left, TScrollBar& top, PictureLibrary& pictures);
    ~PictureRoom() override;

    // The room a fitted picture has: from its place to the window's right edge and the strip,
    // with the window's size it is measured in.
    FitRoom Fit() const;

    // Shows a picture the library has made; one fitted for a window of another size than the
    // window has now is fitted again.
    void Show(const OpenedPicture& opened);

    // A refit waits for the window's size to rest: until it is asked of the library, a picture
    // fitted again may still come.
    bool RefitPending() const { return refit_.isActive(); }

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    QSize RoomIn(QSize windowSize) const;
    void FollowWindowSize(QSize size);
    void Refit();

    // The picture that shows, when it was opened fitted.
    struct FittedPicture {
        QSize natural;
        PictureLook look;
        QSize windowSize;  // the window's size it was last fitted for
    };

    QWidget& window_;
    const QSize designSize_;
    const QSize designMaxima_;
    const QWidget& strip_;
    TImage& image_;
    TScrollBar& left_;
    TScrollBar& top_;
    PictureLibrary& pictures_;
    std::optional<FittedPicture> fitted_;
    QTimer refit_;
};

}  // namespace kestrovan
