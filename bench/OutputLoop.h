#pragma once
// The loop as the main window runs it, for sound_output_bench: the surf played again at every
// tick, the output's position sampled all along, the floor (pacat playing the decoded surf to a
// sink of its own at the same ticks) beside it, and what both recordings say of it.
#include "bench/PositionAgainstRecording.h"
#include "bench/PrivateSoundServer.h"

#include <cmath>
#include <string>
#include <vector>

namespace kestrovan {
class TMediaPlayer;
}

namespace kestrovan::bench {

constexpr double kTickSeconds = 12.0;
// The passes at the loop's start whose positions are set against the recording.
constexpr int kPositionPasses = 3;

// The surf in every form the bench plays it or sets a recording against it.
struct Surf {
    fs::path file;
    fs::path raw;   // decoded, for pacat
    fs::path hour;  // an hour of it
    DecodedSound decoded;
    std::vector<float> mono;
    double seconds = 0;
};

// The sound server with the floor's null sink beside the program's, and a recorder on each.
void StartServerAndRecorders(Setup& setup, Recorder& program, Recorder& floor);

// What happened over the loop, for the figures taken from the recordings afterwards.
struct Loop {
    double start = 0;  // the first tick
    double end = 0;    // where the last pass ends
    double passSeconds = 3 * kTickSeconds;
    double restartAt = 0;       // when the server was killed, with --restart
    double returnedAt = NAN;    // when it was started again; NAN without a restart
    std::vector<Stamp> stamps;  // the output's position every quarter second
};

// Plays `passes` passes of the surf on the opened player, a play at every tick and the floor's
// pacat at every pass; with `restart`, the server is killed one second into the second pass
// and started again at once. Ends with the sound stopped and everything recorded.
Loop PlayLoop(TMediaPlayer& player, Setup& setup, Recorder& program, Recorder& floor,
              const Surf& surf, int passes, bool restart);

// Prints the positions against the recording over the first passes and, after a restart, over
// the rest of that pass and against the wall clock around it; their figures for the summary.
std::string PrintLoopPositions(const Loop& loop, Recorder& program, const Surf& surf);

// Prints the holes of the program's and the floor's recordings over the loop; their figures.
std::string PrintLoopHoles(const Loop& loop, Recorder& program, Recorder& floor, int passes);

}  // namespace kestrovan::bench
