#include "ui/library/FileRead.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace kestrovan {
namespace {

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

FileBytes Failed(FileBytes::Outcome outcome, int error = 0) {
    FileBytes file;
    file.outcome = outcome;
    file.error = error;
    return file;
}

}  // namespace

std::string EncodedPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

FileBytes ReadFileBytes(const std::string& path) {
    // Opening a FIFO without O_NONBLOCK waits for a writer, and a device may wait or never end:
    // opened without waiting, anything but a regular file is refused before a byte is read.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        return Failed(FileBytes::Outcome::CannotOpen, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return Failed(FileBytes::Outcome::CannotOpen, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return Failed(FileBytes::Outcome::NotRegular);
    }
    // A regular file never blocks, but its reads should wait for the disk rather than fail.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Failed(FileBytes::Outcome::CannotOpen, errno);
    }
    if (info.st_size > kMaxPictureFileBytes) {
        return Failed(FileBytes::Outcome::TooLarge);
    }
    // Read straight into the buffer; a file that grows meanwhile is read on in steps.
    constexpr std::size_t kStep = 64 * 1024;
    FileBytes read;
    std::vector<std::uint8_t>& bytes = read.bytes;
    bytes.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (static_cast<std::int64_t>(bytes.size()) >= kMaxPictureFileBytes) {
                return Failed(FileBytes::Outcome::TooLarge);
            }
            bytes.resize(bytes.size() + kStep);
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Failed(FileBytes::Outcome::ReadFailed, errno);
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return read;
}

bool ReadFileDetached(std::string path, FileReader reader, std::function<void(FileBytes&&)> done) {
    try {
        std::thread([path = std::move(path), reader = std::move(reader), done = std::move(done)] {
            done(reader(path));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // no thread to be had: nothing was started, nothing is counted
    }
}

}  // namespace kestrovan
