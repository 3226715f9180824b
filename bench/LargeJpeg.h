#pragma once

// The large photos the picture benches open: written at the bench's start, not shipped.

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace kestrovan::bench {

constexpr int kLargeJpegWidth = 6000;
constexpr int kLargeJpegHeight = 4000;

// A photo-like picture: smooth colour fields with fine noise, so the file is large and slow to
// decode as a real photo is. The seed chooses the noise and the tint shifts the colours, so that
// photos written with different ones are different pictures.
inline void WriteLargeJpeg(const QString& path, quint32 seed, int tint) {
    constexpr int kWidth = kLargeJpegWidth;
    constexpr int kHeight = kLargeJpegHeight;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(kWidth * 3);
    QRandomGenerator random(seed);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            const int noise = static_cast<int>(random.bounded(24));
            row[3 * x] = static_cast<JSAMPLE>((x * 255 / kWidth + noise + tint) & 0xFF);
            row[3 * x + 1] = static_cast<JSAMPLE>((y * 255 / kHeight + noise) & 0xFF);
            row[3 * x + 2] = static_cast<JSAMPLE>(((x + y) / 40 + noise - tint) & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

}  // namespace kestrovan::bench
