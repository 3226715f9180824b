#include "ui/library/PictureLibrary.h"

#include <QMetaObject>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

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

PictureLibrary::PictureLibrary(StartupPicture startup, FileReader reader, QObject* parent)
    : QObject(parent),
      startup_(std::move(startup)),
      reader_(std::move(reader)),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
    builtInWait_.setSingleShot(true);
    builtInWait_.setInterval(kBuiltInWaitMs);
    connect(&builtInWait_, &QTimer::timeout, this, [this] { DecideBuiltIn(); });
    previewPatience_.setSingleShot(true);
    connect(&previewPatience_, &QTimer::timeout, this, [this] { PreviewPatienceEnded(); });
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

quint64 PictureLibrary::OpenBuiltIn(SharedBytes jpeg) {
    const quint64 number = ++asked_;
    unanswered_.insert(number);
    builtIn_ =
        Request{number, PictureSource::BuiltIn, QString(), QStringLiteral("jpg"), {}, false, {}};
    builtInBytes_ = std::move(jpeg);
    // From the event loop: by then the start has asked for whatever is to take its place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            builtInWait_.start();
            DecideBuiltIn();
        },
        Qt::QueuedConnection);
    return number;
}

void PictureLibrary::DecideBuiltIn() {
    if (!builtIn_) {
        return;
    }
    const quint64 number = builtIn_->number;
    if (shown_ > number) {  // a later open's picture shows: the built-in one never will
        builtIn_.reset();
        builtInBytes_.reset();
        builtInWait_.stop();
        Answered(number);
        emit PictureDropped(number);
        return;
    }
    const bool laterOpenUnanswered = unanswered_.upper_bound(number) != unanswered_.end();
    if (laterOpenUnanswered && builtInWait_.isActive()) {
        return;  // asked again when that open is answered, or when the wait is over
    }
    const Request request = *builtIn_;
    builtIn_.reset();
    builtInWait_.stop();
    Decode(request, std::exchange(builtInBytes_, nullptr));
}

void PictureLibrary::Answered(quint64 number) {
    unanswered_.erase(number);
    if (builtIn_ && builtIn_->number != number) {
        DecideBuiltIn();
    }
}

bool PictureLibrary::Current(const Request& request) const {
    if (request.source == PictureSource::Refit) {
        return request.refits == shown_ && request.number == lastRefit_;
    }
    return request.number > shown_;
}

PictureOptions PictureLibrary::Options(const PictureLook& look, QSize room) const {
    PictureOptions options = OptionsFor(look, room);
    options.paletteScreen = paletteScreen_;
    return options;
}

quint64 PictureLibrary::Open(PictureSource source, const QString& path, const FitRoom& fit) {
    const quint64 number = ++asked_;
    unanswered_.insert(number);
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
    const quint64 number = ++asked_;
    unanswered_.insert(number);
    lastRefit_ = number;
    Request request{
        number, PictureSource::Refit, choice_.file, kept_->extension, kept_->look, false, fit,
        shown_};
    Decode(request, kept_->bytes);
    return number;
}

quint64 PictureLibrary::Preview(const QString& path, bool invert, int side, qreal ratio) {
    const quint64 number = ++asked_;
    lastPreview_ = number;
    // An earlier preview not yet read, or read and not yet drawn, is no longer wanted, nor is
    // the one being drawn: stopped, it makes way for the latest.
    previewWaiting_.reset();
    previewToDraw_.reset();
    if (previewDrawingStop_) {
        previewDrawingStop_->store(true);
    }
    if (path.isEmpty() || FindPictureFormat(PictureExtension(path)) == nullptr) {
        NoPreviewLater(number);
        return number;
    }
    previewWaiting_ = PreviewRequest{number, path, invert, side, ratio};
    GiveUpStalledPreviewRead();
    StartPreviewRead();
    return number;
}

void PictureLibrary::StartPreviewRead() {
    if (previewReading_ || !previewWaiting_) {
        return;  // the read in flight starts the waiting one when it ends
    }
    previewReading_ = std::move(previewWaiting_);
    previewWaiting_.reset();
    previewReadClock_.start();
    previewPatience_.start(kPreviewReadPatienceMs);
    StartRead(previewReading_->number, previewReading_->path, true);
}

