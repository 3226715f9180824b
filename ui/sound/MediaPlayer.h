#pragma once

#include <QString>

#include <thread>

// The music handle SDL_mixer hands out and SDL's file stream; their definitions stay inside the
// libraries.
struct _Mix_Music;
struct SDL_RWops;

#include "ui/common/Errors.h"

namespace kestrovan {

// The media device could not open the sound: the failure's kind as the user is told it.
class EMCIDeviceError : public EError {
  public:
    using EError::EError;
};

// The invisible media player of the main window: opens one sound file and plays, stops and
// rewinds it on SDL_mixer. Open waits until the file is known to be playable and throws EError
// when it is not; Play, Stop and Previous never throw and leave their outcome in Error().
//
// The sound output is held only while there is something to play from: from Play until
// Previous or Close. An open output costs the machine even while silent (SDL's output thread
// hands the device a buffer dozens of times a second) and finding it can take a while where
// there is no sound card, so neither happens before the sound is first wanted. Stopped at the
// start, the player holds the open file and nothing else. Closing the output waits for the
// device to take its last buffers (about 0.1 s), so Previous lets a thread of its own do that;
// whatever uses the mixer next waits for it.
//
// SDL's audio device and its music channel exist once per process, so one player is open at a
// time (the main window owns exactly one).
class TMediaPlayer {
  public:
    // Values of Error(): what the last operation ran into.
    enum ErrorCode : int {
        NoError = 0,
        NotOpen = 1,         // no file is open
        DeviceFailed = 2,    // no audio output, not even the silent one
        LoadFailed = 3,      // the file could not be read as a sound
        PlaybackFailed = 4,  // the mixer refused to start the music
        SeekFailed = 5,      // the decoder could not move to the start
    };

    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // Opens the file and has the mixer read it as a sound, returning once that is done; a
    // relative name is resolved against the working directory. Closes whatever was open before.
    // Throws EError with SDL's or SDL_mixer's message when the file cannot be played. Leaves the
    // sound output closed, at the start of the sound.
    void Open(const QString& fileName);
    // Starts playing from the current position and returns at once, opening the sound output
    // first if it is closed; at the end it starts over from the beginning; while playing it
    // changes nothing, unless the output was lost meanwhile (its sound server went away): then
    // the output is opened afresh and the sound starts from the beginning, on the silent
    // stand-in while no server is there, and every later Play tries the machine's output again
    // until it is back. So the sound comes back by itself once the server has returned.
    void Play();
    // Silences the music and keeps the position, so Play continues from there.
    void Stop();
    // Moves back to the start of the sound. Unless it is playing, the sound output is let go:
    // the next Play opens it again and starts from the beginning.
    void Previous();
    // Releases the music, the sound output and the file, returning once the output is closed;
    // harmless when nothing is open.
    void Close();
    // Returns once an output that Previous let go of is closed.
    void WaitUntilOutputClosed();

    int Error() const { return error_; }

    // Whether the music is audibly playing right now.
    bool Playing() const;
    // Whether the music has played through to its end (and not been moved since).
    bool AtEnd() const;
    // Where playback stands, in seconds from the start, as the mixer reports it while it holds
    // the music; 0 without the sound output, which the player lets go only at the start.
    double PositionSeconds() const;
    bool IsOpen() const { return file_ != nullptr; }

  private:
    bool TakeOutput();
    void LetGoOfOutput();
    void StartFromTheBeginning();
    void CloseFile();

    SDL_RWops* file_ = nullptr;    // open from Open to Close; the mixer reads the sound from it
    QString fileName_;             // as Open was given it, while the file is open
    _Mix_Music* music_ = nullptr;  // loaded only while the output is held
    bool standIn_ = false;         // the output held is the silent one, for want of the machine's
    bool lostOutput_ = false;      // the machine's output was lost while on and is not back yet
    std::thread closing_;          // closes an output let go of, while the window goes on
    int error_ = NoError;
};

}  // namespace kestrovan
