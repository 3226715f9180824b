#pragma once

// What SDL itself says about the process's sound output, for tests that check when the program
// holds it.
#include <SDL.h>
#include <SDL_mixer.h>

namespace kestrovan::test {

// Whether the mixer has an output open or SDL's audio is running at all (its driver may keep
// threads of its own, such as a device watcher).
inline bool SoundOutputOpen() {
    return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0 || SDL_WasInit(SDL_INIT_AUDIO) != 0;
}

}  // namespace kestrovan::test
