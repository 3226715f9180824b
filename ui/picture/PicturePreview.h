#pragma once

#include <QLabel>
#include <QString>

namespace kestrovan {

class PictureLibrary;

// The dialog's preview of the selected file, as the program would show it. The picture library
// reads and draws it off the window's thread, so a slow or blocked file never holds up the file
// list; only the latest selection's picture ever shows.
class PicturePreview : public QLabel {
  public:
    static constexpr int kSide = 160;

    PicturePreview(QWidget* parent, PictureLibrary& pictures);

    void ShowFile(const QString& path);
    void SetInverted(bool invert);
    // True while the latest selection's picture has not come.
    bool Busy() const { return waiting_ != 0; }

  private:
    void Request();

    PictureLibrary& pictures_;
    QString path_;
    bool invert_ = false;
    quint64 waiting_ = 0;  // the preview asked for last, until it comes
};

}  // namespace kestrovan
