#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "ui/library/PictureChoice.h"

class QWidget;

namespace kestrovan {

class PictureLibrary;

// Asks the user for a picture file.
class PictureDialog {
  public:
    virtual ~PictureDialog() = default;
    // Shows `choice` and lets the user change it: the chosen path, or nothing when cancelled.
    // The boxes come back in `choice` either way, the file only when one was chosen.
    virtual std::optional<QString> Execute(PictureChoice& choice) = 0;
};

// The picture dialog on Qt's own file dialog, with a preview, the look's two boxes and the
// start-up box beside the list. It keeps the file type between openings. The preview is read
// and drawn by `pictures`.
std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner, PictureLibrary& pictures);

// The dialog's file-type list: "All (...)" first, then one entry per format.
QStringList PictureNameFilters();
// The file-name patterns of one entry of that list.
QStringList PicturePatternsOfFilter(int filterIndex);

}  // namespace kestrovan
