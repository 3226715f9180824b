// The exercise rules against a window that records every effect in order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ExerciseCore.h"

namespace kestrovan {
namespace {

std::string Name(CycleTimer timer) {
    return timer == CycleTimer::Timer1 ? "Timer1" : "Timer2";
}
std::string Name(DurationBar bar) {
    return bar == DurationBar::ScrollBar1 ? "ScrollBar1" : "ScrollBar2";
}
std::string Name(TColor color) {
    return color == clWhite ? "white" : color == clBlack ? "black" : "other";
}

// Holds the state the real window keeps in its controls and logs each effect.
class RecordingWindow : public ExerciseWindow {
  public:
    std::vector<std::string> log;
    bool pictureVisible = true;
    TColor background = clBlack;
    bool whiteOption = false;
    bool blinkOption = true;
    std::map<CycleTimer, bool> enabled{{CycleTimer::Timer1, false}, {CycleTimer::Timer2, false}};
    std::map<CycleTimer, std::uint32_t> interval{{CycleTimer::Timer1, 1000},
                                                 {CycleTimer::Timer2, 3000}};
    std::map<DurationBar, std::int32_t> position{{DurationBar::ScrollBar1, 50},
                                                 {DurationBar::ScrollBar2, 50}};
    std::map<DurationBar, std::optional<std::int32_t>> caption;  // nothing until a duration
    ExerciseCore* core = nullptr;  // runs the handlers of the bars and buttons like the window
    bool refuseTimers = false;

    void SetPictureVisible(bool visible) override {
        pictureVisible = visible;
        log.push_back(visible ? "picture shown" : "picture hidden");
    }
    void SetBackground(TColor color) override {
        background = color;
        log.push_back("background " + Name(color));
    }
    bool WhiteOptionChecked() const override { return whiteOption; }
    bool BlinkOptionChecked() const override { return blinkOption; }
    void FocusManualButton() override { log.push_back("focus manual"); }
    // The hidden buttons' click handlers run the core's show and hide, as in the window.
    void ClickShowButton() override {
        log.push_back("click Button1");
        core->ShowPicture();
    }
    void ClickHideButton() override {
        log.push_back("click Button2");
        core->HidePicture();
    }
    void SetTimerEnabled(CycleTimer timer, bool value) override {
        log.push_back(Name(timer) + (value ? " on" : " off"));
        const bool changed = enabled[timer] != value;
        enabled[timer] = value;
        if (changed && value && refuseTimers) {
            throw std::runtime_error("Not enough timers available");
        }
    }
    void SetTimerInterval(CycleTimer timer, std::uint32_t milliseconds) override {
        interval[timer] = milliseconds;
        log.push_back(Name(timer) + " interval " + std::to_string(milliseconds));
    }
    std::int32_t BarPosition(DurationBar bar) const override { return position.at(bar); }
    void SetBarPosition(DurationBar bar, std::int32_t value) override {
        log.push_back(Name(bar) + " := " + std::to_string(value));
        const std::int32_t clamped = std::clamp(value, 50, 60000);
        if (clamped == position[bar]) {
            return;
        }
        position[bar] = clamped;
        bar == DurationBar::ScrollBar1 ? core->ScrollBar1Change() : core->ScrollBar2Change();
    }
    void SetDurationCaption(DurationBar bar, std::int32_t milliseconds) override {
        caption[bar] = milliseconds;
        log.push_back(Name(bar) + " caption " + std::to_string(milliseconds));
    }
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
};

class ExerciseCoreTest : public ::testing::Test {
  protected:
    ExerciseCoreTest() { window.core = &core; }
    RecordingWindow window;
    ExerciseCore core{window};
};

using Log = std::vector<std::string>;

TEST_F(ExerciseCoreTest, ManualToggleStopsTheCycleFocusesAndClicksHideThenShow) {
    core.ManualToggle();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "focus manual", "click Button2",
                                     "picture hidden", "background white"}));
    EXPECT_EQ(core.ManualState(), 1);
    core.ManualToggle();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "focus manual", "click Button1",
                                     "picture shown", "background black"}));
    EXPECT_EQ(core.ManualState(), 0);
}

// Every combination of the two options with show, hide and the toggle.
struct BackgroundCase {
    bool white;
    bool blink;
    TColor before;
    TColor afterHide;
    TColor afterShow;
};

