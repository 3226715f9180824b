#pragma once
// A practice session as a user has it, for sound_bench --session: the program full screen, the
// cycle at its fastest, the surf on; the holes heard and the program's processor share and memory.
#include "bench/PrivateSoundServer.h"
#include "bench/PrivateXServer.h"

#include <sys/types.h>

#include <string>

namespace kestrovan::bench {

// Plays the session on the program's window for `seconds` (130 at the least: a minute is
// measured near its start and another near its end); its figures go to the summary.
void PlaySession(Setup& setup, ClickWatcher& releases, Recorder& recorder, pid_t program,
                 const ScreenWindow& window, double seconds, std::string& summary);

}  // namespace kestrovan::bench
