#pragma once
// The children the start-up bench spawns and times, one a mode: the program started as main()
// starts it (with or without a remembered photo), a bare Qt window (with or without one label),
// the same controls as the program's window in plain Qt, and the description of that window for
// them. Each child prints one line a moment: the monotonic clock and the window thread's CPU time
// in nanoseconds, then what has just been done.
#include <cstdint>

namespace kestrovan::bench {

// The moments the bench reads from every child, beside the program's own steps.
inline constexpr const char* kFirstPaint = "first paint";
inline constexpr const char* kPhotoShown = "photo shown";

enum class Child { kProgram, kProgramWithPhoto, kBare, kBareWithText, kReplica, kDescribe };

// The clock the children's moments are told in, so that the bench can take them from its own.
std::int64_t MonotonicNanoseconds();

// Runs this process as the child `kind`, with the bench's command line (the replica takes its
// window's description from the file argv[2]); the child's exit code.
int RunChild(int argc, char** argv, Child kind);

}  // namespace kestrovan::bench
