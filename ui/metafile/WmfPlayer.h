#pragma once

#include "ui/common/Picture.h"
#include "ui/metafile/GdiCanvas.h"
#include "ui/metafile/WmfFile.h"

namespace kestrovan::metafile {

// Plays the records of a checked placeable metafile; the window starts as the header's bounds
// and the viewport is the whole picture. Damaged records are skipped.
void PlayWmf(ByteSpan bytes, const WmfHeader& header, QSize pictureSize, GdiCanvas& canvas);

}  // namespace kestrovan::metafile
