#pragma once

#include "ui/sound/SoundOutput.h"

#include <QString>

namespace kestrovan {

// Opens the sound file for the output, on the output's thread, where it is decoded from then
// on. Opening checks only the file's first frames; its exact length is found when the output
// first asks for it.
SoundOutput::SourceOpener OpenMp3(const QString& fileName);

}  // namespace kestrovan
