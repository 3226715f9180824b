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
// Stop and Previous never throw and leave their outcome in Error(). The window opens in two
// steps instead, BeginOpen and FinishOpen, so that the output's thread opens the file while the
// window goes on with its own work, and the verdict is ready by the time it is asked for.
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
    // silent. The same as BeginOpen then FinishOpen.
    void Open(const QString& fileName);
    // The first half of Open: closes whatever was open before, has the output's thread open the
    // file and returns at once, never throwing. Until FinishOpen every other operation is
    // still safe: each first waits until the file is known to be a sound or not, and when it is
    // not, finds nothing open (NotOpen) and leaves the failure for FinishOpen to throw.
    // `settling` as SoundOutput's: a window that is still making itself settles the sound with
    // Settle once it has painted.
    void BeginOpen(const QString& fileName,
                   SoundOutput::Settling settling = SoundOutput::Settling::AtOnce);
    // The second half of Open: waits until the file begun is known to be a sound, and throws
    // EMCIDeviceError with the reason when it is not (once; the player is then closed).
    // Harmless when no open was begun.
    void FinishOpen();
    // Lets a sound begun with Settling::WhenAsked find its length and meet the server now; Play
    // does that too. Harmless when nothing is open.
    void Settle();
    // Starts playing from the current position and returns at once; at the end it starts over
    // from the beginning; while playing it changes nothing.
    void Play();
    // Silences the sound and keeps the position, so Play continues from there.
    void Stop();
    // Moves back to the start of the sound; a sound that plays goes on from there.
    void Previous();
    // Stops the sound and lets the file and the output go; harmless when nothing is open. An
    // open begun is given up: FinishOpen then has nothing to tell.
    void Close();

    int Error() const { return error_; }

    // Whether the sound is playing (asked to play and not at its end).
    bool Playing() const;
    // Whether the sound has played through to its end (and not been moved since).
    bool AtEnd() const;
    // Where the sound stands, in seconds from its start.
    double PositionSeconds() const;
    bool IsOpen() const { return Output() != nullptr; }

    // For tests and benchmarks: waits, at most `bound`, until the output has carried out every
    // operation asked of it; whether it has. Where the sound goes now.
    bool WaitUntilCarriedOut(std::chrono::milliseconds bound) const;
    SoundOutput::Sink Sink() const;

  private:
    friend class MediaPlayerProbe;  // the tests' view inside (tests/sound/SoundOutputProbe.h)
    // The output once its file is known to be a sound (waiting for that the first time after
    // BeginOpen); null when nothing is open or the file begun is no sound.
    SoundOutput* Output() const;
    std::int64_t PositionFrames() const;

    // From BeginOpen on, even while the file may yet turn out to be no sound.
    std::unique_ptr<SoundOutput> output_;
    bool opening_ = false;  // an open is begun and not finished
    // Why the open begun failed, when no output's thread could be made: for FinishOpen.
    QString beginError_;
    bool playing_ = false;        // asked to play
    std::int64_t stoppedAt_ = 0;  // where a stopped sound stands
    int error_ = NoError;
};

}  // namespace kestrovan
