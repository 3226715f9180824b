// The loop as the main window runs it, and what the recordings say of it.
#include "bench/OutputLoop.h"

#include "bench/RecordedHoles.h"
#include "ui/sound/MediaPlayer.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kestrovan::bench {

namespace {

// Plays the surf through the program's player at a fixed tick while stamping its position, and
// plays the same surf with pacat to a second sink for comparison. StartServerAndRecorders has to
// come first, since PlayLoop needs a running server and both recorders at work. PlayLoop gathers
// times and stamps in a Loop, which the two print functions then read beside the recordings.
// Stamps and recorded samples share the Now() clock, so one can be set against the other.
constexpr double kStampEvery = 0.25;

// Kills the server and starts it again on the same socket, the recorders with it.
void RestartServer(Setup& setup, Recorder& program, Recorder& floor) {
    // Stop joins the recorder's reading thread, which must be done before Start gives it a new
    // one; the samples already recorded are kept.
    program.Stop();
    floor.Stop();
    StopSoundServer(setup);
    StartServerAndRecorders(setup, program, floor);
}

// The pacat that plays the surf's pass to the floor's sink.
pid_t StartFloorPass(const Setup& setup, const Surf& surf) {
    return Start({"pacat", "--raw", "--format=s16le", "--rate=" + std::to_string(surf.decoded.rate),
                  "--channels=" + std::to_string(surf.decoded.channels), "--latency-msec=750", "-d",
                  "floor", surf.raw.string()},
                 {"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "pacat.log").string());
}

}  // namespace

void StartServerAndRecorders(Setup& setup, Recorder& program, Recorder& floor) {
    // The order matters: the sinks must exist before parec can record their monitors. AddNullSink
    // also makes "rec" the default again, so the player does not land on the floor's sink.
    StartSoundServer(setup);
    AddNullSink(setup, "floor");
    program.Start({"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "parec.log").string());
    floor.Start({"PULSE_SERVER=" + setup.pulseServer}, (setup.folder / "parec-floor.log").string(),
                "floor.monitor");
}

Loop PlayLoop(TMediaPlayer& player, Setup& setup, Recorder& program, Recorder& floor,
              const Surf& surf, int passes, bool restart) {
    Loop loop;
    const int rate = surf.decoded.rate;
    loop.start = Now() + 0.5;
    loop.end = loop.start + passes * loop.passSeconds;
    // With 36 s passes this is 37 s after the start. A loop of one pass ends at 36 s, so it sees
    // no restart.
    loop.restartAt = loop.start + loop.passSeconds + 1;
    std::vector<pid_t> floorPlayers;
    double nextStamp = loop.start;
    // One tick more than there are plays: for 2 passes, ticks 0 to 5 play and tick 6, at 72 s,
    // just keeps the stamps coming until the last pass ends.
    for (int tick = 0; tick <= passes * 3; ++tick) {
        const double tickAt = loop.start + tick * kTickSeconds;
        while (Now() < tickAt) {
            // NAN in returnedAt means "not restarted yet"; setting it below keeps the restart from
            // happening twice.
            if (restart && std::isnan(loop.returnedAt) && Now() >= loop.restartAt) {
                RestartServer(setup, program, floor);
                loop.returnedAt = Now();
                std::printf("server restarted %.1f s into the loop; load %s\n",
                            loop.returnedAt - loop.start, LoadAverage().c_str());
            }
            // Wakes for the stamp or the tick, whichever is nearer. Either may already be past,
            // after a restart for instance, hence the floor of zero; overdue stamps are then taken
            // back to back, each with its real moment.
            Sleep(std::max(0.0, std::min(nextStamp, tickAt) - Now()));
            if (Now() >= nextStamp) {
                const double before = Now();
                const double frame = player.PositionSeconds() * rate;
                const double after = Now();
                loop.stamps.push_back({(before + after) / 2, frame, player.Playing()});
                nextStamp += kStampEvery;
            }
        }
        if (tick == passes * 3) {
            break;
        }
        player.Play();
        if (tick % 3 == 0) {
            floorPlayers.push_back(StartFloorPass(setup, surf));
        }
    }
    player.Stop();
    player.Previous();
    // The holes are looked for up to 0.1 s before the loop's end, so both recordings must have got
    // past it first.
    program.WaitUntilRecorded(loop.end + 0.3);
    floor.WaitUntilRecorded(loop.end + 0.3);
    for (pid_t& floorPlayer : floorPlayers) {
        Stop(floorPlayer);
    }
    return loop;
}

std::string PrintLoopPositions(const Loop& loop, Recorder& program, const Surf& surf) {
    const bool restarted = !std::isnan(loop.returnedAt);
    const int rate = surf.decoded.rate;
    std::vector<Stamp> firstPasses;
    std::vector<Stamp> returned;
    for (const Stamp& stamp : loop.stamps) {
        // Without a restart this takes the first 108 s; with one, just the 37 s before the server
        // was killed.
        if (stamp.at < loop.start + kPositionPasses * loop.passSeconds &&
            (!restarted || stamp.at < loop.restartAt)) {
            firstPasses.push_back(stamp);
        } else if (restarted && stamp.at > loop.returnedAt + 2 &&
                   stamp.at < loop.start + 2 * loop.passSeconds - 1) {
            // The rest of the pass the server came back in: a pass that comes back late misses
            // its tick, and the passes after it no longer start on the ticks counted here.
            returned.push_back(stamp);
        }
    }
    if (restarted) {
        // The output's own position against the wall clock around the restart, a stamp every
        // quarter second: where it loses or gains time shows without the recording.
        std::printf(
            "position against the wall clock around the restart (s after the loop's "
            "start: ms):");
        for (const Stamp& stamp : loop.stamps) {
            if (stamp.at > loop.restartAt - 1 && stamp.at < loop.returnedAt + 3) {
                // The pass the restart falls in, the second. A stamp 36.75 s into the loop at
                // frame 30870 of a 44100 Hz sound stands at 700 ms where the clock says 750, and
                // prints as -50.
                const double passStart = loop.start + loop.passSeconds;
                std::printf(" %.2f: %+.0f;", stamp.at - loop.start,
                            stamp.frame * 1000 / rate - (stamp.at - passStart) * 1000);
            }
        }
        std::printf(" (the server was started again %.2f s after the loop's start)\n",
                    loop.returnedAt - loop.start);
    }
    std::string summary = PrintPositionErrors(
        "the first three passes",
        CompareWithRecording(firstPasses, program, surf.mono, rate, loop.start, loop.passSeconds),
        "position");
    // The same stamps again, with the recorded moments told the other way: a gap between the two
    // sets of figures comes from how the monitor delivered its samples, not from the player.
    summary +=
        PrintPositionErrors("the first three passes, by the recording's steady clock",
                            CompareWithRecording(firstPasses, program, surf.mono, rate, loop.start,
                                                 loop.passSeconds, Moments::SteadyClock),
                            "steady_position");
    if (restarted) {
        summary += PrintPositionErrors(
            "the rest of the pass after the server's restart",
            CompareWithRecording(returned, program, surf.mono, rate, loop.start, loop.passSeconds),
            "restart_position");
    }
    return summary;
}

std::string PrintLoopHoles(const Loop& loop, Recorder& program, Recorder& floor, int passes) {
    std::string summary;
    char figures[200];
    for (const auto& [who, heard] :
         {std::pair<const char*, Recorder*>{"program", &program}, {"floor", &floor}}) {
        std::snprintf(figures, sizeof figures, "%s, %d passes:\n", who, passes);
        const std::optional<Holes> holes =
            PrintHolesAfterFirstSound(who, *heard, loop.start, loop.end - 0.1, summary, figures);
        // A recording without a result adds no figures here, but the other one is still reported.
        if (!holes) {
            continue;
        }
        std::snprintf(figures, sizeof figures,
                      " %s_passes=%d %s_longest_below10_ms=%.0f %s_over500=%d", who, passes, who,
                      holes->longestMs, who, holes->over500);
        summary += figures;
    }
    return summary;
}

}  // namespace kestrovan::bench
