#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QString>

namespace kestrovan {

// The picture a file would show, drawn to fit `side` x `side` (a smaller one keeps its size):
// a null image when the file cannot be opened. Reads and draws on whatever thread calls it.
QImage RenderPreview(const QString& path, bool invert, int side, qreal devicePixelRatio);

// The dialog's preview of the selected file, as the program would show it. Files are read and
// drawn on a worker thread, so a slow reader never holds up the file list; while one is being
// drawn only the latest request waits, and a result that is no longer wanted is dropped.
class PicturePreview : public QLabel {
  public:
    static constexpr int kSide = 160;

    explicit PicturePreview(QWidget* parent);
    ~PicturePreview() override;

    void ShowFile(const QString& path);
    void SetInverted(bool invert);
    // True while a file is being drawn or waits to be.
    bool Busy() const { return running_ || pending_; }

  private:
    void Request();
    void Start();
    void Finished();

    QString path_;
    bool invert_ = false;
    quint64 wanted_ = 0;   // the latest request
    quint64 started_ = 0;  // the request being drawn
    bool running_ = false;
    bool pending_ = false;
    QFutureWatcher<QImage> watcher_;
};

}  // namespace kestrovan
