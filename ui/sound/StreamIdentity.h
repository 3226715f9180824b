#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace kestrovan {

// How the sound's stream introduces itself to the desktop's sound server: the sound settings
// list it under these names, and that is where a user sets this program's volume.
struct StreamIdentity {
    std::string applicationName;  // UTF-8
    std::string iconName;         // an icon theme's name: the desktop entry's Icon
    std::string mediaName;        // what plays, UTF-8
    std::string role;             // the kind of sound, for the server's policies
};

// The program's stream playing the given sound file: "Kestrovan", its icon, the file's name
// (without its folder), music.
StreamIdentity SoundStreamIdentity(const QString& fileName);

// Hands the identity to SDL for the sound outputs opened while it lives, and takes it back when
// it ends. SDL takes the application's and the stream's names and (on PipeWire) the role as
// hints. SDL 2.26's PulseAudio back end has no hint for the icon and the role, but the
// PulseAudio client library reads properties from PULSE_PROP_<name> variables of the
// environment when SDL connects: they are set for that moment only, so that nothing started
// from the program later (a browser for a link) introduces itself as this program. Whatever the
// user has set in the environment already is left as it is and wins.
class StreamIdentityScope {
  public:
    explicit StreamIdentityScope(const StreamIdentity& identity);
    ~StreamIdentityScope();
    StreamIdentityScope(const StreamIdentityScope&) = delete;
    StreamIdentityScope& operator=(const StreamIdentityScope&) = delete;

  private:
    std::vector<std::string> setVariables_;  // the variables to remove again
};

}  // namespace kestrovan
