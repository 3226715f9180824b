#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrovan {

// Where libmpg123 reads the sound from: an open file, or bytes in memory. Reads and seeks behave
// as POSIX read and lseek do, which is what the library expects of its reader, but each input
// keeps its own place: a twin reads the same file (or bytes) at a place of its own, on another
// thread, and keeps the file open for as long as it needs it.
class Mp3Input {
  public:
    explicit Mp3Input(int fd) : fd_(fd) {}  // takes the descriptor over
    explicit Mp3Input(QByteArray bytes) : bytes_(std::move(bytes)) {}
    ~Mp3Input();
    Mp3Input(const Mp3Input&) = delete;
    Mp3Input& operator=(const Mp3Input&) = delete;

    // The same file or bytes, read from their start; null when the file could not be shared
    // (errno says why).
    std::unique_ptr<Mp3Input> Twin() const;
    // Reads fail, as if the file had, once `stop` is set; null: never.
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

    // As read(2): the bytes read, 0 at the end, -1 on a failure (ReadError says which).
    std::int64_t Read(void* buffer, std::size_t count);
    // As lseek(2): the new place, or -1 with errno set.
    off_t Seek(off_t offset, int whence);

    // The errno of a read that failed since the last ClearReadError, 0 for none. A failed seek
    // is only an answer: the library asks for places that may not exist (a tag's end before the
    // file's start).
    int ReadError() const { return readError_; }
    void ClearReadError() { readError_ = 0; }

  private:
    std::int64_t Size() const;

    int fd_ = -1;
    QByteArray bytes_;
    std::int64_t at_ = 0;  // where the next read starts
    int readError_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace kestrovan
