#pragma once

#include <cstdint>

#include "core/ExerciseWindow.h"

namespace kestrovan {

// The rules of the exercise: the manual toggle, the background options, the durations and
// presets, and the automatic show/hide cycle. All state but FManualState lives in the window's
// controls and is reached through ExerciseWindow.
class ExerciseCore {
  public:
    explicit ExerciseCore(ExerciseWindow& window) : window_(window) {}

    // Display and manual toggle. ShowPicture and HidePicture are the click actions of the hidden
    // buttons Button1 and Button2, which the manual toggle clicks.
    void ShowPicture();
    void HidePicture();
    void ManualToggle();
    void ApplyBackgroundChoice();
    void BlinkChanged();
    // Key-down on one of the four bars: Space toggles; every key sends the focus home.
    void BarKeyDown(std::uint16_t key);
    // Key-down on the white-background box: only Space is taken.
    void WhiteOptionKeyDown(std::uint16_t key);

    // Durations and presets.
    std::int32_t ShowDuration() const { return window_.BarPosition(DurationBar::ScrollBar1); }
    std::int32_t HideDuration() const { return window_.BarPosition(DurationBar::ScrollBar2); }
    void ApplyPreset(std::int32_t milliseconds);
    void ScrollBar1Change();
    void ScrollBar2Change();

    // The automatic cycle.
    void StartCycle();
    void StopCycle();
    void OnShowTimer();
    void OnHideTimer();

    std::int32_t ManualState() const { return FManualState; }

  private:
    ExerciseWindow& window_;
    // 0: the next manual toggle hides the picture; 1: it shows it.
    std::int32_t FManualState = 0;
};

}  // namespace kestrovan
