#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/picture/OpenPicture.h"

class QWidget;

namespace kestrovan {

class BackgroundRead;
class TImage;
class TScrollBar;
struct ReadPicture;

// The picture's room in its window. While the window is larger than its design size (maximized,
// full screen or resized by hand) the two position bars reach the whole picture area, and a
// picture opened fitted is fitted again to the room it has now, and again on the way back. At
// the design size the bars stop where the window's layout put them and nothing is refitted. The
// picture a later open asked for is the one that stays, however long an earlier read takes.
// Lives as a child of the window.
class PictureRoom : public QObject {
    Q_OBJECT
  public:
    // How long the window's size must rest before a fitted picture is decoded again: a window
    // being dragged bigger does not decode its picture at every step.
    static constexpr int kRefitDelayMs = 150;

    // The bars' maxima as they are now are those of the design size.
    PictureRoom(QWidget& window, QSize designSize, const QWidget& strip, TImage& image,
                TScrollBar& left, TScrollBar& top);
    ~PictureRoom() override;

    // The room a fitted picture has: from its place to the window's right edge and the strip.
    QSize Room() const;

    // Loads `path` into the picture element as `look` says. A failure throws with the program's
    // message and leaves the old picture, and what is refitted, as they were.
    void Load(const QString& path, const PictureLook& look);

    // Reads `path` off the window's thread and shows it as Load would once it has been read,
    // unless the picture of a later open shows by then: of the pictures asked for, the one asked
    // for last that could be opened is the one that stays. A failure leaves the picture as it is
    // and hands the program's message to `failed`; so does damage found in a picture that shows.
    void LoadInBackground(const QString& path, const PictureLook& look,
                          std::function<void(const QString&)> failed);
    // True while a background read has not ended.
    bool Reading() const;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    void Show(std::uint64_t open, ReadPicture&& read, const PictureLook& look, QSize windowSize);
    void FollowWindowSize(QSize size);
    void Refit();

    // A picture shown fitted: decoded again from its file's bytes whenever the window's size
    // has changed. Nothing is read from disk again: a file since changed or gone makes no
    // difference, and a share that stopped answering cannot hold the window.
    struct FittedPicture {
        QString extension;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        PictureLook look;
        QSize windowSize;  // the window's size when it was last fitted
    };

    QWidget& window_;
    const QSize designSize_;
    const QWidget& strip_;
    TImage& image_;
    TScrollBar& left_;
    TScrollBar& top_;
    const QSize designMaxima_;  // the bars' maxima at the design size
    std::optional<FittedPicture> fitted_;
    QTimer refit_;
    BackgroundRead* reading_;  // a child
    std::uint64_t opens_ = 0;  // every open asked for, numbered in order
    std::uint64_t shown_ = 0;  // the open whose picture shows
};

}  // namespace kestrovan
