#include "ui/sound/MediaPlayer.h"

#include "ui/sound/Mp3Source.h"
#include "ui/sound/StreamIdentity.h"

namespace kestrovan {

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open(const QString& fileName) {
    BeginOpen(fileName);
    FinishOpen();
}

void TMediaPlayer::BeginOpen(const QString& fileName, SoundOutput::Settling settling) {
    Close();
    error_ = NoError;
    opening_ = true;
    output_ = SoundOutput::Begin(OpenMp3(fileName), SoundStreamIdentity(fileName), &beginError_,
                                 settling);
}

void TMediaPlayer::FinishOpen() {
    if (!opening_) {
        return;
    }
    opening_ = false;
    QString why = output_ != nullptr ? output_->WaitUntilOpened() : beginError_;
    if (output_ == nullptr && why.isEmpty()) {
        why = QStringLiteral("Unknown error code");
    }
    if (!why.isEmpty()) {
        Close();  // the output's thread ends and lets everything go
        error_ = LoadFailed;
        throw EMCIDeviceError(why);
    }
}

void TMediaPlayer::Settle() {
    if (output_ != nullptr) {
        output_->Settle();  // without waiting for the open's verdict
    }
}

SoundOutput* TMediaPlayer::Output() const {
    if (output_ == nullptr || !output_->WaitUntilOpened().isEmpty()) {
        return nullptr;
    }
    return output_.get();
}

void TMediaPlayer::Play() {
    error_ = NoError;
    SoundOutput* output = Output();
    if (output == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (playing_ && !output->Ended()) {
        // Playing already: it carries on. Once all that is left of the pass is in the sink's
        // queue, a late sink would have it end just after this tick, and the next pass wait a
        // whole tick: that pass is queued right behind it instead.
        if (output->WholePassHanded()) {
            output->FollowWithNextPass();
        }
        return;
    }
    // At the end it starts over; otherwise it goes on from where it was stopped.
    const std::int64_t from = AtEnd() ? 0 : stoppedAt_;
    playing_ = true;
    stoppedAt_ = 0;
    output->PlayFrom(from);
}

void TMediaPlayer::Stop() {
    error_ = NoError;
    SoundOutput* output = Output();
    if (output == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (!playing_) {
        return;  // stopped already, at the start or where it was stopped
    }
    stoppedAt_ = PositionFrames();
    playing_ = false;
    output->HoldAt(stoppedAt_);
}

void TMediaPlayer::Previous() {
    error_ = NoError;
    SoundOutput* output = Output();
    if (output == nullptr) {
        error_ = NotOpen;
        return;
    }
    stoppedAt_ = 0;
    if (playing_) {
        output->PlayFrom(0);
    } else {
        output->HoldAt(0);
    }
}

void TMediaPlayer::Close() {
    output_.reset();  // the output's thread stops the sound and lets everything go
    opening_ = false;
    beginError_.clear();
    playing_ = false;
    stoppedAt_ = 0;
}

bool TMediaPlayer::Playing() const {
    const SoundOutput* output = Output();
    return output != nullptr && playing_ && !output->Ended();
}

bool TMediaPlayer::AtEnd() const {
    const SoundOutput* output = Output();
    if (output == nullptr) {
        return false;
    }
    if (playing_) {
        return output->Ended();
    }
    // Not known yet (the output's thread is still reading the file through): a position it
    // stopped at cannot be the end, which is only reached by playing once the length is known.
    const std::optional<std::int64_t> length = output->LengthFrames();
    return stoppedAt_ > 0 && length.has_value() && stoppedAt_ >= *length;
}

std::int64_t TMediaPlayer::PositionFrames() const {
    const SoundOutput* output = Output();
    if (output == nullptr) {
        return 0;
    }
    return playing_ ? output->PositionFrames() : stoppedAt_;
}

double TMediaPlayer::PositionSeconds() const {
    const SoundOutput* output = Output();
    if (output == nullptr) {
        return 0.0;
    }
    return static_cast<double>(PositionFrames()) / output->Rate();
}

bool TMediaPlayer::WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
    const SoundOutput* output = Output();
    return output == nullptr || output->WaitUntilCarriedOut(bound);
}

SoundOutput::Sink TMediaPlayer::Sink() const {
    const SoundOutput* output = Output();
    return output == nullptr ? SoundOutput::Sink::None : output->CurrentSink();
}

}  // namespace kestrovan
