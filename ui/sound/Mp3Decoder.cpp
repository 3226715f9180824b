#include "ui/sound/Mp3Decoder.h"

#include "ui/sound/Mp3Input.h"

#include <QFile>

#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

namespace kestrovan {
namespace {

constexpr int kOutputChannels = 2;
constexpr std::size_t kBytesPerFrame = kOutputChannels * sizeof(std::int16_t);
// What Open decodes to check that the file is a sound: a few MPEG frames' worth.
constexpr std::size_t kCheckFrames = 4 * 1152;
// mpg123_read answers with neither sound nor an end this many times in a row: it is stuck, and
// the sound is ended rather than spun on.
constexpr int kMostEmptyReads = 64;

// libmpg123 keeps no state of its own across handles since version 1.27; mpg123_init does
// nothing there and is called only for older libraries. The static runs it once, thread-safely.
bool LibraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Megabytes(std::int64_t bytes) {
    return QString::number(bytes >> 20);
}

mpg123_ssize_t ReadInput(void* input, void* buffer, std::size_t count) {
    return static_cast<mpg123_ssize_t>(static_cast<Mp3Input*>(input)->Read(buffer, count));
}

off_t SeekInput(void* input, off_t offset, int whence) {
    return static_cast<Mp3Input*>(input)->Seek(offset, whence);
}

}  // namespace

Mp3Decoder::Mp3Decoder(std::unique_ptr<Mp3Input> source, const QString& name)
    : source_(std::move(source)), name_(name) {}

Mp3Decoder::~Mp3Decoder() {
    CloseStream();
}

int Mp3Decoder::Channels() const {
    return kOutputChannels;
}

Mp3Decoder::Opened Mp3Decoder::Open(const QString& fileName, Length length) {
    const QString name = QStringLiteral("\"%1\"").arg(fileName);
    // Opening a FIFO without O_NONBLOCK waits for a writer; with it, open returns at once and
    // fstat tells what the name is before anything is read from it.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {nullptr, QStringLiteral("Cannot open %1: %2").arg(name, SystemMessage(errno))};
    }
    auto source = std::make_unique<Mp3Input>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return {nullptr, QStringLiteral("Cannot open %1: %2").arg(name, SystemMessage(errno))};
    }
    if (S_ISDIR(status.st_mode)) {
        return {nullptr, QStringLiteral("%1 is a folder, not a sound file").arg(name)};
    }
    if (S_ISFIFO(status.st_mode)) {
        return {nullptr, QStringLiteral("%1 is a named pipe, not a sound file").arg(name)};
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return {nullptr, QStringLiteral("%1 is a device, not a sound file").arg(name)};
    }
    if (!S_ISREG(status.st_mode)) {
        return {nullptr, QStringLiteral("%1 is not a regular file, so not a sound file").arg(name)};
    }
    if (status.st_size == 0) {
        return {nullptr, QStringLiteral("%1 is empty: it holds no sound").arg(name)};
    }
    if (status.st_size > kMaxFileBytes) {
        return {nullptr, QStringLiteral("%1 is too large for a sound file: it is over %2 MB")
                             .arg(name, Megabytes(kMaxFileBytes))};
    }
    // A regular file never blocks, but reads should wait for the disk rather than fail.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {nullptr, QStringLiteral("Cannot open %1: %2").arg(name, SystemMessage(errno))};
    }
    std::unique_ptr<Mp3Decoder> decoder(new Mp3Decoder(std::move(source), name));
    QString error = decoder->Start(length);
    if (!error.isEmpty()) {
        return {nullptr, std::move(error)};
    }
    return {std::move(decoder), QString()};
}

Mp3Decoder::Opened Mp3Decoder::OpenBytes(QByteArray bytes, Length length) {
    const QString name = QStringLiteral("The sound data");
    if (bytes.isEmpty()) {
        return {nullptr, QStringLiteral("%1 is empty: it holds no sound").arg(name)};
    }
    if (bytes.size() > kMaxFileBytes) {
        return {nullptr, QStringLiteral("%1 is too large for a sound: it is over %2 MB")
                             .arg(name, Megabytes(kMaxFileBytes))};
    }
    std::unique_ptr<Mp3Decoder> decoder(
        new Mp3Decoder(std::make_unique<Mp3Input>(std::move(bytes)), name));
    QString error = decoder->Start(length);
    if (!error.isEmpty()) {
        return {nullptr, std::move(error)};
    }
    return {std::move(decoder), QString()};
}

QString Mp3Decoder::StreamError(const char* what) const {
    if (source_->ReadError() != 0) {
        return QStringLiteral("Cannot read %1: %2").arg(name_, SystemMessage(source_->ReadError()));
    }
    return QStringLiteral("%1 is not an MP3 sound: %2").arg(name_, QString::fromUtf8(what));
}

QString Mp3Decoder::Start(Length length) {
    if (!LibraryReady()) {
        return QStringLiteral("Cannot play %1: the MP3 decoder did not start").arg(name_);
    }
    QString error = OpenStream(true);
    if (!error.isEmpty()) {
        return error;
    }
    if (!CheckFirstFrames()) {
        return StreamError(failed_ ? mpg123_strerror(handle_) : "no sound in its frames");
    }
    return length == Length::AtOpen ? MeasureLength() : OpenStream(gapless_);
}

QString Mp3Decoder::MeasureLength() {
    if (length_ >= 0) {
        return QString();
    }
    QString error = OpenStream(true);
    if (!error.isEmpty()) {
        return error;
    }
    const off_t announced = mpg123_length(handle_);
    // The exact length needs every frame counted: the whole file is read once, frame by frame.
    if (mpg123_scan(handle_) != MPG123_OK) {
        return StreamError(mpg123_strerror(handle_));
    }
    const off_t length = mpg123_length(handle_);
    if (length <= 0) {
        return StreamError("no sound in its frames");
    }
    length_ = length;
    // A file that ends before the end its Info frame announces (a cut copy) is played whole,
    // delay and padding included: the scan found that out, and so must every later opening.
    gapless_ = announced == length;
    return OpenStream(gapless_);
}

