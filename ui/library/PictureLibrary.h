#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ui/common/Picture.h"
#include "ui/library/FileRead.h"
#include "ui/library/PictureChoice.h"
#include "ui/library/StartupPicture.h"

namespace kestrovan {

// Where an open of a picture comes from.
enum class PictureSource { Dialog, Drop, CommandLine, Startup, Refit };

// The room a fitted picture is made for, and the size of the window it was measured in: handed
// back with the picture, so that a window that has changed size since can have it fitted again.
struct FitRoom {
    QSize room;
    QSize window;
};

// A picture an open made, decoded and ready to draw.
struct OpenedPicture {
    quint64 open = 0;
    PictureSource source = PictureSource::Dialog;
    std::shared_ptr<Picture> picture;
    QSize natural;  // its size before it was fitted
    PictureLook look;
    FitRoom fit;  // what it was fitted for, when its look fits it
    // Damage found while decoding, which the picture's first paint reports: what was decoded
    // before it shows.
    std::optional<QString> damage;
};

// The user's pictures: every open, from any source, goes through Open. The file is read on a
// thread of its own and decoded on a worker of this library, never on the window's thread. Opens
// are numbered as they are asked for: a picture shows only when no later open's picture shows
// already, so of the pictures asked for, the one asked for last that could be opened stays. A
// read that blocks (a FIFO, a share that stopped answering) is abandoned when the library goes:
// it fills only its own buffer, and nothing is made of it. The library holds the user's choice
// (file, look, open at start-up) and what is remembered for the next start, and keeps the bytes
// of a fitted picture once, to fit it again. Links no widgets.
class PictureLibrary final : public QObject {
    Q_OBJECT
  public:
    explicit PictureLibrary(StartupPicture startup = StartupPicture(), QObject* parent = nullptr);
    ~PictureLibrary() override;
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

    // What the picture dialog shows when it opens, and what a drop is opened with.
    const PictureChoice& Choice() const { return choice_; }
    // The dialog hands back what the user chose, whether a file was opened or not.
    void SetChoice(const PictureChoice& choice) { choice_ = choice; }

    // The picture of the start, decided once: a file named on the command line, else the photo
    // remembered for the start (whose look and name the choice then takes), else nothing. With
    // a file named, the remembered photo is not read at all; the remembered look is its look.
    void OpenAtStart(const QString& namedFile, const FitRoom& fit);

    // Opens `path` with the look chosen, fitted to `fit` when the look fits. The result comes
    // through PictureReady or PictureFailed, never before this returns. A picture opened from the
    // dialog or dropped is, once it shows, kept for the next start or forgotten as the choice says.
    quint64 Open(PictureSource source, const QString& path, const FitRoom& fit);

    // Fits the picture that shows, when it was opened fitted, again to `fit`: decoded again from
    // the bytes it was first read from, on the worker. Nothing is read from disk. Returns 0 when
    // nothing is fitted.
    quint64 Refit(const FitRoom& fit);

    // The dialog's preview of `path`: drawn to fit `side` x `side`, as the program would show
    // it; comes through PreviewReady, a null image when the file cannot be shown. Only the latest
    // preview asked for is ever handed over.
    quint64 Preview(const QString& path, bool invert, int side, qreal devicePixelRatio);

  signals:
    void PictureReady(const kestrovan::OpenedPicture& picture);
    // The file could not be opened or read: the program's message. The picture that shows
    // stays.
    void PictureFailed(quint64 open, kestrovan::PictureSource source, const QString& message);
    void PreviewReady(quint64 preview, const QImage& image);
    // Emitted on the worker, as an open's decode begins there.
    void DecodeStarted(quint64 open);

  private:
    struct Mailbox;
    struct Request {
        quint64 number = 0;
        PictureSource source = PictureSource::Dialog;
        QString path;
        QString extension;
        PictureLook look;
        bool openAtStartup = false;
        FitRoom fit;
        quint64 refits = 0;  // a refit: the open whose picture it fits again
    };
    struct Kept {  // the bytes of the fitted picture that shows
        QString extension;
        SharedBytes bytes;
        PictureLook look;
        QSize natural;
    };
    struct PreviewRequest {
        QString path;
        bool invert = false;
        int side = 0;
        qreal ratio = 1;
    };

    void StartRead(quint64 number, const QString& path, bool preview);
    void ReadEnded(quint64 number, bool preview, FileBytes&& read);
    void Decode(const Request& request, SharedBytes bytes);
    void Decoded(const Request& request, const SharedBytes& bytes, QSize natural,
                 std::shared_ptr<Picture> picture, const QString& error,
                 const std::optional<QString>& damage);
    void DrawPreview(quint64 number, const PreviewRequest& request, SharedBytes bytes);
    void FailLater(quint64 number, PictureSource source, const QString& message);
    void NoPreviewLater(quint64 number);

    StartupPicture startup_;
    PictureChoice choice_;
    std::shared_ptr<Mailbox> mailbox_;
    std::map<quint64, Request> requests_;  // opens being read
    std::map<quint64, PreviewRequest> previews_;
    std::optional<Kept> kept_;
    quint64 opens_ = 0;        // every open asked for, numbered in order
    quint64 shown_ = 0;        // the open whose picture shows
    quint64 lastRefit_ = 0;    // the latest refit asked for
    quint64 lastPreview_ = 0;  // the latest preview asked for
    QThreadPool workers_;      // decodes; waited for when the library goes
};

// The picture `path` would show in the preview, read and drawn on the calling thread: a null
// image when the file cannot be opened.
QImage RenderPreview(const QString& path, bool invert, int side, qreal devicePixelRatio);

}  // namespace kestrovan

Q_DECLARE_METATYPE(kestrovan::OpenedPicture)