// A read that has run past its patience while a later preview waits is let go: its thread
// ends by itself whenever the share answers, and what it brings is dropped. A few at most, so
// that a folder on a dead share cannot pile up threads.
bool PictureLibrary::GiveUpStalledPreviewRead() {
    if (!previewReading_ || !previewWaiting_ ||
        previewReadClock_.elapsed() < kPreviewReadPatienceMs ||
        previewGivenUp_.size() >= kMaxGivenUpPreviewReads) {
        return false;
    }
    previewGivenUp_.insert(previewReading_->number);
    previewReading_.reset();
    previewPatience_.stop();
    return true;
}

void PictureLibrary::PreviewPatienceEnded() {
    if (GiveUpStalledPreviewRead()) {
        StartPreviewRead();
        return;
    }
    // A coarse timer may come a little early: the read is given the rest of its time.
    const qint64 rest = kPreviewReadPatienceMs - previewReadClock_.elapsed();
    if (previewReading_ && rest > 0) {
        previewPatience_.start(static_cast<int>(rest));
    }
}

void PictureLibrary::PreviewRead(quint64 number, FileBytes&& read) {
    if (previewGivenUp_.erase(number) != 0) {
        return;  // given up: a later preview has been read meanwhile, or is
    }
    if (!previewReading_ || previewReading_->number != number) {
        return;
    }
    previewPatience_.stop();
    const PreviewRequest request = *previewReading_;
    previewReading_.reset();
    StartPreviewRead();
    if (!Current(number)) {
        return;
    }
    if (read.outcome != FileBytes::Outcome::Read) {
        emit PreviewReady(number, QImage());
        return;
    }
    previewToDraw_ = ReadPreview{
        request, std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes))};
    StartPreviewDrawing();
}

void PictureLibrary::StartPreviewDrawing() {
    if (previewDrawing_ || !previewToDraw_) {
        return;  // the drawing in flight starts the waiting one when it ends
    }
    previewDrawing_ = true;
    ReadPreview next = std::move(*previewToDraw_);
    previewToDraw_.reset();
    PictureOptions options = PreviewOptions(next.request.invert, next.request.side);
    options.paletteScreen = paletteScreen_;
    auto stop = std::make_shared<DrawStop>(false);
    previewDrawingStop_ = stop;
    options.stop = stop.get();
    workers_.start([this, next = std::move(next), options, stop] {
        DecodedPicture decoded =
            DecodePictureFile(PictureExtension(next.request.path), next.bytes, options);
        QImage image = decoded.result.ok() ? DrawnImage(*decoded.result.picture, next.request.ratio)
                                           : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, number = next.request.number, image = std::move(image)] {
                PreviewDrawn(number, image);
            },
            Qt::QueuedConnection);
    });
}

void PictureLibrary::PreviewDrawn(quint64 number, const QImage& image) {
    previewDrawing_ = false;
    StartPreviewDrawing();
    if (Current(number)) {
        emit PreviewReady(number, image);
    }
}

void PictureLibrary::StartRead(quint64 number, const QString& path, bool preview) {
    const bool started = ReadFileDetached(
        EncodedPath(path), reader_, [mailbox = mailbox_, number, preview](FileBytes&& bytes) {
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
        PreviewRead(number, std::move(read));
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
        Answered(number);
        emit PictureFailed(number, request.source, message);
        return;
    }
    if (!Current(request)) {
        Answered(number);
        emit PictureDropped(number);  // a later open's picture shows already, and stays
        return;
    }
    Decode(request, std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes)));
}

void PictureLibrary::Decode(const Request& request, SharedBytes bytes) {
    const PictureOptions options = Options(request.look, request.fit.room);
    workers_.start([this, request, options, bytes = std::move(bytes)] {
        QMetaObject::invokeMethod(
            this, [this, number = request.number] { emit DecodeStarted(number); },
            Qt::QueuedConnection);
        DecodedPicture decoded = DecodePictureFile(request.extension, bytes, options);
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
        Answered(request.number);
        emit PictureFailed(request.number, request.source, error);
        return;
    }
    if (!Current(request)) {
        Answered(request.number);
        emit PictureDropped(request.number);
        return;
    }
    if (request.source != PictureSource::Refit) {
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
    Answered(request.number);
    emit PictureReady(OpenedPicture{request.number, request.source, std::move(picture), natural,
                                    request.look, request.fit, report});
}

void PictureLibrary::FailLater(quint64 number, PictureSource source, const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, number, source, message] {
            Answered(number);
            emit PictureFailed(number, source, message);
        },
        Qt::QueuedConnection);
}

void PictureLibrary::NoPreviewLater(quint64 number) {
    QMetaObject::invokeMethod(
        this,
        [this, number] {
            if (Current(number)) {
                emit PreviewReady(number, QImage());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace kestrovan
