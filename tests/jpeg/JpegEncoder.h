/*
 * Builds test JPEGs in memory: one function compresses a picture with libjpeg in the wanted form
 * and returns the file's bytes, the other makes an Exif block that can be passed to it as the
 * optional APP1 segment. libjpeg works through fixed states, so the order of calls matters:
 * settings, start, extra marker, rows, finish. Its standard error handler ends the process on a
 * fatal error, so no such failure comes back to the caller.
 */
#pragma once

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace kestrovan::test {

enum class JpegKind { kColour, kGrey, kProgressive, kAdobeCmyk };

// Encodes an image with libjpeg, in one of the forms the reader must take. For Adobe CMYK the
// samples are stored inverted, as Photoshop writes them.
inline std::vector<std::uint8_t> EncodeJpeg(const QImage& source, JpegKind kind,
                                            const std::vector<std::uint8_t>& app1 = {}) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates and grows the memory itself. The pointer and
    // size are final once jpeg_finish_compress() has run, and the memory is then the caller's to
    // free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    const bool grey = kind == JpegKind::kGrey, cmyk = kind == JpegKind::kAdobeCmyk;
    cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so that must be set first; for CMYK input it also turns on the Adobe
    // marker.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (kind == JpegKind::kProgressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!app1.empty()) {
        // An extra marker has to come after the start and before the first row.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(image.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar* in = image.constScanLine(static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const int r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            if (grey) {
                // Pure red gives (255 + 0 + 0) / 3 = 85, the grey value the reading test expects.
                row[x] = static_cast<JSAMPLE>((r + g + b) / 3);
            } else if (cmyk) {
                // No black ink; inverted: 255 means no ink.
                row[4 * x] = static_cast<JSAMPLE>(r);
                row[4 * x + 1] = static_cast<JSAMPLE>(g);
                row[4 * x + 2] = static_cast<JSAMPLE>(b);
                row[4 * x + 3] = 255;
            } else {
                row[3 * x] = static_cast<JSAMPLE>(r);
                row[3 * x + 1] = static_cast<JSAMPLE>(g);
                row[3 * x + 2] = static_cast<JSAMPLE>(b);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// An APP1 segment with a little-endian TIFF header and one IFD entry: the orientation.
inline std::vector<std::uint8_t> ExifWithOrientation(std::uint8_t orientation) {
    // Offsets count from "II", after the six bytes of the Exif prefix, so 8 is the first byte
    // behind the TIFF header.
    return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42,          0, 8, 0,
            0,    0,                                                     // TIFF header, IFD at 8
            1,    0,                                                     // one entry
            0x12, 0x01, 3,   0,   1, 0, 0,   0,   orientation, 0, 0, 0,  // orientation, SHORT
            0,    0,    0,   0};
}

}  // namespace kestrovan::test
