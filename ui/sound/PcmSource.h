#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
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

    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    // Frames from the start to the end, as they will be read; negative when that cannot be
    // found (Failure says why). Finding it may read the whole source (a long file takes a
    // while): the output asks once, on its own thread, before the first Read.
    virtual std::int64_t LengthFrames() = 0;
    // Fills up to `frames` frames and returns how many it gave; 0 at the end, or when the
    // source fails part-way.
    virtual std::size_t Read(std::int16_t* out, std::size_t frames) = 0;
    // Back to the first frame; false when the source cannot go back.
    virtual bool Rewind() = 0;
    // Why the last Read gave fewer frames than the end is away: empty while nothing has failed.
    virtual QString Failure() const = 0;
};

}  // namespace kestrovan
