#include "ui/sound/MediaPlayer.h"

#include "ui/common/Errors.h"

#include <QFile>

#include <SDL.h>
#include <SDL_mixer.h>

namespace kestrovan {

namespace {

// Output format of the device: CD rate, stereo, a buffer of about 46 ms, short enough that
// stopping is heard at once and long enough not to stutter on a busy machine.
constexpr int kOutputChannels = 2;
constexpr int kOutputChunkFrames = 2048;

// Play the file through once; reaching the end leaves the music finished, not looping.
constexpr int kPlayOnce = 1;

// The silent driver that SDL ships: it consumes samples in real time and needs no hardware.
constexpr const char* kSilentDriver = "dummy";

// SDL_mixer's message for the last failure, or a fixed text when it left none.
QString LastMixerMessage() {
    const char* text = Mix_GetError();
    if (text == nullptr || text[0] == '\0') {
        return QStringLiteral("Unknown error code");
    }
    return QString::fromUtf8(text);
}

// Starts SDL's audio and opens the mixer on whichever driver SDL picks for the current hints.
bool TryOpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, kOutputChannels,
                      kOutputChunkFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

}  // namespace

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open(const QString& fileName) {
    Close();
    error_ = NoError;
    SDL_ClearError();  // so a failure without a message of its own does not show an old one
    if (!OpenDevice()) {
        error_ = DeviceFailed;
        throw EMCIDeviceError(LastMixerMessage());
    }
    SDL_ClearError();
    // The mixer reads the name with fopen, so it takes the bytes the file system expects.
    const QByteArray path = QFile::encodeName(fileName);
    music_ = Mix_LoadMUS(path.constData());
    if (music_ == nullptr) {
        const QString message = LastMixerMessage();
        ReleaseDevice();
        error_ = LoadFailed;
        throw EMCIDeviceError(message);
    }
}

void TMediaPlayer::Play() {
    error_ = NoError;
    if (music_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (paused_) {
        Mix_ResumeMusic();
        paused_ = false;
        return;
    }
    if (started_ && MixerHasMusic()) {
        return;  // already playing: carry on
    }
    // Either never started or played through to the end: both begin at the start, and
    // Mix_PlayMusic always does.
    SDL_ClearError();
    if (Mix_PlayMusic(music_, kPlayOnce) != 0) {
        error_ = PlaybackFailed;
        started_ = false;
        return;
    }
    started_ = true;
}

void TMediaPlayer::Stop() {
    error_ = NoError;
    if (music_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (!Playing()) {
        return;  // stopped already, at the start or at the end: the position stays as it is
    }
    Mix_PauseMusic();
    paused_ = true;
}

void TMediaPlayer::Previous() {
    error_ = NoError;
    if (music_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (!started_) {
        return;  // at the start already
    }
    if (!MixerHasMusic()) {
        // Finished: the mixer has let go of the music, and the next Play starts it from the
        // beginning, so the position is the start without telling the decoder anything.
        started_ = false;
        return;
    }
    SDL_ClearError();
    if (Mix_SetMusicPosition(0.0) != 0) {
        // A decoder that cannot seek: halting also puts the music at its start, at the cost of
        // silencing it if it was playing.
        error_ = SeekFailed;
        Mix_HaltMusic();
        started_ = false;
        paused_ = false;
    }
}

void TMediaPlayer::Close() {
    if (music_ != nullptr) {
        // Freeing music the mixer is playing halts it first; halting here keeps that explicit.
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    started_ = false;
    paused_ = false;
    ReleaseDevice();
}

bool TMediaPlayer::Playing() const {
    return music_ != nullptr && started_ && !paused_ && MixerHasMusic();
}

bool TMediaPlayer::AtEnd() const {
    return music_ != nullptr && started_ && !paused_ && !MixerHasMusic();
}

double TMediaPlayer::PositionSeconds() const {
    if (music_ == nullptr || !started_) {
        return 0.0;
    }
    if (AtEnd()) {
        const double duration = Mix_MusicDuration(music_);
        return duration > 0.0 ? duration : 0.0;
    }
    const double position = Mix_GetMusicPosition(music_);
    return position > 0.0 ? position : 0.0;  // the decoder reports -1 when it cannot tell
}

bool TMediaPlayer::OpenDevice() {
    if (deviceOpen_) {
        return true;
    }
    // Without this SDL installs its own SIGINT/SIGTERM handlers, and the program could no
    // longer be stopped by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (TryOpenMixer()) {
        deviceOpen_ = true;
        return true;
    }
    // No sound device here (a server, a container, a test run): play into the silent driver
    // instead, so the sound goes through all its motions without being heard. The override
    // beats an SDL_AUDIODRIVER naming a driver that just failed; it is dropped again at once so
    // the next open tries the real device first.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, kSilentDriver, SDL_HINT_OVERRIDE);
    deviceOpen_ = TryOpenMixer();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return deviceOpen_;
}

void TMediaPlayer::ReleaseDevice() {
    if (!deviceOpen_) {
        return;
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceOpen_ = false;
}

bool TMediaPlayer::MixerHasMusic() const {
    // Stays 1 while paused; the paused_ flag tells the two apart.
    return Mix_PlayingMusic() != 0;
}

}  // namespace kestrovan
