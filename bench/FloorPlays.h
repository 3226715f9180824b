#pragma once
// The loops' floor for sound_bench: the surf played by paplay, the sound server's own player, on
// the same server and load as the program, each play's span set against the file's own.
#include "bench/PrivateSoundServer.h"

#include <string>

namespace kestrovan::bench {

// The loops' floor: the surf played through the same server, under the same load, by paplay
// with the program's buffer (750 ms), one play after another. Each play's span from its first
// sound to its last, by the moments the recording arrived, against the file's own span: a
// server that falls behind stretches every client's sound alike.
void PlayFloorLoops(const Setup& setup, Recorder& recorder, const fs::path& surf, int plays,
                    std::string& summary);

}  // namespace kestrovan::bench
