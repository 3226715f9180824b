#pragma once

#include "ui/sound/PcmSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrovan {

// The sound as the sinks take it: frames from the source, from where the sink wants them,
// faded in after the sound has come back from elsewhere. The source has no seek of its own: a
// frame before the one it gives next is reached by going back to its start and reading on.
// The output's thread only.
class SoundFeeder {
  public:
    // Frames read at a time when skipping to a position or feeding a device.
    static constexpr std::size_t kChunkFrames = 4096;

    explicit SoundFeeder(std::unique_ptr<PcmSource> source);

    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    std::size_t FrameBytes() const { return static_cast<std::size_t>(channels_) * 2; }
    // The length in frames: none until it is found, 0 when it could not be.
    std::optional<std::int64_t> LengthFrames() const { return length_; }
    // A finder of the source's length, to run on a thread of its own (it may read all of it).
    PcmSource::LengthFinder LengthFinder() { return source_->FindLength(); }
    // What the finder found: the length from now on.
    void TakeLength(const PcmSource::Length& length);

    // The next Read starts at `frame`, faded in if asked.
    void StartFrom(std::int64_t frame, bool fadeIn);
    // Fills up to `frames` frames; fewer only at the end (or where the source failed).
    std::size_t Read(std::int16_t* out, std::size_t frames);

  private:
    void SeekTo(std::int64_t frame);
    void FadeIn(std::int16_t* out, std::size_t frames);

    std::unique_ptr<PcmSource> source_;
    int rate_;
    int channels_;
    std::optional<std::int64_t> length_;
    std::int64_t decoded_ = 0;  // the next frame the source gives
    std::int64_t seekTo_ = -1;
    std::int64_t fadeDone_ = 0;
    std::int64_t fadeLength_ = 0;
};

}  // namespace kestrovan
