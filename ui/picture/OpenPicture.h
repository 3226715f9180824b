#pragma once

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "ui/common/Picture.h"

class QWidget;

namespace kestrovan {

class TImage;

// How the user asked the picture to be shown, besides which file.
struct PictureLook {
    bool invert = false;       // as its negative
    bool fitToWindow = false;  // a larger picture scaled down to the room it has
};

// Asks the user for a picture file: the chosen path, or nothing when cancelled.
class PictureDialog {
  public:
    virtual ~PictureDialog() = default;
    virtual std::optional<QString> Execute() = 0;
    // The look last chosen in the dialog; a dialog without the choice shows pictures as they are.
    virtual PictureLook Look() const { return {}; }
    // A file opened without the dialog becomes the name it offers next time.
    virtual void Remember(const QString& path) { (void)path; }
    // Whether the user asked for the file to open at the next start as well.
    virtual bool OpenAtStartup() const { return false; }
    // As the dialog was when the file remembered for the start was opened: its name offered
    // next, the look's boxes and the start-up box checked.
    virtual void Restore(const QString& path, const PictureLook& look) {
        (void)look;
        Remember(path);
    }
};

// The picture dialog on Qt's own file dialog, with a preview, the look's two boxes and the
// start-up box beside the list. It remembers the last file name, file type and boxes between
// openings.
std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner);

// The dialog's file-type list: "All (...)" first, then one entry per format.
QStringList PictureNameFilters();
// The file-name patterns of one entry of that list.
QStringList PicturePatternsOfFilter(int filterIndex);

// The options that show a picture with `look` in an element with `room` to spare.
PictureOptions OptionsFor(const PictureLook& look, QSize room);

// Loads `path` into the picture element. A failure throws with the program's message and leaves
// the old picture exactly as it was.
void LoadPicture(const QString& path, const PictureOptions& options, TImage& image);

}  // namespace kestrovan
