#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/common/Picture.h"

namespace kestrovan::fuzz {

// Creates the one offscreen QGuiApplication the painting code needs (fonts for metafile text).
void StartOffscreenApplication(int* argc, char*** argv);

ByteSpan AsBytes(const std::uint8_t* data, std::size_t size);

// Draws a picture the way the first paint does, onto a canvas of its size. A canvas side is
// capped so that a picture claiming a huge size still plays all its drawing, clipped.
void DrawOnCanvas(Picture& picture);

// What every load must end in: a picture, drawn as above, or a message for the user.
void DrawOrCheckMessage(const PictureResult& result);

}  // namespace kestrovan::fuzz
