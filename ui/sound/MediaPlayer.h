#pragma once

#include "ui/common/Errors.h"
#include "ui/sound/SoundOutput.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace kestrovan {

// The media device could not open the sound: the failure's kind as the user is told it.
class EMCIDeviceError : public EError {
  public:
    using EError::EError;
};

// The invisible media player of the main window: opens one sound file and plays, stops and
// rewinds it. The file is decoded and played on the sound output's own thread (SoundOutput):
// the desktop's sound server, else ALSA's default device, else a silent stand-in. This class
// keeps what the window sees (playing or not, where it stands) and posts each change to the
// output and returns at once: the window's thread never waits on the sound server. What it reads
// right after a change (where the sound stands, whether it has ended) is what it asked for, until
// the output's thread reports how it goes.
//
// Open waits until the file is known to be a sound and throws EError when it is not; Play,
// Stop and Previous never throw and leave their outcome in Error().
class TMediaPlayer {
  public:
    // Values of Error(): what the last operation ran into.
    enum ErrorCode : int {
        NoError = 0,
        NotOpen = 1,     // no file is open
        LoadFailed = 3,  // the file could not be read as a sound
    };

    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // Opens the file and checks that it is a sound, returning once that is done; a relative
    // name is resolved against the working directory. Closes whatever was open before. Throws
    // EMCIDeviceError with the reason when the file is no sound. Leaves the sound at its start,
    // silent.
    void Open(const QString& fileName);
    // Starts playing from the current position and returns at once; at the end it starts over
    // from the beginning; while playing it changes nothing.
    void Play();
    // Silences the sound and keeps the position, so Play continues from there.
    void Stop();
    // Moves back to the start of the sound; a sound that plays goes on from there.
    void Previous();
    // Stops the sound and lets the file and the output go; harmless when nothing is open.
    void Close();

    int Error() const { return error_; }

    // Whether the sound is playing (asked to play and not at its end).
    bool Playing() const;
    // Whether the sound has played through to its end (and not been moved since).
    bool AtEnd() const;
    // Where the sound stands, in seconds from its start.
    double PositionSeconds() const;
    bool IsOpen() const { return output_ != nullptr; }

    // For tests and benchmarks: waits, at most `bound`, until the output has carried out every
    // operation asked of it; whether it has. Where the sound goes now.
    bool WaitUntilCarriedOut(std::chrono::milliseconds bound) const;
    SoundOutput::Sink Sink() const;

  private:
    std::int64_t PositionFrames() const;

    std::unique_ptr<SoundOutput> output_;
    bool playing_ = false;        // asked to play
    std::int64_t stoppedAt_ = 0;  // where a stopped sound stands
    int error_ = NoError;
};

}  // namespace kestrovan
