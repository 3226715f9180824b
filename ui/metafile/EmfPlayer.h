#pragma once

#include <cstdint>
#include <vector>

#include "ui/common/Picture.h"
#include "ui/metafile/EmfFile.h"
#include "ui/metafile/GdiCanvas.h"

namespace kestrovan::metafile {

// The transform from the reference device's pixels to the picture's pixels: the frame fills
// the picture.
QTransform EmfDeviceToPicture(const EmfHeader& header, QSize pictureSize);
QSizeF EmfDevicePixelsPerMm(const EmfHeader& header);

// Whether a record's fields agree with its size and its object indices with the handle table;
// `record` spans exactly the record, header included. A record that fails is skipped when the
// metafile plays, and the rest of the drawing still shows.
bool EmfRecordUsable(ByteSpan record, std::uint32_t type, std::uint16_t handles);

// The record kinds the player acts on (those its table gives a step), in the table's order.
std::vector<std::uint32_t> EmfPlayedKinds();

// Plays the records of a checked enhanced metafile onto the canvas. Damaged records are skipped.
void PlayEmf(ByteSpan bytes, const EmfHeader& header, GdiCanvas& canvas);

}  // namespace kestrovan::metafile
