#include "ui/library/PictureLibrary.h"

#include <QMetaObject>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ui/common/PictureMessages.h"
#include "ui/library/PictureLoader.h"

namespace kestrovan {
namespace {

// A picture drawn into an image of its shown size, for the preview.
QImage DrawnImage(Picture& picture, qreal devicePixelRatio) {
    const QSize shown = picture.Size();
    if (shown.isEmpty()) {
        return {};
    }
    QImage canvas(shown * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return {};
    }
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    (void)picture.Draw(painter, QPoint(0, 0));  // damage shows when the file is opened
    return canvas;
}

PictureOptions PreviewOptions(bool invert, int side) {
    PictureOptions options;
    options.invert = invert;
    options.room = QSize(side, side);
    return options;
}

}  // namespace

PictureOptions OptionsFor(const PictureLook& look, QSize room) {
    PictureOptions options;
    options.invert = look.invert;
    if (look.fitToWindow) {
        options.room = room.expandedTo(QSize(1, 1));
    }
    return options;
}

QImage RenderPreview(const QString& path, bool invert, int side, qreal devicePixelRatio) {
    PictureResult result = LoadPictureFile(path, PreviewOptions(invert, side));
    return result.ok() ? DrawnImage(*result.picture, devicePixelRatio) : QImage();
}

// Where a read's thread hands its bytes over. The thread keeps it alive; the library clears
// `owner` when it goes, under the lock, so a read that ends later hands them to nobody and
// touches nothing else.
struct PictureLibrary::Mailbox {
    std::mutex lock;
    PictureLibrary* owner = nullptr;
};

PictureLibrary::PictureLibrary(StartupPicture startup, QObject* parent)
    : QObject(parent), startup_(std::move(startup)), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
}

PictureLibrary::~PictureLibrary() {
    {
        const std::lock_guard<std::mutex> hold(mailbox_->lock);
        mailbox_->owner = nullptr;
    }
    // Decodes end by themselves; what they post to this library is dropped with it.
    workers_.clear();
    workers_.waitForDone();
}

void PictureLibrary::OpenAtStart(const QString& namedFile, const FitRoom& fit) {
    const std::optional<RememberedPicture> remembered = startup_.Recall();
    if (remembered) {
        choice_ = {remembered->path, remembered->look, true};
    }
    if (!namedFile.isEmpty()) {
        Open(PictureSource::CommandLine, namedFile, fit);
    } else if (remembered) {
        Open(PictureSource::Startup, remembered->path, fit);
    }
}

quint64 PictureLibrary::Open(PictureSource source, const QString& path, const FitRoom& fit) {
    const quint64 number = ++opens_;
    choice_.file = path;  // the name the dialog offers next
    Request request{
        number, source, path, PictureExtension(path), choice_.look, choice_.openAtStartup, fit};
    if (FindPictureFormat(request.extension) == nullptr) {
        FailLater(number, source, messages::UnknownExtension(request.extension));
        return number;
    }
    requests_.emplace(number, std::move(request));
    StartRead(number, path, false);
    return number;
}

quint64 PictureLibrary::Refit(const FitRoom& fit) {
    if (!kept_) {
        return 0;
    }
    const quint64 number = ++opens_;
    lastRefit_ = number;
    Request request{
        number, PictureSource::Refit, choice_.file, kept_->extension, kept_->look, false, fit,
        shown_};
    Decode(request, kept_->bytes);
    return number;
}

quint64 PictureLibrary::Preview(const QString& path, bool invert, int side, qreal ratio) {
    const quint64 number = ++lastPreview_;
    previews_.clear();  // an earlier preview still being read is no longer wanted
    if (path.isEmpty() || FindPictureFormat(PictureExtension(path)) == nullptr) {
        NoPreviewLater(number);
        return number;
    }
    previews_.emplace(number, PreviewRequest{path, invert, side, ratio});
    StartRead(number, path, true);
    return number;
}

void PictureLibrary::StartRead(quint64 number, const QString& path, bool preview) {
    const bool started = ReadFileDetached(
        EncodedPath(path), [mailbox = mailbox_, number, preview](FileBytes&& bytes) {
            auto read = std::make_shared<FileBytes>(std::move(bytes));
            const std::lock_guard<std::mutex> hold(mailbox->lock);
            if (PictureLibrary* owner = mailbox->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, number, preview, read] {
                        owner->ReadEnded(number, preview, std::move(*read));
                    },
                    Qt::QueuedConnection);
            }
        });
    if (!started) {  // no thread to read on: as if the file could not be opened
        FileBytes failed;
        failed.outcome = FileBytes::Outcome::CannotOpen;
        failed.error = EAGAIN;
        QMetaObject::invokeMethod(
            this,
            [this, number, preview, failed = std::move(failed)]() mutable {
                ReadEnded(number, preview, std::move(failed));
            },
            Qt::QueuedConnection);
    }
}