class BackgroundRules : public ExerciseCoreTest,
                        public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundRules, ShowAndHideFollowTheBlinkOptionOnly) {
    const BackgroundCase& c = GetParam();
    window.whiteOption = c.white;
    window.blinkOption = c.blink;
    window.background = c.before;
    core.HidePicture();
    EXPECT_FALSE(window.pictureVisible);
    EXPECT_EQ(window.background, c.afterHide);
    core.ShowPicture();
    EXPECT_TRUE(window.pictureVisible);
    EXPECT_EQ(window.background, c.afterShow);
    window.background = c.before;
    core.ManualToggle();  // the toggle hides by the same rule, ignoring the white option
    EXPECT_EQ(window.background, c.afterHide);
}

INSTANTIATE_TEST_SUITE_P(AllOptions, BackgroundRules,
                         ::testing::Values(BackgroundCase{false, true, clBlack, clWhite, clBlack},
                                           BackgroundCase{true, true, clWhite, clWhite, clBlack},
                                           BackgroundCase{false, false, clBlack, clBlack, clBlack},
                                           BackgroundCase{true, false, clWhite, clWhite, clWhite}));

TEST_F(ExerciseCoreTest, WhiteOptionAppliesAtOnceAndFocusesFirst) {
    window.whiteOption = true;
    core.ApplyBackgroundChoice();
    EXPECT_EQ(window.TakeLog(), (Log{"focus manual", "background white"}));
    window.whiteOption = false;
    core.ApplyBackgroundChoice();
    EXPECT_EQ(window.TakeLog(), (Log{"focus manual", "background black"}));
}

TEST_F(ExerciseCoreTest, BlinkOffTurnsBlackEvenWithWhiteOptionAndBlinkOnWaits) {
    window.whiteOption = true;
    window.background = clWhite;
    window.blinkOption = false;
    core.BlinkChanged();
    EXPECT_EQ(window.TakeLog(), (Log{"background black"}));
    window.blinkOption = true;
    core.BlinkChanged();
    EXPECT_TRUE(window.TakeLog().empty());  // no focus move either
}

TEST_F(ExerciseCoreTest, OptionOrderDecidesTheBackgroundWhileToggling) {
    // Blink off, then white on: white stays while toggling.
    window.blinkOption = false;
    core.BlinkChanged();
    window.whiteOption = true;
    core.ApplyBackgroundChoice();
    core.ManualToggle();
    core.ManualToggle();
    EXPECT_EQ(window.background, clWhite);
    // White on, then blink off: black stays.
    window.blinkOption = true;
    core.ApplyBackgroundChoice();
    window.blinkOption = false;
    core.BlinkChanged();
    core.ManualToggle();
    core.ManualToggle();
    EXPECT_EQ(window.background, clBlack);
}

TEST_F(ExerciseCoreTest, ToggleFollowsManualStateNotVisibility) {
    core.StartCycle();
    core.OnShowTimer();
    core.OnHideTimer();  // the cycle has just hidden the picture; FManualState is still 0
    ASSERT_FALSE(window.pictureVisible);
    core.ManualToggle();
    EXPECT_FALSE(window.pictureVisible);
    EXPECT_FALSE(window.enabled[CycleTimer::Timer1]);
    EXPECT_FALSE(window.enabled[CycleTimer::Timer2]);
    core.ManualToggle();
    EXPECT_TRUE(window.pictureVisible);
}

TEST_F(ExerciseCoreTest, BarKeysToggleOnSpaceAndAlwaysSendTheFocusHome) {
    core.BarKeyDown(VK_SPACE);
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "focus manual", "click Button2",
                                     "picture hidden", "background white", "focus manual"}));
    for (std::uint16_t key : std::initializer_list<std::uint16_t>{16, 13, 27, 37, 39, 33, 36}) {
        core.BarKeyDown(key);
        EXPECT_EQ(window.TakeLog(), (Log{"focus manual"})) << "key " << key;
    }
}

TEST_F(ExerciseCoreTest, WhiteOptionKeysTakeOnlySpace) {
    core.WhiteOptionKeyDown(39);
    EXPECT_TRUE(window.TakeLog().empty());
    core.WhiteOptionKeyDown(VK_SPACE);
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "focus manual", "click Button2",
                                     "picture hidden", "background white", "focus manual"}));
}

