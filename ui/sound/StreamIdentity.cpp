#include "ui/sound/StreamIdentity.h"

#include <QFileInfo>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrovan {

namespace {

// The name the desktop entry and the icon theme know the program by
// (packaging/example.kestrovan.Kestrovan.desktop.in).
constexpr const char* kIconName = "example.kestrovan.Kestrovan";
constexpr const char* kRole = "music";

// Taken by SDL releases after 2.26 (SDL_HINT_AUDIO_DEVICE_APP_ICON_NAME); older ones ignore it.
constexpr const char* kIconNameHint = "SDL_AUDIO_DEVICE_APP_ICON_NAME";

// Whether the user already names the property for the PulseAudio client library, one by one or
// in the list of PULSE_PROP.
bool UserSetsProperty(const std::string& property) {
    for (const std::string prefix : {"PULSE_PROP_", "PULSE_PROP_OVERRIDE_"}) {
        if (std::getenv((prefix + property).c_str()) != nullptr) {
            return true;
        }
    }
    for (const char* list : {"PULSE_PROP", "PULSE_PROP_OVERRIDE"}) {
        const char* value = std::getenv(list);
        if (value != nullptr && std::strstr(value, property.c_str()) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

StreamIdentity SoundStreamIdentity(const QString& fileName) {
    return {"Kestrovan", kIconName, QFileInfo(fileName).fileName().toStdString(), kRole};
}

void SetStreamNames(const StreamIdentity& identity) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, identity.applicationName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, identity.mediaName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, identity.role.c_str());
    SDL_SetHint(kIconNameHint, identity.iconName.c_str());
}

void IntroduceSoundStreamsToPulseAudio() {
    const std::pair<const char*, const char*> properties[] = {
        {"application.icon_name", kIconName},
        {"media.role", kRole},
    };
    for (const auto& [property, value] : properties) {
        if (!UserSetsProperty(property)) {
            setenv((std::string("PULSE_PROP_") + property).c_str(), value, 1);
        }
    }
}

}  // namespace kestrovan
