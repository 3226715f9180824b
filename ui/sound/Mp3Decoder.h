#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// libmpg123's handle; its definition stays inside the library.
struct mpg123_handle_struct;

namespace kestrovan {

class Mp3Input;

// The sound file decoded on libmpg123, streamed from the file: only the frames being decoded are
// in memory, whatever the file's length. The encoder's delay and padding are dropped (gapless),
// so what is played is the sound's real length, and the loop's margin before the sound timer's
// tick holds as the sound was made.
//
// The output is fixed when the file is opened: the file's own sample rate, two channels (a mono
// file is played on both), signed 16-bit samples in the machine's byte order, interleaved. The
// format never changes within a file: a stream whose header changes rate or channels part-way is
// ended there, so the output never has to resample or reopen.
//
// One decoder is used from one thread at a time; decoders on different threads are independent.
class Mp3Decoder {
  public:
    struct Opened {
        std::unique_ptr<Mp3Decoder> decoder;
        QString error;  // empty on success; otherwise names the file and what is wrong with it
    };

    // The largest sound file opened: more than an hour and a half at the highest MP3 bit rate.
    // Finding the exact length reads the whole file once, so a bigger one is refused rather than
    // read for minutes.
    static constexpr std::int64_t kMaxFileBytes = std::int64_t{256} << 20;

    // When the exact length is found: while opening, or by MeasureLength later (an hour-long
    // file takes more than half a second to read through, which the opener may not wait for).
    enum class Length { AtOpen, Later };

    // Opens a sound file and checks it: a regular file (a FIFO, a folder or a device is refused
    // without waiting on it), not empty, not past kMaxFileBytes, whose first frames decode and
    // that holds some sound. With Length::AtOpen it reads the file once to its end to know its
    // exact length.
    static Opened Open(const QString& fileName, Length length = Length::AtOpen);
    // The same from bytes in memory.
    static Opened OpenBytes(QByteArray bytes, Length length = Length::AtOpen);

    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    int Rate() const { return rate_; }  // frames per second
    int Channels() const;               // always 2
    // The played length in frames: without the encoder's delay and padding; -1 until it has
    // been measured.
    std::int64_t LengthFrames() const { return length_; }
    // Reads the file once to its end to find its exact length, unless that was done already, and
    // goes back to the start: only before the first Read. Returns the error for the user, or
    // empty.
    QString MeasureLength();
    // A decoder of its own on the same sound, to find the length on another thread while this one
    // plays: it reads the same open file (or bytes) at a place of its own. Null when the file
    // could not be shared.
    std::unique_ptr<Mp3Decoder> Twin() const;
    // From now on reads fail, as if the file had, once `stop` is set; null: never.
    void StopWhen(const std::atomic<bool>* stop);
    // Whether the encoder's delay and padding are dropped: MeasureLength may find they are not.
    bool Gapless() const { return gapless_; }
    // Takes what a twin's MeasureLength found: the exact length, and the way to read the sound
    // from its next start on (at once when nothing has been read from this start).
    void TakeLength(std::int64_t length, bool gapless);
    // Where the next Read starts, in frames from the start of the sound.
    std::int64_t PositionFrames() const { return position_; }

    // Decodes up to `frames` frames into `out`, which holds frames * Channels() samples, and
    // returns how many it decoded: fewer only at the end of the sound, 0 once there (or after a
    // failure that ended the sound early, which Failed() then reports).
    std::size_t Read(std::int16_t* out, std::size_t frames) noexcept;
    // Moves back to the start of the sound; false if that could not be done (the file can no
    // longer be read from its start), and the decoder then stays at its end. It opens the stream
    // afresh, which takes well under a millisecond, so that every pass decodes the same samples.
    bool Rewind();
    // Whether a read or decode failure ended the sound before its end.
    bool Failed() const { return failed_; }

  private:
    Mp3Decoder(std::unique_ptr<Mp3Input> source, const QString& name);
    // Each returns the error for the user, or empty.
    QString Start(Length length);  // opens the stream and checks it
    QString OpenStream(bool gapless);
    void CloseStream();
    QString StreamError(const char* what) const;
    bool CheckFirstFrames();

    std::unique_ptr<Mp3Input> source_;
    mpg123_handle_struct* handle_ = nullptr;  // null only after a failed Rewind
    QString name_;                            // the file as the user is told of it
    int rate_ = 0;
    std::int64_t length_ = -1;
    std::int64_t position_ = 0;
    bool gapless_ = true;  // whether the encoder's delay and padding are dropped from this file
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace kestrovan
