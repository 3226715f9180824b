#pragma once

#include "ui/common/Picture.h"

namespace kestrovan {

// Reads an enhanced metafile or a placeable Windows metafile, whichever the content is. The
// header and the whole record chain are checked here, so a damaged file fails at load; the
// picture then plays its records onto the painter each time it is drawn.
PictureResult ReadMetafilePicture(ByteSpan bytes);

}  // namespace kestrovan
