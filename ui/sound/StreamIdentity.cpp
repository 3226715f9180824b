#include "ui/sound/StreamIdentity.h"

#include <QFileInfo>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace kestrovan {

namespace {

// The name the desktop entry and the icon theme know the program by
// (packaging/example.kestrovan.Kestrovan.desktop.in).
constexpr const char* kIconName = "example.kestrovan.Kestrovan";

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
    return {"Kestrovan", kIconName, QFileInfo(fileName).fileName().toStdString(), "music"};
}

StreamIdentityScope::StreamIdentityScope(const StreamIdentity& identity) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, identity.applicationName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, identity.mediaName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, identity.role.c_str());
    SDL_SetHint(kIconNameHint, identity.iconName.c_str());
    const std::pair<const char*, const std::string*> properties[] = {
        {"application.icon_name", &identity.iconName},
        {"media.role", &identity.role},
    };
    for (const auto& [property, value] : properties) {
        if (UserSetsProperty(property)) {
            continue;
        }
        const std::string variable = std::string("PULSE_PROP_") + property;
        if (setenv(variable.c_str(), value->c_str(), 1) == 0) {
            setVariables_.push_back(variable);
        }
    }
}

StreamIdentityScope::~StreamIdentityScope() {
    for (const char* hint : {SDL_HINT_AUDIO_DEVICE_APP_NAME, SDL_HINT_AUDIO_DEVICE_STREAM_NAME,
                             SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, kIconNameHint}) {
        SDL_ResetHint(hint);
    }
    for (const std::string& variable : setVariables_) {
        unsetenv(variable.c_str());
    }
}

}  // namespace kestrovan
