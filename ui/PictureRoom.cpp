#include "ui/PictureRoom.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

#include "ui/vcl/Controls.h"

namespace kestrovan {

PictureRoom::PictureRoom(QWidget& window, QSize designSize, QSize designMaxima,
                         const QWidget& strip, TImage& image, TScrollBar& left, TScrollBar& top,
                         PictureLibrary& pictures)
    : QObject(&window),
      window_(window),
      designSize_(designSize),
      designMaxima_(designMaxima),
      strip_(strip),
      image_(image),
      left_(left),
      top_(top),
      pictures_(pictures) {
    refit_.setSingleShot(true);
    refit_.setInterval(kRefitDelayMs);
    connect(&refit_, &QTimer::timeout, this, [this] { Refit(); });
    window_.installEventFilter(this);
}

PictureRoom::~PictureRoom() = default;

// The strip sits at the window's bottom, full width, whatever the window's size.
QSize PictureRoom::RoomIn(QSize windowSize) const {
    return {windowSize.width() - image_.x(), windowSize.height() - strip_.height() - image_.y()};
}

FitRoom PictureRoom::Fit() const {
    return {RoomIn(window_.size()), window_.size()};
}

void PictureRoom::Show(const OpenedPicture& opened) {
    image_.SetPicture(opened.picture, opened.damage);
    if (opened.look.fitToWindow) {
        fitted_ = FittedPicture{opened.natural, opened.look, opened.fit.window};
        FollowWindowSize(window_.size());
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
    left_.SetRange(left_.minimum(), designMaxima_.width() + extraWidth);
    top_.SetRange(top_.minimum(), designMaxima_.height() + extraHeight);
    if (!fitted_) {
        refit_.stop();
        return;
    }
    if (fitted_->windowSize != size) {
        // Until the picture has been fitted again, the one that shows is drawn at the new size.
        image_.ShowScaled(ShownSize(fitted_->natural, OptionsFor(fitted_->look, RoomIn(size))));
        refit_.start();
    } else {
        if (const Picture* shown = image_.CurrentPicture()) {
            image_.ShowScaled(shown->Size());  // back at the size it was fitted for
        }
        refit_.stop();
    }
}

void PictureRoom::Refit() {
    if (fitted_ && fitted_->windowSize != window_.size()) {
        pictures_.Refit(Fit());
    }
}

}  // namespace kestrovan
