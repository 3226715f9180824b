#pragma once

#include "ui/common/Picture.h"

namespace kestrovan {

// A .bmp file: the file header, a DIB header of any kind and the pixels. Fails with "Stream read
// error" when the file is shorter than its headers say and "Bitmap image is not valid" otherwise.
PictureResult ReadBitmapPicture(ByteSpan bytes);

}  // namespace kestrovan
