#pragma once

#include <QString>

#include <string>

namespace kestrovan {

// How the sound's stream introduces itself to the desktop's sound server: the sound settings
// list it under these names, and that is where a user sets this program's volume. The user's
// own PULSE_PROP values still win: the sound server's client library reads them itself.
struct StreamIdentity {
    std::string applicationName;  // UTF-8
    std::string iconName;         // an icon theme's name: the desktop entry's Icon
    std::string mediaName;        // what plays, UTF-8
    std::string role;             // the kind of sound, for the server's policies
};

// The program's stream playing the given sound file: "Kestrovan", its icon, the file's name
// (without its folder), music.
StreamIdentity SoundStreamIdentity(const QString& fileName);

}  // namespace kestrovan
