#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <optional>

#include "ui/picture/OpenPicture.h"

class QWidget;

namespace kestrovan {

class TImage;
class TScrollBar;

// The picture's room in its window. While the window is larger than its design size (maximized,
// full screen or resized by hand) the two position bars reach the whole picture area, and a
// picture opened fitted is fitted again to the room it has now, and again on the way back. At
// the design size the bars stop at 520 and 320 and nothing is refitted. Lives as a child of the
// window.
class PictureRoom : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLeftMax = 520;
    static constexpr int kTopMax = 320;
    // How long the window's size must rest before a fitted picture is read again: a window
    // being dragged bigger does not read its picture at every step.
    static constexpr int kRefitDelayMs = 150;

    PictureRoom(QWidget& window, QSize designSize, const QWidget& strip, TImage& image,
                TScrollBar& left, TScrollBar& top);

    // The room a fitted picture has: from its place to the window's right edge and the strip.
    QSize Room() const;

    // Loads `path` into the picture element as `look` says. A failure throws with the program's
    // message and leaves the old picture, and what is refitted, as they were.
    void Load(const QString& path, const PictureLook& look);

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    void FollowWindowSize(QSize size);
    void Refit();

    // A picture shown fitted: read again from its file whenever the window's size has changed.
    struct FittedPicture {
        QString path;
        PictureLook look;
        QSize windowSize;  // the window's size when it was last fitted
    };

    QWidget& window_;
    const QSize designSize_;
    const QWidget& strip_;
    TImage& image_;
    TScrollBar& left_;
    TScrollBar& top_;
    std::optional<FittedPicture> fitted_;
    QTimer refit_;
};

}  // namespace kestrovan
