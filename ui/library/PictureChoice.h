#pragma once

#include <QSize>
#include <QString>

#include "ui/common/Picture.h"

namespace kestrovan {

// How the user asked the picture to be shown, besides which file.
struct PictureLook {
    bool invert = false;       // as its negative
    bool fitToWindow = false;  // a larger picture scaled down to the room it has
};

// What the picture dialog shows when it opens and hands back when it closes, and what a dropped
// file is opened with.
struct PictureChoice {
    QString file;  // the name the dialog offers next
    PictureLook look;
    bool openAtStartup = false;  // the file opened is kept for the next start
};

// The options that show a picture with `look` in an element with `room` to spare.
PictureOptions OptionsFor(const PictureLook& look, QSize room);

}  // namespace kestrovan
