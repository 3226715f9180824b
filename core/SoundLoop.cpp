#include "core/SoundLoop.h"

namespace kestrovan {

void SoundLoop::ToggleSound() {
    if (!window_.SoundTimerEnabled()) {
        window_.SetSoundTimerEnabled(true);
        window_.PlaySound();
        window_.SetSoundCaption(SoundAction::Stop);
        return;
    }
    window_.SetSoundTimerEnabled(false);
    window_.StopSound();
    window_.RewindSound();
    window_.SetSoundCaption(SoundAction::Play);
}

void SoundLoop::RetriggerSound() {
    window_.PlaySound();
}

}  // namespace kestrovan
