#include "ui/vcl/PictureRender.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <utility>

namespace kestrovan {
namespace {

// 64 MiB of pixels: a full 4K screen at ratio 1, or 2560 x 1600 at ratio 2, and then some.
constexpr qint64 kMaxRenderPixels = 4096LL * 4096;

QSize DeviceSize(QSize size, qreal ratio) {
    return QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                 static_cast<int>(std::ceil(size.height() * ratio)));
}

// Two backdrops kept: the program switches between a black and a white one.
constexpr std::size_t kBackdropsKept = 2;

// Draws `picture` as the window would draw it straight onto a widget of `size` over `backdrop`:
// stretched from its own size to the widget's when they differ.
QImage Render(const Picture& picture, QSize size, qreal ratio, QRgb backdrop,
              const DrawStop& stop) {
    QImage image(DeviceSize(size, ratio), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    image.setDevicePixelRatio(ratio);
    image.fill(QColor::fromRgba(backdrop));
    QPainter painter(&image);
    const QSize natural = picture.Size();
    if (!natural.isEmpty() && natural != size) {
        painter.scale(qreal(size.width()) / natural.width(),
                      qreal(size.height()) / natural.height());
    }
    picture.DrawAnywhere(painter, QPoint(0, 0), &stop);
    return image;
}

}  // namespace

PictureRender::PictureRender(std::function<void()> finished)
    : finished_(std::move(finished)), stop_(std::make_shared<DrawStop>(false)) {}

// A render still running stops at its next record: the program's end waits for the workers of
// the application's pool, and need not wait for a drawing nobody will see.
PictureRender::~PictureRender() {
    stop_->store(true);
}

bool PictureRender::Takes(const Picture& picture, QSize size, qreal ratio) {
    if (!picture.DrawsAnywhere() || size.isEmpty() || !(ratio > 0) || ratio > 8) {
        return false;
    }
    const QSize device = DeviceSize(size, ratio);
    return qint64(device.width()) * device.height() <= kMaxRenderPixels;
}

void PictureRender::SetPicture(std::shared_ptr<const Picture> picture) {
    picture_ = std::move(picture);
    ++generation_;
    stop_->store(true);  // what is drawn of the previous picture is dropped anyway
    stop_ = std::make_shared<DrawStop>(false);
    done_.clear();
    wanted_.reset();
}

const PictureRender::Done* PictureRender::DoneOver(QRgb backdrop) const {
    for (const Done& done : done_) {
        if (done.key.backdrop == backdrop) {
            return &done;
        }
    }
    return nullptr;
}

bool PictureRender::Has(QSize size, qreal ratio, QColor backdrop) const {
    const Done* done = DoneOver(backdrop.rgba());
    return done != nullptr && done->key == Key{size, ratio, backdrop.rgba()};
}

QImage PictureRender::Latest(QColor backdrop) const {
    const Done* done = DoneOver(backdrop.rgba());
    return done != nullptr ? done->image : QImage();
}

const QImage* PictureRender::Finished(QSize size, qreal ratio, QColor backdrop) {
    const Key key{size, ratio, backdrop.rgba()};
    if (Has(size, ratio, backdrop)) {
        return &DoneOver(key.backdrop)->image;
    }
    if (running_) {
        wanted_ = key;
    } else {
        Start(key);
    }
    return nullptr;
}

void PictureRender::Start(Key key) {
    if (!picture_) {
        return;
    }
    running_ = true;
    wanted_.reset();
    // The worker holds the picture (immutable once made) and reports through the application
    // object, which outlives every window; `self` is read only back on the window's thread.
    QThreadPool::globalInstance()->start([picture = picture_, key, generation = generation_,
                                          stop = stop_,
                                          self = QPointer<PictureRender>(this)]() mutable {
        QImage image = Render(*picture, key.size, key.ratio, key.backdrop, *stop);
        picture.reset();
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self = std::move(self), generation, key, image = std::move(image)]() mutable {
                if (self) {
                    self->Take(generation, key, std::move(image));
                }
            },
            Qt::QueuedConnection);
    });
}

void PictureRender::Take(std::uint64_t generation, Key key, QImage image) {
    running_ = false;
    const bool current = generation == generation_ && !image.isNull();
    if (current) {
        std::erase_if(done_,
                      [&key](const Done& done) { return done.key.backdrop == key.backdrop; });
        if (done_.size() >= kBackdropsKept) {
            done_.erase(done_.begin());  // the oldest
        }
        done_.push_back(Done{key, std::move(image)});
    }
    if (wanted_ && !(current && *wanted_ == key)) {
        Start(*wanted_);
    }
    if (current && finished_) {
        finished_();
    }
}

}  // namespace kestrovan
