#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace kestrovan {

class TImage;

// Asks the user for a picture file: the chosen path, or nothing when cancelled.
class PictureDialog {
  public:
    virtual ~PictureDialog() = default;
    virtual std::optional<QString> Execute() = 0;
};

// The picture dialog on Qt's own file dialog, with a preview beside the list. It remembers the
// last file name and file type between openings.
std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner);

// The dialog's file-type list: "All (...)" first, then one entry per format.
QStringList PictureNameFilters();
// The file-name patterns of one entry of that list.
QStringList PicturePatternsOfFilter(int filterIndex);

// Runs the dialog and loads the chosen file into the picture element. A failure throws with the
// program's message and leaves the old picture exactly as it was.
void OpenPicture(PictureDialog& dialog, TImage& image);

}  // namespace kestrovan
