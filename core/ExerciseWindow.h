#pragma once

#include <cstdint>

#include "core/Colors.h"

namespace kestrovan {

// The two cycle timers: Timer1 ends a hidden phase (shows), Timer2 ends a shown phase (hides).
enum class CycleTimer { Timer1, Timer2 };

// The two duration bars: ScrollBar1 holds the show duration, ScrollBar2 the hide duration.
enum class DurationBar { ScrollBar1, ScrollBar2 };

// Everything the exercise rules may do to the main window. The window implements it; tests
// implement it with a fake that records each call in order.
class ExerciseWindow {
  public:
    virtual ~ExerciseWindow() = default;

    virtual void SetPictureVisible(bool visible) = 0;
    virtual void SetBackground(TColor color) = 0;
    virtual bool WhiteOptionChecked() const = 0;
    virtual bool BlinkOptionChecked() const = 0;
    virtual void FocusManualButton() = 0;
    // Trigger the click of the hidden show button (Button1) or hide button (Button2); their
    // click handlers run ShowPicture and HidePicture.
    virtual void ClickShowButton() = 0;
    virtual void ClickHideButton() = 0;

    // May throw when the platform has no timer to give; the new value is stored first.
    virtual void SetTimerEnabled(CycleTimer timer, bool enabled) = 0;
    virtual void SetTimerInterval(CycleTimer timer, std::uint32_t milliseconds) = 0;

    // Reading a bar gives its position; setting it may run the bar's change handler before
    // returning (only when the position really changes).
    virtual std::int32_t BarPosition(DurationBar bar) const = 0;
    virtual void SetBarPosition(DurationBar bar, std::int32_t position) = 0;
    // The label under a bar (Label1 under ScrollBar1, Label2 under ScrollBar2) names the bar's
    // duration: the window words it ("показ  ", "скрыть  ", then the number) in its language.
    virtual void SetDurationCaption(DurationBar bar, std::int32_t milliseconds) = 0;
};

}  // namespace kestrovan
