// The sound button and the sound timer against a window that records every effect in order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/SoundLoop.h"

namespace kestrovan {
namespace {

class RecordingSoundWindow : public SoundWindow {
  public:
    std::vector<std::string> log;
    bool timerEnabled = false;
    bool refuseTimer = false;
    SoundAction caption = SoundAction::Play;

    bool SoundTimerEnabled() const override { return timerEnabled; }
    void SetSoundTimerEnabled(bool enabled) override {
        log.push_back(enabled ? "timer on" : "timer off");
        const bool changed = timerEnabled != enabled;
        timerEnabled = enabled;
        if (changed && enabled && refuseTimer) {
            throw std::runtime_error("Not enough timers available");
        }
    }
    void PlaySound() override { log.push_back("play"); }
    void StopSound() override { log.push_back("stop"); }
    void RewindSound() override { log.push_back("rewind"); }
    void SetSoundCaption(SoundAction next) override {
        caption = next;
        log.push_back(next == SoundAction::Play ? "caption play" : "caption stop");
    }
};

using Log = std::vector<std::string>;

TEST(SoundLoop, ToggleSwitchesOnAndOffInOrder) {
    RecordingSoundWindow window;
    SoundLoop sound(window);

    sound.ToggleSound();
    EXPECT_EQ(window.log, (Log{"timer on", "play", "caption stop"}));
    EXPECT_TRUE(window.timerEnabled);

    window.log.clear();
    sound.ToggleSound();
    EXPECT_EQ(window.log, (Log{"timer off", "stop", "rewind", "caption play"}));
    EXPECT_FALSE(window.timerEnabled);
}

TEST(SoundLoop, EachTickAsksToPlayAgain) {
    RecordingSoundWindow window;
    SoundLoop sound(window);
    sound.ToggleSound();
    window.log.clear();
    sound.RetriggerSound();
    sound.RetriggerSound();
    EXPECT_EQ(window.log, (Log{"play", "play"}));
    EXPECT_EQ(window.caption, SoundAction::Stop);
}

TEST(SoundLoop, ARefusedTimerStopsSwitchingOnBeforePlayAndTheNextClickSwitchesOff) {
    RecordingSoundWindow window;
    window.refuseTimer = true;
    SoundLoop sound(window);
    EXPECT_THROW(sound.ToggleSound(), std::runtime_error);
    EXPECT_EQ(window.log, (Log{"timer on"}));
    EXPECT_TRUE(window.timerEnabled) << "the new value is stored before the failure";
    EXPECT_EQ(window.caption, SoundAction::Play);

    window.log.clear();
    sound.ToggleSound();
    EXPECT_EQ(window.log, (Log{"timer off", "stop", "rewind", "caption play"}));
}

}  // namespace
}  // namespace kestrovan
