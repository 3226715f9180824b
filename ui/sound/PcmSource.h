#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrovan {

// Where the sound output takes its samples from: interleaved signed 16-bit frames in the
// machine's byte order, read front to back, and started over by Rewind. One thread at a time.
class PcmSource {
  public:
    // A source that could be opened, or why not.
    struct Opened {
        std::unique_ptr<PcmSource> source;
        QString error;
    };

    virtual ~PcmSource() = default;

    // What finding the length found: the frames from the start to the end as they will be read
    // (negative when they could not be counted, and `failure` says why), and whether the
    // encoder's delay and padding are dropped (a file cut short keeps them).
    struct Length {
        std::int64_t frames = -1;
        bool gapless = true;
        QString failure;
    };
    // Finds the length from a reading of its own, on whatever thread runs it, and gives up once
    // `stop` is set (which outlives it).
    using LengthFinder = std::function<Length(const std::atomic<bool>& stop)>;

    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    // A finder of this source's length, which may read all of it (a long file takes a while)
    // while the source goes on being read here. Asked for once.
    virtual LengthFinder FindLength() = 0;
    // What the finder found, on the source's own thread: read accordingly from the next start on.
    virtual void TakeLength(const Length& length) = 0;
    // Fills up to `frames` frames and returns how many it gave; 0 at the end, or when the
    // source fails part-way.
    virtual std::size_t Read(std::int16_t* out, std::size_t frames) = 0;
    // Back to the first frame; false when the source cannot go back.
    virtual bool Rewind() = 0;
    // Why the last Read gave fewer frames than the end is away: empty while nothing has failed.
    virtual QString Failure() const = 0;
};

}  // namespace kestrovan
