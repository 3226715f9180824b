#pragma once
// The sound output's position against where in the surf the recording of the sink stood at the
// same moment, for sound_output_bench: what the window shows against what was heard.
#include "bench/PrivateSoundServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::bench {

// Both channels of the decoded surf averaged, as a mono recording mixes them.
std::vector<float> Mono(const DecodedSound& sound);

struct Stamp {
    double at;     // the moment, midway through the call
    double frame;  // where the output said the sound stands
    bool playing;
};

struct PositionErrors {
    std::vector<double> absolute;  // |position - heard|, ms
    std::vector<double> signed_;   // position - heard, ms
    // heard - what the wall clock says since the tick that started the pass, ms: the time the
    // sound takes to start, plus whatever it has lost or gained since
    std::vector<double> againstClock;
    int unplaced = 0;  // stamps whose recording could not be placed in the surf
};

// How the moment of each recorded sample is told: when parec's read brought it (it asks for 2 ms
// at a time), or by the recording's steady clock (Recorder::SteadySampleAt), which a monitor that
// hands its samples over in bursts does not shift.
enum class Moments { Arrival, SteadyClock };

// Each stamp's position against the surf's frame the recording holds at that moment; the passes
// start at `loopStart`, one every `passSeconds`.
PositionErrors CompareWithRecording(const std::vector<Stamp>& stamps, Recorder& recorder,
                                    const std::vector<float>& surf, int rate, double loopStart,
                                    double passSeconds, Moments moments = Moments::Arrival);

// Prints the errors of `what`; their figures for the summary line, named after `tag`.
std::string PrintPositionErrors(const char* what, const PositionErrors& errors,
                                const std::string& tag);

}  // namespace kestrovan::bench
