#pragma once

#include <QLoggingCategory>

namespace kestrovan {

// What the sound output tells a user who wants to know why nothing is heard: every change of
// where the sound goes and every failure of the server, the device and the decoder while it
// runs. Off by default; QT_LOGGING_RULES="kestrovan.sound.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(soundLog)

}  // namespace kestrovan
