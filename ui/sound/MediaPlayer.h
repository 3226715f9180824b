#pragma once

#include <QString>

// The music handle SDL_mixer hands out; its definition stays inside the library.
struct _Mix_Music;

#include "ui/common/Errors.h"

namespace kestrovan {

// The media device could not open the sound: the failure's kind as the user is told it.
class EMCIDeviceError : public EError {
  public:
    using EError::EError;
};

// The invisible media player of the main window: opens one sound file and plays, stops and
// rewinds it on SDL_mixer. Open waits until the file is loaded and throws EError when it cannot
// be; Play, Stop and Previous never throw and leave their outcome in Error().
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

    // Opens the audio device and loads the file, returning once both are done; a relative name
    // is resolved against the working directory. Closes whatever was open before. Throws EError
    // with SDL_mixer's message when the file cannot be played.
    void Open(const QString& fileName);
    // Starts playing from the current position and returns at once; at the end it starts over
    // from the beginning; while playing it changes nothing.
    void Play();
    // Silences the music and keeps the position, so Play continues from there.
    void Stop();
    // Moves back to the start of the sound.
    void Previous();
    // Releases the music and the audio device; harmless when nothing is open.
    void Close();

    int Error() const { return error_; }

    // Whether the music is audibly playing right now.
    bool Playing() const;
    // Whether the music has played through to its end (and not been moved since).
    bool AtEnd() const;
    // Where playback stands, in seconds from the start; 0 when nothing is open.
    double PositionSeconds() const;
    bool IsOpen() const { return music_ != nullptr; }

  private:
    bool OpenDevice();
    void ReleaseDevice();
    bool MixerHasMusic() const;

    _Mix_Music* music_ = nullptr;
    bool deviceOpen_ = false;
    // Set once the music has been started since the last open or rewind-at-end; cleared when
    // the position is known to be the start without the mixer holding the music.
    bool started_ = false;
    // The music was stopped by Stop and is held by the mixer at its position.
    bool paused_ = false;
    int error_ = NoError;
};

}  // namespace kestrovan
