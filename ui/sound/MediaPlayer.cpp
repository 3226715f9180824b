#include "ui/sound/MediaPlayer.h"

#include "ui/sound/Mp3Source.h"
#include "ui/sound/StreamIdentity.h"

namespace kestrovan {

TMediaPlayer::TMediaPlayer() = default;

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::Open(const QString& fileName) {
    Close();
    error_ = NoError;
    QString why;
    output_ = SoundOutput::Start(OpenMp3(fileName), SoundStreamIdentity(fileName), &why);
    if (output_ == nullptr) {
        error_ = LoadFailed;
        throw EMCIDeviceError(why.isEmpty() ? QStringLiteral("Unknown error code") : why);
    }
}

void TMediaPlayer::Play() {
    error_ = NoError;
    if (output_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (playing_ && !output_->Ended()) {
        // Playing already: it carries on. Once all that is left of the pass is in the sink's
        // queue, a late sink would have it end just after this tick, and the next pass wait a
        // whole tick: that pass is queued right behind it instead.
        if (output_->WholePassHanded()) {
            output_->FollowWithNextPass();
        }
        return;
    }
    // At the end it starts over; otherwise it goes on from where it was stopped.
    const std::int64_t from = AtEnd() ? 0 : stoppedAt_;
    playing_ = true;
    stoppedAt_ = 0;
    output_->PlayFrom(from);
}

void TMediaPlayer::Stop() {
    error_ = NoError;
    if (output_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    if (!playing_) {
        return;  // stopped already, at the start or where it was stopped
    }
    stoppedAt_ = PositionFrames();
    playing_ = false;
    output_->HoldAt(stoppedAt_);
}

void TMediaPlayer::Previous() {
    error_ = NoError;
    if (output_ == nullptr) {
        error_ = NotOpen;
        return;
    }
    stoppedAt_ = 0;
    if (playing_) {
        output_->PlayFrom(0);
    } else {
        output_->HoldAt(0);
    }
}

void TMediaPlayer::Close() {
    output_.reset();  // the output's thread stops the sound and lets everything go
    playing_ = false;
    stoppedAt_ = 0;
}

bool TMediaPlayer::Playing() const {
    return output_ != nullptr && playing_ && !output_->Ended();
}

bool TMediaPlayer::AtEnd() const {
    if (output_ == nullptr) {
        return false;
    }
    if (playing_) {
        return output_->Ended();
    }
    // Not known yet (the output's thread is still reading the file through): a position it
    // stopped at cannot be the end, which is only reached by playing once the length is known.
    const std::optional<std::int64_t> length = output_->LengthFrames();
    return stoppedAt_ > 0 && length.has_value() && stoppedAt_ >= *length;
}

std::int64_t TMediaPlayer::PositionFrames() const {
    if (output_ == nullptr) {
        return 0;
    }
    return playing_ ? output_->PositionFrames() : stoppedAt_;
}

double TMediaPlayer::PositionSeconds() const {
    if (output_ == nullptr) {
        return 0.0;
    }
    return static_cast<double>(PositionFrames()) / output_->Rate();
}

bool TMediaPlayer::WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
    return output_ == nullptr || output_->WaitUntilCarriedOut(bound);
}

SoundOutput::Sink TMediaPlayer::Sink() const {
    return output_ == nullptr ? SoundOutput::Sink::None : output_->CurrentSink();
}

}  // namespace kestrovan
