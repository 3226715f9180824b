#pragma once

namespace kestrovan {

// What a click on the sound button does.
enum class SoundAction { Play, Stop };

// What the sound rules may do to the main window and its media player. Play, Stop and Rewind
// report nothing: a sound that cannot be heard does not change what the button does.
class SoundWindow {
  public:
    virtual ~SoundWindow() = default;

    virtual bool SoundTimerEnabled() const = 0;
    // May throw when the platform has no timer to give; the new value is stored first.
    virtual void SetSoundTimerEnabled(bool enabled) = 0;
    virtual void PlaySound() = 0;    // from where it stopped; from the start once at the end
    virtual void StopSound() = 0;    // keeps the position
    virtual void RewindSound() = 0;  // back to the start
    // The sound button names what a click will do next; the window words it ("звук играть",
    // "звук стоп") in its language.
    virtual void SetSoundCaption(SoundAction next) = 0;
};

// The surf sound: on while its timer runs. The timer asks for play every 12 seconds, so the
// sound plays to its end, rests until the next tick, and starts over.
class SoundLoop {
  public:
    static constexpr unsigned kRetriggerMilliseconds = 12000;

    explicit SoundLoop(SoundWindow& window) : window_(window) {}

    void ToggleSound();     // the sound button
    void RetriggerSound();  // each tick of the sound timer

  private:
    SoundWindow& window_;
};

}  // namespace kestrovan