TEST_F(ExerciseCoreTest, PresetSetsBothBarsThenFocuses) {
    core.ApplyPreset(15000);
    EXPECT_EQ(window.TakeLog(),
              (Log{"ScrollBar1 := 15000", "ScrollBar1 caption 15000", "ScrollBar2 := 15000",
                   "ScrollBar2 caption 15000", "focus manual"}));
    EXPECT_EQ(core.ShowDuration(), 15000);
    EXPECT_EQ(core.HideDuration(), 15000);
}

TEST_F(ExerciseCoreTest, PresetAtTheCurrentValuesLeavesTheLabels) {
    core.ApplyPreset(50);
    EXPECT_FALSE(window.caption[DurationBar::ScrollBar1].has_value());
    EXPECT_FALSE(window.caption[DurationBar::ScrollBar2].has_value());
    EXPECT_EQ(window.TakeLog(), (Log{"ScrollBar1 := 50", "ScrollBar2 := 50", "focus manual"}));
}

TEST_F(ExerciseCoreTest, CycleRunsShowThenHideWithDurationsReadAtEachPhase) {
    window.position[DurationBar::ScrollBar1] = 200;
    window.position[DurationBar::ScrollBar2] = 300;
    core.StartCycle();  // restarts Timer1 with the interval it has: no interval is set
    EXPECT_EQ(window.TakeLog(), (Log{"Timer1 off", "Timer1 on", "focus manual"}));
    core.OnShowTimer();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer1 off", "picture shown", "background black",
                                     "Timer2 interval 200", "Timer2 on"}));
    window.position[DurationBar::ScrollBar1] = 700;  // moved during the shown phase
    core.OnHideTimer();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "picture hidden", "background white",
                                     "Timer1 interval 300", "Timer1 on"}));
    core.OnShowTimer();  // the next shown phase takes the new value
    EXPECT_EQ(window.TakeLog(), (Log{"Timer1 off", "picture shown", "background black",
                                     "Timer2 interval 700", "Timer2 on"}));
}

TEST_F(ExerciseCoreTest, StopShowsThePictureWithTheWhiteOptionsColour) {
    window.whiteOption = true;
    core.StartCycle();
    core.OnShowTimer();
    core.OnHideTimer();
    window.TakeLog();
    core.StopCycle();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "picture shown",
                                     "background white", "focus manual"}));
    EXPECT_EQ(core.ManualState(), 0);
}

TEST_F(ExerciseCoreTest, RestartAfterStopKeepsTheLastHideDuration) {
    window.position[DurationBar::ScrollBar2] = 400;
    core.StartCycle();
    core.OnShowTimer();
    core.OnHideTimer();
    core.StopCycle();
    window.position[DurationBar::ScrollBar2] = 9000;
    core.StartCycle();
    EXPECT_TRUE(window.enabled[CycleTimer::Timer1]);
    EXPECT_EQ(window.interval[CycleTimer::Timer1], 400u);
}

TEST_F(ExerciseCoreTest, StartWhileWaitingToHideLeavesBothRunning) {
    core.StartCycle();
    core.OnShowTimer();
    core.StartCycle();
    EXPECT_TRUE(window.enabled[CycleTimer::Timer1]);
    EXPECT_TRUE(window.enabled[CycleTimer::Timer2]);
    core.OnHideTimer();  // whichever fires first disables itself and arms the other
    EXPECT_TRUE(window.enabled[CycleTimer::Timer1]);
    EXPECT_FALSE(window.enabled[CycleTimer::Timer2]);
}

// A timer the platform refuses ends the step at that call: nothing after it runs. Stop and the
// manual toggle still switch both timers off as always.
TEST_F(ExerciseCoreTest, TimerFailureEndsTheStepAtTheRefusedTimer) {
    core.StartCycle();
    core.OnShowTimer();
    window.refuseTimers = true;
    window.TakeLog();
    EXPECT_THROW(core.OnHideTimer(), std::runtime_error);
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "picture hidden", "background white",
                                     "Timer1 interval 50", "Timer1 on"}));
    EXPECT_THROW(core.StartCycle(), std::runtime_error);
    EXPECT_EQ(window.TakeLog(), (Log{"Timer1 off", "Timer1 on"}));  // no focus move
    window.refuseTimers = false;
    core.StopCycle();
    EXPECT_EQ(window.TakeLog(), (Log{"Timer2 off", "Timer1 off", "picture shown",
                                     "background black", "focus manual"}));
}

}  // namespace
}  // namespace kestrovan