void Mp3Decoder::StopWhen(const std::atomic<bool>* stop) {
    source_->StopWhen(stop);
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::Twin() const {
    std::unique_ptr<Mp3Input> input = source_->Twin();
    if (input == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Mp3Decoder> twin(new Mp3Decoder(std::move(input), name_));
    twin->rate_ = rate_;  // the format checked already: the twin must find the same
    return twin;
}

void Mp3Decoder::TakeLength(std::int64_t length, bool gapless) {
    length_ = length;
    if (gapless != gapless_) {
        gapless_ = gapless;
        if (position_ == 0 && !ended_) {
            Rewind();  // nothing read from this start yet: read it the new way from here
        }
    }
}

// Opens the sound from the file's start on a new handle. Each pass through the sound gets a
// fresh handle so that every pass decodes the same samples: a handle moved back to the start
// keeps the phase of its synthesis filter, which rounds a few samples differently each pass.
QString Mp3Decoder::OpenStream(bool gapless) {
    CloseStream();
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr) {
        return QStringLiteral("Cannot play %1: the MP3 decoder did not start (%2)")
            .arg(name_, QString::fromUtf8(mpg123_plain_strerror(error)));
    }
    // Every flag is set here, the library's defaults replaced:
    // - gapless: the encoder's delay and padding are not played;
    // - no resampling and no change of stream within the file: the output keeps the format the
    //   first frame has, and a stream whose Info frame announces its length ends there;
    // - ID3v2 tags are skipped, not read into memory (a tag may claim up to 256 MB);
    // - a mono file is decoded onto both channels;
    // - nothing is printed.
    const long flags = (gapless ? MPG123_GAPLESS : 0) | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2 |
                       MPG123_FORCE_STEREO | MPG123_QUIET;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0) != MPG123_OK) {
        return QStringLiteral("Cannot play %1: the MP3 decoder has no gapless mode (%2)")
            .arg(name_, QString::fromUtf8(mpg123_strerror(handle_)));
    }
    // The file's own rate, whichever of MPEG's it is; stereo; 16-bit.
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    mpg123_format_none(handle_);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle_, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (source_->Seek(0, SEEK_SET) != 0) {
        return QStringLiteral("Cannot read %1: %2").arg(name_, SystemMessage(errno));
    }
    source_->ClearReadError();
    if (mpg123_replace_reader_handle(handle_, &ReadInput, &SeekInput, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, source_.get()) != MPG123_OK) {
        return StreamError(mpg123_strerror(handle_));
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    const int format = mpg123_getformat(handle_, &rate, &channels, &encoding);
    if (format == MPG123_DONE || format == MPG123_NEED_MORE) {
        return StreamError("no MPEG audio frame found");
    }
    if (format != MPG123_OK) {
        return StreamError(mpg123_strerror(handle_));
    }
    if (channels != kOutputChannels || encoding != MPG123_ENC_SIGNED_16 || rate <= 0 ||
        rate > std::numeric_limits<int>::max() || (rate_ != 0 && rate != rate_)) {
        return StreamError("unexpected output format");
    }
    rate_ = static_cast<int>(rate);
    position_ = 0;
    ended_ = false;
    failed_ = false;
    return QString();
}

void Mp3Decoder::CloseStream() {
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
}

// Decodes the first few frames: a file of junk that happens to begin like an MPEG header fails
// here, at start-up, not when the sound is first played.
bool Mp3Decoder::CheckFirstFrames() {
    std::int16_t scratch[kCheckFrames * kOutputChannels];
    return Read(scratch, kCheckFrames) > 0 && !failed_;
}

std::size_t Mp3Decoder::Read(std::int16_t* out, std::size_t frames) noexcept {
    if (frames > std::numeric_limits<std::size_t>::max() / kBytesPerFrame) {
        frames = std::numeric_limits<std::size_t>::max() / kBytesPerFrame;
    }
    if (handle_ == nullptr) {
        return 0;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = frames * kBytesPerFrame;
    std::size_t filled = 0;
    int emptyReads = 0;
    while (filled < wanted && !ended_) {
        std::size_t got = 0;
        const int result = mpg123_read(handle_, bytes + filled, wanted - filled, &got);
        filled += got;
        switch (result) {
            case MPG123_OK:
                break;
            case MPG123_DONE:
                ended_ = true;
                // The library reports a reader's failure as the stream's end.
                failed_ = source_->ReadError() != 0;
                break;
            case MPG123_NEW_FORMAT: {
                // Not after the first frame, with a stream that may not change; should it
                // happen, a different format ends the sound: the output cannot follow it.
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK ||
                    rate != rate_ || channels != kOutputChannels ||
                    encoding != MPG123_ENC_SIGNED_16) {
                    ended_ = failed_ = true;
                }
                break;
            }
            default:
                ended_ = failed_ = true;
                break;
        }
        emptyReads = got == 0 ? emptyReads + 1 : 0;
        if (emptyReads == kMostEmptyReads && !ended_) {
            ended_ = failed_ = true;
        }
    }
    const std::size_t decoded = filled / kBytesPerFrame;
    position_ += static_cast<std::int64_t>(decoded);
    return decoded;
}

bool Mp3Decoder::Rewind() {
    if (!OpenStream(gapless_).isEmpty()) {
        CloseStream();  // Read finds no handle: the sound stays at its end
        ended_ = true;
        return false;
    }
    return true;
}

}  // namespace kestrovan
