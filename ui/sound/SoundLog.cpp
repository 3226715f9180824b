#include "ui/sound/SoundLog.h"

namespace kestrovan {

// Only messages from Info up are shown unless the user asks for the category's debug messages.
Q_LOGGING_CATEGORY(soundLog, "kestrovan.sound", QtInfoMsg)

}  // namespace kestrovan
