#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrovan {

// A file's bytes as a read of its own found them, before anything is made of them.
struct FileBytes {
    // NotRegular: a FIFO, a device or a socket, refused before any read.
    enum class Outcome { Read, CannotOpen, NotRegular, TooLarge, ReadFailed };
    Outcome outcome = Outcome::Read;
    int error = 0;  // errno of a failed open
    std::vector<std::uint8_t> bytes;
};

// No picture file the program reads comes near this; a larger one is refused before reading.
inline constexpr std::int64_t kMaxPictureFileBytes = std::int64_t{1} << 30;

// Reads the whole file at `path` (already in the file system's encoding) with plain system
// calls: it touches nothing but its own buffer, so it may run on a thread nobody waits for.
FileBytes ReadFileBytes(const std::string& path);

// What a read runs on its thread to have a file's bytes: ReadFileBytes, which a test may hold
// back as a slow share would.
using FileReader = std::function<FileBytes(const std::string& path)>;

// Reads `path` with `reader` on a thread of its own and hands the bytes to `done` on that
// thread. Nothing waits for it: a read that never ends (a share that stopped answering) holds
// neither the window nor the program's exit. Returns false when no thread could be started;
// `done` then never runs.
bool ReadFileDetached(std::string path, FileReader reader, std::function<void(FileBytes&&)> done);

// The file system's encoding of a path, made on the calling thread.
std::string EncodedPath(const QString& path);

}  // namespace kestrovan
