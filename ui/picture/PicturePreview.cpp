#include "ui/picture/PicturePreview.h"

#include <QPainter>
#include <QPixmap>
#include <QPromise>
#include <QThreadPool>

#include <memory>

#include "ui/picture/PictureLoader.h"

namespace kestrovan {
namespace {

constexpr int kFrame = 2;  // the box's frame on each side

}  // namespace

QImage RenderPreview(const QString& path, bool invert, int side, qreal devicePixelRatio) {
    PictureOptions options;
    options.invert = invert;
    options.room = QSize(side, side);
    PictureResult result = LoadPictureFile(path, options);
    if (!result.ok() || result.picture->Size().isEmpty()) {
        return {};
    }
    const QSize shown = result.picture->Size();
    QImage canvas(shown * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return {};
    }
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    (void)result.picture->Draw(painter, QPoint(0, 0));  // damage shows when the file is opened
    return canvas;
}

PicturePreview::PicturePreview(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("picturePreview"));
    setFixedSize(kSide, kSide);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    QObject::connect(&watcher_, &QFutureWatcher<QImage>::finished, this, [this] { Finished(); });
}

PicturePreview::~PicturePreview() {
    // A file still being drawn finishes on its own; nothing waits for its result any more.
    watcher_.disconnect();
}

void PicturePreview::ShowFile(const QString& path) {
    path_ = path;
    Request();
}

void PicturePreview::SetInverted(bool invert) {
    if (invert != invert_) {
        invert_ = invert;
        Request();
    }
}

void PicturePreview::Request() {
    ++wanted_;
    setPixmap(QPixmap());
    if (running_) {
        pending_ = true;
    } else {
        Start();
    }
}

void PicturePreview::Start() {
    running_ = true;
    pending_ = false;
    started_ = wanted_;
    if (path_.isEmpty()) {
        running_ = false;
        return;
    }
    auto promise = std::make_shared<QPromise<QImage>>();
    watcher_.setFuture(promise->future());
    QThreadPool::globalInstance()->start(
        [promise, path = path_, invert = invert_, ratio = devicePixelRatioF()] {
            promise->start();
            promise->addResult(RenderPreview(path, invert, kSide - 2 * kFrame, ratio));
            promise->finish();
        });
}

void PicturePreview::Finished() {
    running_ = false;
    if (started_ == wanted_ && watcher_.future().resultCount() > 0) {
        const QImage image = watcher_.result();
        setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    }
    if (pending_) {
        Start();
    }
}

}  // namespace kestrovan
