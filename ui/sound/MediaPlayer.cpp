#include "ui/sound/MediaPlayer.h"

#include "ui/common/Errors.h"
#include "ui/sound/StreamIdentity.h"

#include <QFile>

#include <SDL.h>
#include <SDL_mixer.h>

#include <pthread.h>

#include <system_error>

namespace kestrovan {

namespace {

// Output format of the device: CD rate, stereo, a buffer of 1280 frames (29 ms). SDL's
// PulseAudio back end writes half of it at a time. Measured with bench/sound_bench through a
// PulseAudio server, from the click to the first sound: a median of 37 to 38 ms on a quiet
// machine (max 41 ms), 17 to 27 ms beside a build (max 42 ms), 34 ms at a load average of 13 to
// 19 (single ones up to 118 ms); switch-off fell silent after a median of 20 to 25 ms. 1024
// frames stuttered beside a build; with 1536 frames the median switch-on was 42 to 44 ms.
constexpr int kOutputChannels = 2;
constexpr int kOutputChunkFrames = 1280;

// Opening the file only needs the mixer's output format, not a device: the silent driver
// serves, with a buffer of about 1.5 ms, because closing an output waits for its thread to
// finish a buffer or two.
constexpr int kCheckChunkFrames = 64;

// Play the file through once; reaching the end leaves the music finished, not looping.
constexpr int kPlayOnce = 1;

// The silent driver that SDL ships: it consumes samples in real time and needs no hardware.
constexpr const char* kSilentDriver = "dummy";

// SDL's audio, with its events: when the sound server goes away while the output is open, SDL
// stops feeding it and says so only through an event (the mixer still counts its music as
// playing). The events need no thread of their own.
constexpr Uint32 kAudioWithEvents = SDL_INIT_AUDIO | SDL_INIT_EVENTS;

// Whether SDL has lost the open output since it was last asked: its server went away, or the
// device was unplugged. Other audio events (devices coming and going) are of no interest.
bool OutputLost() {
    SDL_Event event;
    bool lost = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) >
           0) {
        lost = lost || event.adevice.iscapture == 0;
    }
    SDL_FlushEvent(SDL_AUDIODEVICEADDED);
    return lost;
}

// SDL_mixer's message for the last failure, or a fixed text when it left none.
QString LastMixerMessage() {
    const char* text = Mix_GetError();
    if (text == nullptr || text[0] == '\0') {
        return QStringLiteral("Unknown error code");
    }
    return QString::fromUtf8(text);
}

// Starts SDL's audio and opens the mixer, on the given driver or, without one, on whichever
// driver SDL picks for the current hints and environment.
bool StartMixer(const char* driver, int chunkFrames) {
    // Without this SDL installs its own SIGINT/SIGTERM handlers, and the program could no
    // longer be stopped by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (driver != nullptr) {
        // The override beats an SDL_AUDIODRIVER in the environment; it is dropped again at once
        // so the next start picks the machine's own driver again.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    }
    const bool started = SDL_InitSubSystem(kAudioWithEvents) == 0;
    if (driver != nullptr) {
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    if (!started) {
        return false;
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, kOutputChannels, chunkFrames) !=
        0) {
        SDL_QuitSubSystem(kAudioWithEvents);
        return false;
    }
    return true;
}

// Closes the mixer and shuts SDL's audio down, so none of its threads is left to wake.
void StopMixer() {
    Mix_CloseAudio();
    SDL_QuitSubSystem(kAudioWithEvents);
}

// The same on a thread of its own, named for whoever lists the program's threads.
void StopMixerInTheBackground() {
    pthread_setname_np(pthread_self(), "sound close");
    StopMixer();
}

// Has the open mixer read the file from its start as music; null with the mixer's message set.
Mix_Music* LoadFromTheStart(SDL_RWops* file) {
    SDL_ClearError();  // so a failure without a message of its own does not show an old one
    if (SDL_RWseek(file, 0, RW_SEEK_SET) != 0) {
        return nullptr;
    }
    return Mix_LoadMUS_RW(file, 0);
}

}  // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open(const QString& fileName) {
    Close();  // this waits for the output to be closed, so the mixer is free
    error_ = NoError;
    SDL_ClearError();
    file_ = SDL_RWFromFile(QFile::encodeName(fileName).constData(), "rb");
    if (file_ == nullptr) {
        error_ = LoadFailed;
        throw EMCIDeviceError(LastMixerMessage());
    }
    fileName_ = fileName;
    // The mixer knows a sound only once it has an output format, and reads the file on the
    // silent output here: the machine's own output is opened when the sound is first played.
    SDL_ClearError();
    if (!StartMixer(kSilentDriver, kCheckChunkFrames)) {
        const QString message = LastMixerMessage();
        CloseFile();
        error_ = DeviceFailed;
        throw EMCIDeviceError(message);
    }
    Mix_Music* check = LoadFromTheStart(file_);
    const QString message = check == nullptr ? LastMixerMessage() : QString();
    if (check != nullptr) {
        Mix_FreeMusic(check);
    }
    StopMixer();
    if (check == nullptr) {
        CloseFile();
        error_ = LoadFailed;
        throw EMCIDeviceError(message);
    }
}

