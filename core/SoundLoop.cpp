#include "core/SoundLoop.h"

namespace kestrovan {

const std::string SoundLoop::kPlayCaption = "звук играть";
const std::string SoundLoop::kStopCaption = "звук стоп";

void SoundLoop::ToggleSound() {
    if (!window_.SoundTimerEnabled()) {
        window_.SetSoundTimerEnabled(true);
        window_.PlaySound();
        window_.SetSoundCaption(kStopCaption);
        return;
    }
    window_.SetSoundTimerEnabled(false);
    window_.StopSound();
    window_.RewindSound();
    window_.SetSoundCaption(kPlayCaption);
}

void SoundLoop::RetriggerSound() {
    window_.PlaySound();
}

}  // namespace kestrovan
