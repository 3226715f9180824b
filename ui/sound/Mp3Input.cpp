/*
 * Serves the bytes of one sound, from an open descriptor or from memory, to the decoder's read and
 * seek callbacks; a negative fd_ selects memory throughout. Read and Seek share the offset at_,
 * which moves only when they succeed. A failed Read also leaves its cause in readError_, by which
 * the decoder tells a broken read from the sound's real end.
 */
#include "ui/sound/Mp3Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kestrovan {

Mp3Input::~Mp3Input() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::unique_ptr<Mp3Input> Mp3Input::Twin() const {
    if (fd_ < 0) {
        return std::make_unique<Mp3Input>(bytes_);  // shared, not copied
    }
    // The duplicate is closed by the twin's own destructor, so either input may go first.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<Mp3Input>(fd);
}

std::int64_t Mp3Input::Read(void* buffer, std::size_t count) {
    // Checked once per call, before any bytes are taken: a read already under way finishes first.
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
        readError_ = ECANCELED;
        return -1;
    }
    count = std::min<std::size_t>(count, SSIZE_MAX);
    if (fd_ < 0) {
        const auto size = static_cast<std::int64_t>(bytes_.size());
        // Seek may leave at_ past the end, which would make size - at_ negative below. With 100
        // bytes and at_ at 90, asking for 64 gives 10, then 0.
        if (at_ >= size) {
            return 0;
        }
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(size - at_, static_cast<std::int64_t>(count)));
        std::memcpy(buffer, bytes_.constData() + at_, n);
        at_ += static_cast<std::int64_t>(n);
        return static_cast<std::int64_t>(n);
    }
    for (;;) {
        // At this input's own place: a twin shares the open file, and with it lseek's offset.
        const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(at_));
        if (got >= 0) {
            at_ += got;
            return got;
        }
        if (errno != EINTR) {
            readError_ = errno;
            return -1;
        }
    }
}

std::int64_t Mp3Input::Size() const {
    if (fd_ < 0) {
        return static_cast<std::int64_t>(bytes_.size());
    }
    struct stat status {};
    return ::fstat(fd_, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

off_t Mp3Input::Seek(off_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = at_;
            break;
        case SEEK_END:
            base = Size();
            if (base < 0) {
                return -1;  // errno from fstat
            }
            break;
        default:
            errno = EINVAL;
            return -1;
    }
    // The base is at most the file's size; the offset the library asks for may be anything.
    std::int64_t target = 0;
    // From the end of 1000 bytes, -128 lands on 872; -1001 gives -1 and is refused, with at_
    // unchanged.
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target) || target < 0) {
        errno = EINVAL;
        return -1;
    }
    at_ = target;
    return static_cast<off_t>(at_);
}

}  // namespace kestrovan
