#include "ui/PictureRoom.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <exception>

#include "ui/vcl/Controls.h"

namespace kestrovan {

PictureRoom::PictureRoom(QWidget& window, QSize designSize, const QWidget& strip, TImage& image,
                         TScrollBar& left, TScrollBar& top)
    : QObject(&window),
      window_(window),
      designSize_(designSize),
      strip_(strip),
      image_(image),
      left_(left),
      top_(top) {
    refit_.setSingleShot(true);
    refit_.setInterval(kRefitDelayMs);
    connect(&refit_, &QTimer::timeout, this, [this] { Refit(); });
    window_.installEventFilter(this);
}

QSize PictureRoom::Room() const {
    return {window_.width() - image_.x(), strip_.y() - image_.y()};
}

void PictureRoom::Load(const QString& path, const PictureLook& look) {
    LoadPicture(path, OptionsFor(look, Room()), image_);
    if (look.fitToWindow) {
        fitted_ = FittedPicture{path, look, window_.size()};
    } else {
        fitted_.reset();
    }
}

bool PictureRoom::eventFilter(QObject* receiver, QEvent* event) {
    if (receiver == &window_ && event->type() == QEvent::Resize) {
        // The window's own size: an event can carry a size the platform has already moved on
        // from.
        FollowWindowSize(window_.size());
    }
    return false;
}

void PictureRoom::FollowWindowSize(QSize size) {
    // The strip keeps its height, so the picture area grows by as much as the window does.
    const int extraWidth = std::max(0, size.width() - designSize_.width());
    const int extraHeight = std::max(0, size.height() - designSize_.height());
    // A smaller range takes the position with it, and the bar's handler moves the picture: it
    // stays where it was as far as the smaller range allows.
    left_.SetRange(left_.minimum(), kLeftMax + extraWidth);
    top_.SetRange(top_.minimum(), kTopMax + extraHeight);
    if (fitted_ && fitted_->windowSize != size) {
        refit_.start();
    } else {
        refit_.stop();
    }
}

void PictureRoom::Refit() {
    if (!fitted_ || fitted_->windowSize == window_.size()) {
        return;
    }
    const FittedPicture picture = *fitted_;
    // The file is read again, so a photo is decoded at the size it now needs. One that can no
    // longer be read keeps the size it has: a window changing size is no reason for an error box.
    try {
        Load(picture.path, picture.look);
    } catch (const std::exception&) {
        // Tried again at the next change of size.
    }
}

}  // namespace kestrovan
