#pragma once
// An hour-long MP3 made on the spot from a short one, for the benches that open, stream or play a
// long sound: no tool on the machine encodes MP3, and MPEG audio frames simply follow one another.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrovan::bench {

struct BareFrames {
    std::string bytes;   // the frames, one after another
    double seconds = 0;  // how long they play
};

// The MPEG audio Layer III frames of an MP3 file, without its ID3v2 tag and without the Info (or
// Xing) frame that announces the file's length (which would end a longer stream after the first
// copy): frames that can be repeated into a longer stream.
inline BareFrames FramesOf(const std::string& file) {
    static const int kMpeg1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    std::size_t at = 0;
    if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(file[i] & 0x7f); };
        at = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)) +
             ((file[5] & 0x10) != 0 ? 10 : 0);
    }
    BareFrames frames;
    for (bool first = true; at + 4 <= file.size(); first = false) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(file[at + i]); };
        const int version = (b(1) >> 3) & 3;  // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
        const int layer = (b(1) >> 1) & 3;    // 1 Layer III
        const int bitrate = b(2) >> 4;
        const int rateIndex = (b(2) >> 2) & 3;
        if (b(0) != 0xff || (b(1) & 0xe0) != 0xe0 || layer != 1 || version == 1 || bitrate == 0 ||
            bitrate == 15 || rateIndex == 3) {
            break;
        }
        const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        const int kbps = version == 3 ? kMpeg1Kbps[bitrate] : kMpeg2Kbps[bitrate];
        const auto length = static_cast<std::size_t>((version == 3 ? 144000 : 72000) * kbps / rate +
                                                     ((b(2) >> 1) & 1));
        if (length < 4 || at + length > file.size()) {
            break;
        }
        const std::string frame = file.substr(at, length);
        const bool info = first && (frame.find("Info") != std::string::npos ||
                                    frame.find("Xing") != std::string::npos);
        if (!info) {
            frames.bytes += frame;
            frames.seconds += (version == 3 ? 1152.0 : 576.0) / rate;
        }
        at += length;
    }
    return frames;
}

// The sound's frames over and over until they last at least `seconds` (an hour unless told);
// whether the file could be written.
inline bool MakeLongSound(const std::filesystem::path& sound, const std::filesystem::path& longer,
                          double seconds = 3600) {
    std::ifstream in(sound, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const BareFrames frames = FramesOf(file);
    if (frames.bytes.empty()) {
        return false;
    }
    std::ofstream out(longer, std::ios::binary);
    for (double written = 0; written < seconds; written += frames.seconds) {
        out.write(frames.bytes.data(), static_cast<std::streamsize>(frames.bytes.size()));
    }
    return static_cast<bool>(out);
}

}  // namespace kestrovan::bench
