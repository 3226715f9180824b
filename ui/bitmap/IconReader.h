#pragma once

#include "ui/common/Picture.h"

namespace kestrovan {

// A .ico file: the directory and its images (DIB or PNG); the largest image is the picture.
// Fails with "Stream read error" when the file ends inside the directory and "Icon image is not
// valid" otherwise.
PictureResult ReadIconPicture(ByteSpan bytes);

}  // namespace kestrovan
