#include "ui/picture/BackgroundRead.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

#include "ui/picture/PictureLoader.h"

namespace kestrovan {

// Where a read's thread hands its result over. The thread keeps it alive; the window's side
// clears `owner` when it goes, under the lock, so a thread that ends later posts to nobody.
struct BackgroundRead::Mailbox {
    std::mutex lock;
    BackgroundRead* owner = nullptr;
};

ReadPicture ReadPictureNow(const QString& path, const PictureOptions& options, bool keepBytes) {
    ReadPicture read;
    PictureFileBytes file = ReadPictureFile(path);
    read.extension = file.extension;
    if (!file.ok()) {
        read.error = file.error;
        return read;
    }
    if (keepBytes) {
        read.bytes = std::make_shared<const std::vector<std::uint8_t>>(file.bytes);
    }
    PictureResult result = DecodePictureFile(file.extension, std::move(file.bytes), options);
    if (!result.ok()) {
        read.error = result.error;
        read.bytes.reset();
        return read;
    }
    read.picture = std::move(result.picture);
    return read;
}

BackgroundRead::BackgroundRead(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
}

BackgroundRead::~BackgroundRead() {
    const std::lock_guard<std::mutex> hold(mailbox_->lock);
    mailbox_->owner = nullptr;
}

void BackgroundRead::Start(const QString& path, const PictureOptions& options, bool keepBytes,
                           Done done) {
    ++running_;
    // Detached: at exit a thread still blocked in open() or read() is simply left behind, and
    // ends with the process. It owns everything it touches but the mailbox, which it shares.
    std::thread([mailbox = mailbox_, done = std::move(done), path, options, keepBytes] {
        auto result = std::make_shared<ReadPicture>(ReadPictureNow(path, options, keepBytes));
        if (result->picture) {
            result->damage = result->picture->Decode();  // here rather than at the first paint
        }
        const std::lock_guard<std::mutex> hold(mailbox->lock);
        if (BackgroundRead* owner = mailbox->owner) {
            // Queued to the owner's thread; dropped by Qt if the owner is gone by then.
            QMetaObject::invokeMethod(
                owner, [owner, done, result] { owner->Finished(done, std::move(*result)); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void BackgroundRead::Finished(const Done& done, ReadPicture&& result) {
    --running_;
    done(std::move(result));
}

}  // namespace kestrovan
