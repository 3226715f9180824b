// The sound's decoder: opening bytes as an MP3 sound, decoding them to their end, rewinding and
// decoding the start again, as the player does at every loop.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/sound/Mp3Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrovan::Mp3Decoder;
    Mp3Decoder::Opened opened = Mp3Decoder::OpenBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (opened.decoder == nullptr) {
        if (opened.error.isEmpty()) {
            __builtin_trap();  // a failure the user would not be told about
        }
        return 0;
    }
    Mp3Decoder& decoder = *opened.decoder;
    if (decoder.Rate() <= 0 || decoder.Channels() != 2 || decoder.LengthFrames() <= 0 ||
        decoder.PositionFrames() != 0) {
        __builtin_trap();  // opened into a state the player cannot play
    }

    // Chunks that follow from the input's length, so the seeds keep their meaning; none divides
    // an MPEG frame's 1152 samples evenly but the last.
    static const std::size_t kChunks[] = {1, 100, 1000, 4096};
    const std::size_t chunk = kChunks[size % 4];
    std::vector<std::int16_t> buffer(chunk * 2);
    std::vector<std::int16_t> start;
    std::int64_t decoded = 0;
    for (;;) {
        const std::size_t got = decoder.Read(buffer.data(), chunk);
        if (got > chunk) {
            __builtin_trap();  // wrote past the room it was given
        }
        if (got == 0) {
            break;
        }
        if (start.empty()) {
            start.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got * 2));
        }
        decoded += static_cast<std::int64_t>(got);
        if (decoder.PositionFrames() != decoded) {
            __builtin_trap();
        }
    }
    if (decoder.Read(buffer.data(), chunk) != 0) {
        __builtin_trap();  // an ended sound starts again by itself
    }
    if (!decoder.Failed() && decoded != decoder.LengthFrames()) {
        __builtin_trap();  // the length the player is told is not what it plays
    }
    if (!decoder.Rewind()) {
        return 0;
    }
    if (decoder.PositionFrames() != 0 || decoder.Failed()) {
        __builtin_trap();
    }
    const std::size_t again = decoder.Read(buffer.data(), chunk);
    if (again * 2 != start.size() || !std::equal(start.begin(), start.end(), buffer.begin())) {
        __builtin_trap();  // the start sounds different the second time
    }
    return 0;
}