void TMediaPlayer::Play() {
    error_ = NoError;
    if (file_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (music_ != nullptr && (OutputLost() || (standIn_ && lostOutput_))) {
        // Nothing is heard: the server went away, or had not come back at the last tick. The
        // output is opened afresh, so a server that is back plays the sound from its start;
        // without one this ends on the silent stand-in again, to be tried again at the next tick.
        lostOutput_ = true;
        LetGoOfOutput();
    }
    if (music_ == nullptr) {
        if (TakeOutput()) {
            StartFromTheBeginning();
        }
        return;
    }
    if (Mix_PlayingMusic() == 0) {
        StartFromTheBeginning();  // played through to the end
    } else if (Mix_PausedMusic() != 0) {
        Mix_ResumeMusic();
    }
    // Otherwise it is playing already: carry on.
}

void TMediaPlayer::Stop() {
    error_ = NoError;
    if (file_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (Playing()) {
        Mix_PauseMusic();
    }
    // Otherwise stopped already, at the start or at the end: the position stays as it is.
}

void TMediaPlayer::Previous() {
    error_ = NoError;
    if (file_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    lostOutput_ = false;  // switched off: the next switch-on starts afresh anyway
    if (music_ == nullptr) {
        return;  // without the output the player is at the start
    }
    if (!Playing()) {
        // Stopped or at the end: the next Play loads the sound afresh, which is its start, and
        // until then the output is not needed.
        LetGoOfOutput();
        return;
    }
    SDL_ClearError();
    if (Mix_SetMusicPosition(0.0) != 0) {
        // A decoder that cannot seek: letting the music go also puts it at its start, at the
        // cost of silencing it.
        error_ = SeekFailed;
        LetGoOfOutput();
    }
}

void TMediaPlayer::Close() {
    if (music_ != nullptr) {
        LetGoOfOutput();
    }
    WaitUntilOutputClosed();
    CloseFile();
}

void TMediaPlayer::WaitUntilOutputClosed() {
    if (closing_.joinable()) {
        closing_.join();
    }
}

bool TMediaPlayer::Playing() const {
    // The mixer counts paused music as playing; paused is not audible.
    return music_ != nullptr && Mix_PlayingMusic() != 0 && Mix_PausedMusic() == 0;
}

bool TMediaPlayer::AtEnd() const {
    // Held music the mixer no longer plays can only have finished: it is started as soon as
    // it is loaded, and let go when it cannot be.
    return music_ != nullptr && Mix_PlayingMusic() == 0;
}

double TMediaPlayer::PositionSeconds() const {
    if (music_ == nullptr) {
        return 0.0;
    }
    const double position = Mix_GetMusicPosition(music_);
    return position > 0.0 ? position : 0.0;  // the decoder reports -1 when it cannot tell
}

bool TMediaPlayer::TakeOutput() {
    WaitUntilOutputClosed();
    // The desktop's sound settings list the stream under this identity while it plays.
    SetStreamNames(SoundStreamIdentity(fileName_));
    // No sound device here (a server, a container, a test run): play into the silent driver
    // instead, so the sound goes through all its motions without being heard. After a lost
    // output, every later Play tries the machine's output again.
    SDL_ClearError();
    standIn_ = !StartMixer(nullptr, kOutputChunkFrames);
    lostOutput_ = lostOutput_ && standIn_;
    if (standIn_ && !StartMixer(kSilentDriver, kOutputChunkFrames)) {
        standIn_ = false;
        error_ = DeviceFailed;
        return false;
    }
    OutputLost();  // forget what an earlier output ran into
    music_ = LoadFromTheStart(file_);
    if (music_ == nullptr) {
        // The file was readable when it was opened; it may have changed on disk since.
        StopMixer();
        error_ = LoadFailed;
        return false;
    }
    return true;
}

void TMediaPlayer::LetGoOfOutput() {
    // Freeing music the mixer is playing halts it first; halting here keeps that explicit.
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
    standIn_ = false;
    // Silent from here on. Until the thread is done nothing here touches SDL's audio: without
    // music every query answers without the mixer, and every start or close waits for it.
    WaitUntilOutputClosed();
    try {
        closing_ = std::thread(StopMixerInTheBackground);
    } catch (const std::system_error&) {
        StopMixer();  // no thread to be had: close it here and now
    }
}

void TMediaPlayer::StartFromTheBeginning() {
    SDL_ClearError();
    if (Mix_PlayMusic(music_, kPlayOnce) != 0) {
        error_ = PlaybackFailed;
        LetGoOfOutput();
    }
}

void TMediaPlayer::CloseFile() {
    if (file_ != nullptr) {
        SDL_RWclose(file_);
        file_ = nullptr;
        fileName_.clear();
    }
}

}  // namespace kestrovan
