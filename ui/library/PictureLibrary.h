#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "ui/common/Picture.h"
#include "ui/library/FileRead.h"
#include "ui/library/PictureChoice.h"
#include "ui/library/StartupPicture.h"

namespace kestrovan {

// Where an open of a picture comes from.
enum class PictureSource { Dialog, Drop, CommandLine, Startup, Refit, BuiltIn };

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
// already, so of the pictures asked for, the one asked for last that could be opened stays. What
// is not a regular file (a FIFO, a device, a folder) is refused before any read. A read that
// blocks (a share that stopped answering) is abandoned when the library goes: it fills only its
// own buffer, and nothing is made of it. The library holds the user's choice
// (file, look, open at start-up) and what is remembered for the next start, and keeps the bytes
// of a fitted picture once, to fit it again. Links no widgets.
class PictureLibrary final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPreviewReadPatienceMs = 2000;
    static constexpr std::size_t kMaxGivenUpPreviewReads = 4;

    explicit PictureLibrary(StartupPicture startup = StartupPicture(),
                            FileReader reader = ReadFileBytes, QObject* parent = nullptr);
    ~PictureLibrary() override;
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

    // The screen shows 256 colours or fewer: JPEG pictures are decoded to a palette. Set before
    // the first open.
    void SetPaletteScreen(bool palette) { paletteScreen_ = palette; }
    bool PaletteScreen() const { return paletteScreen_; }

    // What the picture dialog shows when it opens, and what a drop is opened with.
    const PictureChoice& Choice() const { return choice_; }
    // The dialog hands back what the user chose, whether a file was opened or not.
    void SetChoice(const PictureChoice& choice) { choice_ = choice; }

    // The picture of the start, decided once: a file named on the command line, else the photo
    // remembered for the start (whose look and name the choice then takes), else nothing. With
    // a file named, the remembered photo is not read at all; the remembered look is its look.
    void OpenAtStart(const QString& namedFile, const FitRoom& fit);

    // The picture carried inside the program, `jpeg`: numbered as an open asked for now, so that
    // any open asked for after it wins, and answered as every open is. It is decoded on the
    // worker once the event loop runs, by when the start has asked for its own picture: while
    // an open asked for after it is still being read or decoded, it waits for that open, at most
    // kBuiltInWaitMs, and is let go undecoded (PictureDropped) when that open's picture shows.
    // So a remembered photo that opens takes its place without it ever being decoded, and one
    // that cannot be opened, or whose read hangs, leaves it showing.
    quint64 OpenBuiltIn(SharedBytes jpeg);
    static constexpr int kBuiltInWaitMs = 300;
    // How long the built-in picture waits for a later open; tests take another bound.
    void SetBuiltInWait(int milliseconds) { builtInWait_.setInterval(milliseconds); }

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
    // preview asked for is ever handed over. At most one preview is read and one drawn at a time;
    // of those asked for meanwhile, only the latest waits its turn, so arrowing through a folder
    // of large photos holds one file and one drawing at most; a drawing no longer wanted stops
    // between its rows and makes way for the latest. A read that has run for
    // kPreviewReadPatienceMs (a share that stopped answering) holds back no later preview: it is
    // given up, left to end on its thread, and what it read is never drawn; the latest is read
    // on a read of its own. At most kMaxGivenUpPreviewReads given up at a time still run.
    quint64 Preview(const QString& path, bool invert, int side, qreal devicePixelRatio);

    // Every open and refit asked for has been answered: its picture handed over, its failure
    // told, or let go (PictureDropped). Until the next is asked for, nothing more comes.
    bool Settled() const { return unanswered_.empty(); }

  signals:
    void PictureReady(const kestrovan::OpenedPicture& picture);
    // The file could not be opened or read: the program's message. The picture that shows
    // stays.
    void PictureFailed(quint64 open, kestrovan::PictureSource source, const QString& message);
    void PreviewReady(quint64 preview, const QImage& image);
    // An open's or a refit's decode has begun on the worker; told on the library's own thread.
    void DecodeStarted(quint64 open);
    // An open or a refit ends without a picture or a message: what it made is let go, as a
    // later one's picture shows already (or, for a refit, is coming).
    void PictureDropped(quint64 open);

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
        quint64 number = 0;
        QString path;
        bool invert = false;
        int side = 0;
        qreal ratio = 1;
    };
    struct ReadPreview {  // a preview whose file has been read, waiting to be drawn
        PreviewRequest request;
        SharedBytes bytes;
    };

    // Whether what the request numbered so made may still be handed over (see asked_).
    bool Current(const Request& request) const;
    bool Current(quint64 preview) const { return preview == lastPreview_; }
    PictureOptions Options(const PictureLook& look, QSize room) const;
    void StartRead(quint64 number, const QString& path, bool preview);
    void ReadEnded(quint64 number, bool preview, FileBytes&& read);
    void Decode(const Request& request, SharedBytes bytes);
    void Decoded(const Request& request, const SharedBytes& bytes, QSize natural,
                 std::shared_ptr<Picture> picture, const QString& error,
                 const std::optional<QString>& damage);
    void StartPreviewRead();
    bool GiveUpStalledPreviewRead();
    void PreviewPatienceEnded();
    void PreviewRead(quint64 number, FileBytes&& read);
    void StartPreviewDrawing();
    void PreviewDrawn(quint64 number, const QImage& image);
    void FailLater(quint64 number, PictureSource source, const QString& message);
    void NoPreviewLater(quint64 number);
    // Decodes the built-in picture, waits on for a later open, or lets it go (see OpenBuiltIn).
    void DecideBuiltIn();

    StartupPicture startup_;
    FileReader reader_;
    PictureChoice choice_;
    std::shared_ptr<Mailbox> mailbox_;
    void Answered(quint64 number);

    std::map<quint64, Request> requests_;  // opens being read
    std::set<quint64> unanswered_;         // opens and refits asked for and not yet answered
    std::optional<PreviewRequest> previewReading_;  // the one preview whose file is being read
    std::optional<PreviewRequest> previewWaiting_;  // the latest asked for meanwhile
    QElapsedTimer previewReadClock_;                // since the read in flight began
    QTimer previewPatience_;                        // when the read in flight has run too long
    std::set<quint64> previewGivenUp_;              // reads given up that have not ended yet
    bool previewDrawing_ = false;                   // one preview drawn on the worker
    std::shared_ptr<DrawStop> previewDrawingStop_;  // stops it once a later one is asked for
    std::optional<ReadPreview> previewToDraw_;      // the latest read meanwhile
    std::optional<Kept> kept_;
    std::optional<Request> builtIn_;  // the built-in picture, while it waits to be decoded
    SharedBytes builtInBytes_;
    QTimer builtInWait_;  // how long it waits for a later open at most
    // Every open, refit and preview is numbered from one count, in the order asked for. An
    // open's picture is handed over while no later open's picture shows; a refit's while the
    // picture it fits still shows and no later refit was asked for; a preview while none was
    // asked for after it.
    quint64 asked_ = 0;
    quint64 shown_ = 0;        // the open whose picture shows
    quint64 lastRefit_ = 0;    // the latest refit asked for
    quint64 lastPreview_ = 0;  // the latest preview asked for
    bool paletteScreen_ = false;
    QThreadPool workers_;  // decodes; waited for when the library goes
};

// The picture `path` would show in the preview, read and drawn on the calling thread: a null
// image when the file cannot be opened.
QImage RenderPreview(const QString& path, bool invert, int side, qreal devicePixelRatio);

}  // namespace kestrovan

Q_DECLARE_METATYPE(kestrovan::OpenedPicture)
