// The sound's decoder: how fast it decodes the surf (times real time), how long opening it takes
// (opening reads the file to its end for the exact length) and rewinding it; then the memory of
// streaming an hour-long MP3 made on the spot (the surf's frames over and over) from Open to its
// end, which must stay far below 100 MiB whatever the file's length.
//
//   sound_decode_bench [runs] [sound.mp3]     (the project's surf unless told)
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/HourLongSound.h"
#include "bench/ProcFigures.h"
#include "ui/sound/Mp3Decoder.h"

namespace {

using kestrovan::Mp3Decoder;
using kestrovan::bench::LoadAverage;
using kestrovan::bench::StatusKilobytes;

// What the player asks for at a time: about 93 ms at 44.1 kHz.
constexpr std::size_t kChunkFrames = 4096;
constexpr double kHourSeconds = 3600;

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Mebibytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

// Starts the peak resident size (VmHWM) afresh from the current size; false where the kernel
// does not allow it.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<Mp3Decoder> OpenOrExit(const QString& path) {
    Mp3Decoder::Opened opened = Mp3Decoder::Open(path);
    if (opened.decoder == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        std::exit(1);
    }
    return std::move(opened.decoder);
}

// Decodes from where the decoder stands to its end as the player does, calling `each` after every
// chunk; returns the frames decoded.
template <class Each>
std::int64_t DecodeToTheEnd(Mp3Decoder& decoder, Each each) {
    std::vector<std::int16_t> chunk(kChunkFrames * decoder.Channels());
    std::int64_t frames = 0;
    while (const std::size_t got = decoder.Read(chunk.data(), kChunkFrames)) {
        frames += static_cast<std::int64_t>(got);
        each();
    }
    return frames;
}

void DecodeSpeed(const QString& path, int runs) {
    std::vector<double> openMs;
    std::vector<double> decodeMs;
    std::vector<double> decodeCpuMs;
    std::vector<double> rewindMs;
    double soundSeconds = 0;
    for (int run = 0; run < runs; ++run) {
        const double openStart = Seconds(CLOCK_MONOTONIC);
        std::unique_ptr<Mp3Decoder> decoder = OpenOrExit(path);
        const double decodeStart = Seconds(CLOCK_MONOTONIC);
        const double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const std::int64_t frames = DecodeToTheEnd(*decoder, [] {});
        decodeCpuMs.push_back((Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e3);
        decodeMs.push_back((Seconds(CLOCK_MONOTONIC) - decodeStart) * 1e3);
        openMs.push_back((decodeStart - openStart) * 1e3);
        if (frames != decoder->LengthFrames() || decoder->Failed()) {
            std::fprintf(stderr, "decoded %lld frames of %lld%s\n", static_cast<long long>(frames),
                         static_cast<long long>(decoder->LengthFrames()),
                         decoder->Failed() ? ", failed" : "");
            std::exit(1);
        }
        soundSeconds = static_cast<double>(frames) / decoder->Rate();
        const double rewindStart = Seconds(CLOCK_MONOTONIC);
        if (!decoder->Rewind()) {
            std::fprintf(stderr, "could not rewind\n");
            std::exit(1);
        }
        rewindMs.push_back((Seconds(CLOCK_MONOTONIC) - rewindStart) * 1e3);
    }
    const double decode = Median(decodeMs);
    const double cpu = Median(decodeCpuMs);
    std::printf(
        "%s: %.3f s of sound; median of %d runs: open %.1f ms, decode %.1f ms "
        "(%.0fx real time; processor %.1f ms, %.0fx), rewind from the end %.2f ms; load %s\n",
        qPrintable(path), soundSeconds, runs, Median(openMs), decode, soundSeconds * 1e3 / decode,
        cpu, soundSeconds * 1e3 / cpu, Median(rewindMs), LoadAverage().c_str());
}

// The sound's frames over and over until they last an hour.
QString WriteHourLongFile(const QString& path, const QString& folder) {
    const QString hourLong = folder + QStringLiteral("/hour.mp3");
    if (!kestrovan::bench::MakeLongSound(QFile::encodeName(path).toStdString(),
                                         QFile::encodeName(hourLong).toStdString(), kHourSeconds)) {
        std::fprintf(stderr, "cannot make an hour-long sound of %s in %s\n", qPrintable(path),
                     qPrintable(folder));
        std::exit(1);
    }
    return hourLong;
}

void HourLongMemory(const QString& path) {
    QTemporaryDir folder;
    const QString hourLong = WriteHourLongFile(path, folder.path());
    const double fileMiB = static_cast<double>(QFile(hourLong).size()) / (1 << 20);
    const long before = StatusKilobytes("VmRSS:");
    const bool peakReset = ResetPeakMemory();

    const double openStart = Seconds(CLOCK_MONOTONIC);
    std::unique_ptr<Mp3Decoder> decoder = OpenOrExit(hourLong);
    const double openSeconds = Seconds(CLOCK_MONOTONIC) - openStart;
    const long opened = StatusKilobytes("VmRSS:");
    long most = opened;
    int chunks = 0;
    const double decodeStart = Seconds(CLOCK_MONOTONIC);
    const std::int64_t frames = DecodeToTheEnd(*decoder, [&] {
        if (++chunks % 256 == 0) {  // about every 24 s of sound
            most = std::max(most, StatusKilobytes("VmRSS:"));
        }
    });
    const double decodeSeconds = Seconds(CLOCK_MONOTONIC) - decodeStart;
    const long peak = StatusKilobytes("VmHWM:");
    std::printf(
        "hour-long file: %.1f MiB, %.1f s of sound (%lld frames; decoded %lld%s); open "
        "%.2f s, decode %.1f s; load %s\n",
        fileMiB, static_cast<double>(decoder->LengthFrames()) / decoder->Rate(),
        static_cast<long long>(decoder->LengthFrames()), static_cast<long long>(frames),
        decoder->Failed() ? ", failed" : "", openSeconds, decodeSeconds, LoadAverage().c_str());
    std::printf(
        "resident memory: %.1f MiB before Open, %.1f MiB after Open, at most %.1f MiB "
        "while decoding; peak from Open to the end %.1f MiB (%s)\n",
        Mebibytes(before), Mebibytes(opened), Mebibytes(most), Mebibytes(peak),
        peakReset ? "VmHWM reset before Open" : "VmHWM of the whole process");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString path =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KESTROVAN_SURF);
    DecodeSpeed(path, runs);
    HourLongMemory(path);
    return 0;
}
