#pragma once
// How long a click on a sound button takes to be heard, and how long the next click takes to
// silence it, for sound_bench: measured in the recording of the sink against the moments the X
// server took the clicks.
#include "bench/PrivateSoundServer.h"
#include "bench/PrivateXServer.h"

#include <vector>

namespace kestrovan::bench {

struct Switching {
    std::vector<double> on;   // ms from the click to the first sound
    std::vector<double> off;  // ms from the click to silence
    std::vector<double> xdotool;
};

// Switches the sound on and off at the button under the pointer `times` times, `playing` seconds
// on and a pause to listen between.
Switching MeasureSwitching(const Setup& setup, ClickWatcher& releases, Recorder& recorder,
                           int times, double playing);

// Prints the switching of `who`, with every switch-on and switch-off.
void PrintSwitching(const char* who, const Switching& s, ClickWatcher& releases);

}  // namespace kestrovan::bench
