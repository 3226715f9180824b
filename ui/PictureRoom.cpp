#include "ui/PictureRoom.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

#include "ui/common/Errors.h"
#include "ui/picture/BackgroundRead.h"
#include "ui/picture/PictureLoader.h"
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
      top_(top),
      designMaxima_(left.maximum(), top.maximum()),
      reading_(new BackgroundRead(this)) {
    refit_.setSingleShot(true);
    refit_.setInterval(kRefitDelayMs);
    connect(&refit_, &QTimer::timeout, this, [this] { Refit(); });
    window_.installEventFilter(this);
}

PictureRoom::~PictureRoom() = default;

QSize PictureRoom::Room() const {
    return {window_.width() - image_.x(), strip_.y() - image_.y()};
}

void PictureRoom::Load(const QString& path, const PictureLook& look) {
    const std::uint64_t open = ++opens_;
    ReadPicture read = ReadPictureNow(path, OptionsFor(look, Room()), look.fitToWindow);
    if (!read.error.isEmpty()) {
        throw EError(read.error);
    }
    Show(open, std::move(read), look, window_.size());
}

void PictureRoom::LoadInBackground(const QString& path, const PictureLook& look,
                                   std::function<void(const QString&)> failed) {
    const std::uint64_t open = ++opens_;
    const QSize windowSize = window_.size();
    reading_->Start(path, OptionsFor(look, Room()), look.fitToWindow,
                    [this, open, look, windowSize, failed = std::move(failed)](ReadPicture&& read) {
                        if (!read.error.isEmpty()) {
                            failed(read.error);
                            return;
                        }
                        if (open < shown_) {
                            return;  // a later open's picture shows already, and stays
                        }
                        const std::optional<QString> damage = read.damage;
                        Show(open, std::move(read), look, windowSize);
                        if (damage) {
                            failed(*damage);
                        }
                    });
}

bool PictureRoom::Reading() const {
    return reading_->Running() > 0;
}

// `windowSize`: the window's size the picture was made for. A window that has changed size
// since (while the file was read) has its fitted picture fitted again.
void PictureRoom::Show(std::uint64_t open, ReadPicture&& read, const PictureLook& look,
                       QSize windowSize) {
    shown_ = open;
    image_.SetPicture(std::move(read.picture));
    if (look.fitToWindow) {
        fitted_ = FittedPicture{read.extension, std::move(read.bytes), look, windowSize};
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
    // Decoded again from the bytes first read, so a photo is decoded at the size it now needs.
    PictureResult result =
        DecodePictureFile(fitted_->extension, std::vector<std::uint8_t>(*fitted_->bytes),
                          OptionsFor(fitted_->look, Room()));
    if (!result.ok()) {
        return;  // cannot happen with bytes that decoded once; the picture keeps its size
    }
    image_.SetPicture(std::move(result.picture));
    fitted_->windowSize = window_.size();
}

}  // namespace kestrovan
