#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/common/Picture.h"

namespace kestrovan {

// A picture file read and decoded, ready to draw: the picture, or the program's message.
struct ReadPicture {
    std::unique_ptr<Picture> picture;
    QString error;                  // the file could not be opened or read
    std::optional<QString> damage;  // found while decoding, as a first paint would find it
    QString extension;
    // The file's bytes, when asked to keep them: a fitted picture decodes again from them.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// Reads `path` on the calling thread and makes its picture, shown as `options` say; what is
// decoded at the first paint is left to it (or to Picture::Decode).
ReadPicture ReadPictureNow(const QString& path, const PictureOptions& options, bool keepBytes);

// Reads picture files off the window's thread and hands each result to its callback on the thread
// this object lives in. Each read has a thread of its own that nothing waits for, so a read that
// never ends (a FIFO nobody writes to, a share that stopped answering) holds neither the window
// nor the program's exit; a result that comes after this object has gone is dropped.
class BackgroundRead final : public QObject {
  public:
    using Done = std::function<void(ReadPicture&&)>;

    explicit BackgroundRead(QObject* parent);
    ~BackgroundRead() override;

    // Starts reading `path`; `done` gets the picture ready to draw (decoded), or the failure.
    void Start(const QString& path, const PictureOptions& options, bool keepBytes, Done done);
    // How many reads have not ended yet.
    int Running() const { return running_; }

  private:
    struct Mailbox;
    void Finished(const Done& done, ReadPicture&& result);

    std::shared_ptr<Mailbox> mailbox_;
    int running_ = 0;
};

}  // namespace kestrovan
