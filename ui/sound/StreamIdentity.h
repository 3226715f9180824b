#pragma once

#include <QString>

#include <string>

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

// Hands the application's and the stream's names, the role (taken by SDL's PipeWire back end)
// and the icon (taken by SDL releases after 2.26) to SDL for the outputs opened from now on.
// SDL keeps hints in a list of its own: the environment is not touched.
void SetStreamNames(const StreamIdentity& identity);

// SDL 2.26's PulseAudio back end has no hint for the icon and the role; the PulseAudio client
// library reads them from PULSE_PROP_<name> variables of the environment when a program
// connects. This puts the program's icon and role there, once, at start-up before any thread
// exists: the environment must not change while another thread may read it. Whatever the user
// has set in the environment already is left as it is and wins. Programs started from this one
// inherit the two variables.
void IntroduceSoundStreamsToPulseAudio();

}  // namespace kestrovan
