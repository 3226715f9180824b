// The surf played by the sound server's own player, as the floor for the program's loops.
#include "bench/FloorPlays.h"

#include "bench/PrivateXServer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace kestrovan::bench {

namespace {

// The surf decoded into a WAV file for paplay, and the span of the file from its first sound to
// its last, in seconds; 0 when the surf cannot be read.
double WriteSurfWav(const fs::path& surf, const fs::path& wav) {
    const DecodedSound decoded = DecodeSound(surf);
    if (decoded.samples.empty()) {
        return 0;
    }
    const int channels = decoded.channels;
    const std::vector<std::int16_t>& pcm = decoded.samples;
    const auto put32 = [](std::ofstream& out, std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [](std::ofstream& out, std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream out(wav, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(decoded.rate));
    put32(out, static_cast<std::uint32_t>(decoded.rate * channels * 2));
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
    std::size_t first = pcm.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        if (std::abs(pcm[i]) > kSilence) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < last ? static_cast<double>(last - first) / channels / decoded.rate : 0;
}

}  // namespace

void PlayFloorLoops(const Setup& setup, Recorder& recorder, const fs::path& surf, int plays,
                    std::string& summary) {
    const fs::path wav = setup.folder / "surf.wav";
    const double fileSpan = WriteSurfWav(surf, wav);
    if (fileSpan <= 0) {
        std::printf("floor loops: %s cannot be read\n", surf.c_str());
        return;
    }
    std::vector<double> spans;
    for (int play = 0; play < plays; ++play) {
        const double started = Now();
        Run({"paplay", "--latency-msec=750", wav.string()}, ClientEnvironment(setup),
            (setup.folder / "paplay.log").string());
        const double ended = Now();
        recorder.WaitUntilRecorded(ended + 0.2);
        const std::vector<std::int16_t> samples = recorder.Samples();
        const double first = FirstSound(samples, recorder.SampleAt(started));
        const double last = std::isnan(first) ? NAN
                                              : LastSound(samples, static_cast<std::size_t>(first),
                                                          recorder.SampleAt(ended + 0.2));
        if (std::isnan(last)) {
            std::printf("floor play %d: no sound\n", play + 1);
            continue;
        }
        const double span = recorder.TimeOf(static_cast<std::size_t>(last)) -
                            recorder.TimeOf(static_cast<std::size_t>(first));
        spans.push_back(span);
        std::printf(
            "floor play %d (paplay): %.2f s from its first sound to its last, the file's "
            "own %.2f s, %.2f s late; load %s\n",
            play + 1, span, fileSpan, span - fileSpan, LoadAverage().c_str());
        std::fflush(stdout);
    }
    if (!spans.empty()) {
        char figures[128];
        std::snprintf(figures, sizeof figures, " floor_late_s=%.2f/%.2f", Median(spans) - fileSpan,
                      Max(spans) - fileSpan);
        summary += figures;
    }
}

}  // namespace kestrovan::bench
