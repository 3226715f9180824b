#include "core/ExerciseCore.h"

namespace kestrovan {

void ExerciseCore::ShowPicture() {
    window_.SetPictureVisible(true);
    if (window_.BlinkOptionChecked()) {
        window_.SetBackground(clBlack);
    }
}

void ExerciseCore::HidePicture() {
    window_.SetPictureVisible(false);
    if (window_.BlinkOptionChecked()) {
        window_.SetBackground(clWhite);
    }
}

void ExerciseCore::ManualToggle() {
    window_.SetTimerEnabled(CycleTimer::Timer2, false);
    window_.SetTimerEnabled(CycleTimer::Timer1, false);
    window_.FocusManualButton();
    // The toggle follows FManualState alone, not what is on screen: after the cycle the two
    // may disagree, and then one toggle changes nothing visible. It shows and hides through
    // the clicks of the hidden buttons.
    if (FManualState == 0) {
        window_.ClickHideButton();
        FManualState = 1;
    } else if (FManualState == 1) {
        window_.ClickShowButton();
        FManualState = 0;
    }
}

void ExerciseCore::ApplyBackgroundChoice() {
    window_.FocusManualButton();
    window_.SetBackground(window_.WhiteOptionChecked() ? clWhite : clBlack);
}

void ExerciseCore::BlinkChanged() {
    // Switching blinking on waits for the next show or hide to set the colour.
    if (!window_.BlinkOptionChecked()) {
        window_.SetBackground(clBlack);
    }
}

void ExerciseCore::BarKeyDown(std::uint16_t key) {
    if (key == VK_SPACE) {
        ManualToggle();
    }
    window_.FocusManualButton();
}

void ExerciseCore::WhiteOptionKeyDown(std::uint16_t key) {
    if (key == VK_SPACE) {
        ManualToggle();
        window_.FocusManualButton();
    }
}

void ExerciseCore::ApplyPreset(std::int32_t milliseconds) {
    window_.SetBarPosition(DurationBar::ScrollBar1, milliseconds);
    window_.SetBarPosition(DurationBar::ScrollBar2, milliseconds);
    window_.FocusManualButton();
}

void ExerciseCore::ScrollBar1Change() {
    window_.SetDurationCaption(DurationBar::ScrollBar1, ShowDuration());
}

void ExerciseCore::ScrollBar2Change() {
    window_.SetDurationCaption(DurationBar::ScrollBar2, HideDuration());
}

void ExerciseCore::StartCycle() {
    // Disable then enable restarts Timer1 with whatever interval it holds: 1000 before the
    // first hidden phase, afterwards the hide duration that phase gave it.
    window_.SetTimerEnabled(CycleTimer::Timer1, false);
    window_.SetTimerEnabled(CycleTimer::Timer1, true);
    window_.FocusManualButton();
}

void ExerciseCore::StopCycle() {
    window_.SetTimerEnabled(CycleTimer::Timer2, false);
    window_.SetTimerEnabled(CycleTimer::Timer1, false);
    window_.SetPictureVisible(true);
    window_.SetBackground(window_.WhiteOptionChecked() ? clWhite : clBlack);
    window_.FocusManualButton();
}

void ExerciseCore::OnShowTimer() {
    window_.SetTimerEnabled(CycleTimer::Timer1, false);
    ShowPicture();
    window_.SetTimerInterval(CycleTimer::Timer2, static_cast<std::uint32_t>(ShowDuration()));
    window_.SetTimerEnabled(CycleTimer::Timer2, true);
}

void ExerciseCore::OnHideTimer() {
    window_.SetTimerEnabled(CycleTimer::Timer2, false);
    HidePicture();
    window_.SetTimerInterval(CycleTimer::Timer1, static_cast<std::uint32_t>(HideDuration()));
    window_.SetTimerEnabled(CycleTimer::Timer1, true);
}

}  // namespace kestrovan
