/*
 * Hands out the source's frames in order and keeps count of them in decoded_, which is how it
 * knows whether a wanted position lies ahead or behind. StartFrom merely notes the position and
 * the fade; the next Read does the seeking, then decodes, then fades what it got. The length
 * arrives separately and serves here to tell an early stop from the proper end.
 */
#include "ui/sound/SoundFeeder.h"

#include "ui/sound/SoundLog.h"

#include <algorithm>
#include <vector>

namespace kestrovan {

namespace {

// A sound that goes on on a server that has come back is faded in over this time.
constexpr int kFadeInMs = 400;

}  // namespace

SoundFeeder::SoundFeeder(std::unique_ptr<PcmSource> source)
    : source_(std::move(source)), rate_(source_->Rate()), channels_(source_->Channels()) {}

void SoundFeeder::TakeLength(const PcmSource::Length& length) {
    if (length.frames < 0) {
        qCDebug(soundLog) << "the sound's length could not be found:" << length.failure;
    }
    source_->TakeLength(length);
    // A failed search, given as a negative count, is stored as 0, so the length counts as settled
    // rather than still awaited.
    length_ = std::max<std::int64_t>(0, length.frames);
}

void SoundFeeder::StartFrom(std::int64_t frame, bool fadeIn) {
    seekTo_ = frame;
    fadeDone_ = 0;
    // At 44100 Hz the fade takes 17640 frames.
    fadeLength_ = fadeIn ? static_cast<std::int64_t>(rate_) * kFadeInMs / 1000 : 0;
}

std::size_t SoundFeeder::Read(std::int16_t* out, std::size_t frames) {
    if (seekTo_ >= 0) {
        SeekTo(seekTo_);
        seekTo_ = -1;
    }
    const std::size_t got = source_->Read(out, frames);
    decoded_ += static_cast<std::int64_t>(got);
    // An unknown length counts as 0 here, so nothing is logged and *length_ is read only when it
    // is there.
    if (got < frames && decoded_ < length_.value_or(0)) {
        // The pass ends here, early: what was decoded has been played.
        qCDebug(soundLog) << "the decoder stopped at frame" << decoded_ << "of" << *length_ << ":"
                          << source_->Failure();
    }
    FadeIn(out, got);
    return got;
}

void SoundFeeder::FadeIn(std::int16_t* out, std::size_t frames) {
    // fadeDone_ carries over between reads, so a fade may span several buffers. With no fade asked
    // for, the loop ends before the division by fadeLength_.
    for (std::size_t frame = 0; frame < frames && fadeDone_ < fadeLength_; ++frame, ++fadeDone_) {
        // At frame 4410 of 17640 the gain is 0.25, and a sample of 8000 becomes 2000, alike in
        // each channel.
        const double gain = static_cast<double>(fadeDone_) / static_cast<double>(fadeLength_);
        for (int channel = 0; channel < channels_; ++channel) {
            std::int16_t& sample = out[frame * static_cast<std::size_t>(channels_) +
                                       static_cast<std::size_t>(channel)];
            sample = static_cast<std::int16_t>(sample * gain);
        }
    }
}

void SoundFeeder::SeekTo(std::int64_t frame) {
    // From decoded_ 10000, frame 5000 means a rewind and reads of 4096 and 904; frame 15000 takes
    // the same two reads without the rewind.
    if (frame < decoded_) {
        if (!source_->Rewind()) {
            qCDebug(soundLog) << "the sound could not be read from its start again:"
                              << source_->Failure();
            return;
        }
        decoded_ = 0;
    }
    std::vector<std::int16_t> skipped(kChunkFrames * static_cast<std::size_t>(channels_));
    while (decoded_ < frame) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(frame - decoded_, static_cast<std::int64_t>(kChunkFrames)));
        const std::size_t got = source_->Read(skipped.data(), wanted);
        // The source ended or failed before the frame; without this the loop would not finish.
        if (got == 0) {
            break;
        }
        decoded_ += static_cast<std::int64_t>(got);
    }
}

}  // namespace kestrovan
