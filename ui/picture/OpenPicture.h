#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "ui/common/Picture.h"

class QWidget;

namespace kestrovan {

// How the user asked the picture to be shown, besides which file.
struct PictureLook {
    bool invert = false;       // as its negative
    bool fitToWindow = false;  // a larger picture scaled down to the room it has
};

// What the picture dialog shows when it opens and hands back when it closes: plain state of the
// window, which a dropped file reads as well.
struct PictureChoice {
    QString file;  // the name the dialog offers next
    PictureLook look;
    bool openAtStartup = false;  // the file opened is kept for the next start
};

// Asks the user for a picture file.
class PictureDialog {
  public:
    virtual ~PictureDialog() = default;
    // Shows `choice` and lets the user change it: the chosen path, or nothing when cancelled.
    // The boxes come back in `choice` either way, the file only when one was chosen.
    virtual std::optional<QString> Execute(PictureChoice& choice) = 0;
};

// The picture dialog on Qt's own file dialog, with a preview, the look's two boxes and the
// start-up box beside the list. It keeps the file type between openings.
std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner);

// The dialog's file-type list: "All (...)" first, then one entry per format.
QStringList PictureNameFilters();
// The file-name patterns of one entry of that list.
QStringList PicturePatternsOfFilter(int filterIndex);

// The options that show a picture with `look` in an element with `room` to spare.
PictureOptions OptionsFor(const PictureLook& look, QSize room);

}  // namespace kestrovan
