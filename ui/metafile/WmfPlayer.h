#pragma once

#include <cstdint>
#include <vector>

#include "ui/common/Picture.h"
#include "ui/metafile/GdiCanvas.h"
#include "ui/metafile/WmfFile.h"

namespace kestrovan::metafile {

// The metafile's device space is the placeable header's bounding box: this maps it onto the
// picture's pixels.
QTransform WmfBoundsToPicture(const WmfHeader& header, QSize pictureSize);

// Whether the fields of a record agree with its parameter block and its object indices with the
// object table; a record that fails is skipped when the metafile plays.
bool WmfRecordUsable(ByteSpan params, std::uint16_t function, std::uint16_t objects);

// The record functions the player acts on (those its table gives a step), in the table's order.
std::vector<std::uint16_t> WmfPlayedFunctions();

// Plays the records of a checked placeable metafile. Window and viewport both start as the
// header's bounds, so a metafile that only sets its window fills the picture with it, and one
// that moves or scales its viewport does so in the bounding box's units. Damaged records are
// skipped.
void PlayWmf(ByteSpan bytes, const WmfHeader& header, GdiCanvas& canvas);

}  // namespace kestrovan::metafile