void PictureLibrary::ReadEnded(quint64 number, bool preview, FileBytes&& read) {
    if (preview) {
        const auto found = previews_.find(number);
        if (found == previews_.end()) {
            return;
        }
        const PreviewRequest request = found->second;
        previews_.erase(found);
        if (read.outcome != FileBytes::Outcome::Read) {
            emit PreviewReady(number, QImage());
            return;
        }
        DrawPreview(number, request,
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes)));
        return;
    }
    const auto found = requests_.find(number);
    if (found == requests_.end()) {
        return;
    }
    const Request request = found->second;
    requests_.erase(found);
    const QString message = FileBytesMessage(read, request.path, request.extension);
    if (!message.isEmpty()) {
        emit PictureFailed(number, request.source, message);
        return;
    }
    if (number < shown_) {
        return;  // a later open's picture shows already, and stays: nothing to decode
    }
    Decode(request, std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes)));
}

void PictureLibrary::Decode(const Request& request, SharedBytes bytes) {
    workers_.start([this, request, bytes = std::move(bytes)] {
        emit DecodeStarted(request.number);
        DecodedPicture decoded =
            DecodePictureFile(request.extension, bytes, OptionsFor(request.look, request.fit.room));
        std::optional<QString> damage;
        if (decoded.result.ok()) {
            damage = decoded.result.picture->Decode();  // here rather than at the first paint
        }
        std::shared_ptr<Picture> picture = std::move(decoded.result.picture);
        QMetaObject::invokeMethod(
            this,
            [this, request, bytes, natural = decoded.natural, picture, error = decoded.result.error,
             damage] { Decoded(request, bytes, natural, picture, error, damage); },
            Qt::QueuedConnection);
    });
}

void PictureLibrary::Decoded(const Request& request, const SharedBytes& bytes, QSize natural,
                             std::shared_ptr<Picture> picture, const QString& error,
                             const std::optional<QString>& damage) {
    if (picture == nullptr) {
        emit PictureFailed(request.number, request.source, error);
        return;
    }
    if (request.source == PictureSource::Refit) {
        if (request.refits != shown_ || request.number != lastRefit_) {
            return;  // another picture shows by now, or a later refit is coming
        }
    } else {
        if (request.number < shown_) {
            return;  // a later open's picture shows already, and stays
        }
        shown_ = request.number;
        lastRefit_ = 0;
        if (request.look.fitToWindow) {
            kept_ = Kept{request.extension, bytes, request.look, natural};
        } else {
            kept_.reset();
        }
        if (request.source == PictureSource::Dialog || request.source == PictureSource::Drop) {
            startup_.FileOpened(request.path, request.look, request.openAtStartup);
        }
    }
    // A refit's damage was reported when the picture first showed.
    const std::optional<QString> report =
        request.source == PictureSource::Refit ? std::nullopt : damage;
    emit PictureReady(OpenedPicture{request.number, request.source, std::move(picture), natural,
                                    request.look, request.fit, report});
}

void PictureLibrary::DrawPreview(quint64 number, const PreviewRequest& request, SharedBytes bytes) {
    workers_.start([this, number, request, bytes = std::move(bytes)] {
        DecodedPicture decoded = DecodePictureFile(PictureExtension(request.path), bytes,
                                                   PreviewOptions(request.invert, request.side));
        QImage image =
            decoded.result.ok() ? DrawnImage(*decoded.result.picture, request.ratio) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, number, image = std::move(image)] {
                if (number == lastPreview_) {
                    emit PreviewReady(number, image);
                }
            },
            Qt::QueuedConnection);
    });
}

void PictureLibrary::FailLater(quint64 number, PictureSource source, const QString& message) {
    QMetaObject::invokeMethod(
        this, [this, number, source, message] { emit PictureFailed(number, source, message); },
        Qt::QueuedConnection);
}

void PictureLibrary::NoPreviewLater(quint64 number) {
    QMetaObject::invokeMethod(
        this,
        [this, number] {
            if (number == lastPreview_) {
                emit PreviewReady(number, QImage());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace kestrovan
