#include "ui/jpeg/JpegPicture.h"

#include <QTransform>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include <jerror.h>
#include <jpeglib.h>

#include "ui/common/PictureMessages.h"

namespace kestrovan {
namespace {

// libjpeg's numbers for the failures the program itself detects.
constexpr int kJpegErrorOutOfMemory = 54;  // JERR_OUT_OF_MEMORY

// libjpeg may keep this much in its own buffers (progressive coefficients, for one); beyond it,
// it fails with its own error instead of exhausting the machine.
constexpr long kMaxLibjpegMemory = 1536L * 1024 * 1024;

constexpr int kPaletteColours = 236;
constexpr JDIMENSION kRowsPerRead = 16;
constexpr int kExifOrientationTag = 0x0112;

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// caller's setjmp with the error's number. Warnings are not shown: what was decoded is. The one
// that says the data ran out is remembered, so the decode can stop there.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool dataEnded = false;
};

extern "C" void ExitByJump(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

// The scan's data are over when the file ends, or when the decoder runs into a marker other
// than a restart marker (after a restart marker the data go on).
bool ScanDataEnded(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        return true;
    }
    if (cinfo->err->msg_code != JWRN_HIT_MARKER || !cinfo->is_decompressor) {
        return false;
    }
    const int marker = reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker;
    return marker < JPEG_RST0 || marker > JPEG_RST0 + 7;
}

extern "C" void NoteWarning(j_common_ptr cinfo, int level) {
    if (level < 0 && ScanDataEnded(cinfo)) {
        reinterpret_cast<ErrorManager*>(cinfo->err)->dataEnded = true;
    }
}
extern "C" void IgnoreOutput(j_common_ptr) {}

void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& manager) {
    cinfo.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ExitByJump;
    manager.pub.emit_message = NoteWarning;
    manager.pub.output_message = IgnoreOutput;
}

void StartReading(jpeg_decompress_struct& cinfo, const std::uint8_t* data, std::size_t size) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
}

struct HeaderInfo {
    int error = 0;  // libjpeg's error number, 0 when the header was read
    int width = 0;
    int height = 0;
    int orientation = 1;
    bool cmyk = false;
};

int OrientationFromMarkers(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data != nullptr) {
            const int orientation = ExifOrientation(ByteSpan(marker->data, marker->data_length));
            if (orientation != 1) {
                return orientation;
            }
        }
    }
    return 1;
}

// Only trivially destructible locals live between setjmp and the libjpeg calls.
HeaderInfo ReadHeaderInfo(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    InstallErrorManager(cinfo, manager);
    if (setjmp(manager.jump) != 0) {
        HeaderInfo failed;
        failed.error = manager.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return failed;
    }
    StartReading(cinfo, data, size);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    HeaderInfo info;
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.orientation = OrientationFromMarkers(cinfo);
    info.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    jpeg_destroy_decompress(&cinfo);
    return info;
}

// Where the decoder writes: 4 bytes per pixel (BGRX, as QImage::Format_RGB32 keeps them in
// memory), or 1 byte per pixel with a palette.
struct DecodeTarget {
    std::uint8_t* bits = nullptr;
    std::size_t stride = 0;
    int rows = 0;
    bool indexed = false;
    int scaleEighths = 8;  // libjpeg's scaled decoding: the picture at this many eighths
    bool invert = false;   // 32-bit rows are inverted as they come, while still in the cache
    bool wideInversion = true;
    const DrawStop* stop = nullptr;  // set: no more rows are decoded
};

bool Stopped(const DecodeTarget& target) {
    return target.stop != nullptr && target.stop->load(std::memory_order_relaxed);
}

// The size libjpeg decodes a picture of `stored` size at, at `eighths` eighths.
QSize ScaledSize(QSize stored, int eighths) {
    const auto side = [eighths](int length) { return (length * eighths + 7) / 8; };
    return {side(stored.width()), side(stored.height())};
}

// The smallest of libjpeg's scales whose result is at least `wanted` on both sides.
int ScaleFor(QSize stored, QSize wanted) {
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize scaled = ScaledSize(stored, eighths);
        if (scaled.width() >= wanted.width() && scaled.height() >= wanted.height()) {
            return eighths;
        }
    }
    return 8;
}

using FourPixels = std::uint32_t __attribute__((vector_size(16)));
using EightPixels = std::uint32_t __attribute__((vector_size(32)));

// Inverts the colour bytes of BGRX rows, a vector of pixels per step; the compiler makes one
// vector instruction of each step.
template <typename Pixels>
__attribute__((always_inline)) inline void InvertRowsBy(std::uint8_t* first, std::size_t stride,
                                                        JDIMENSION rows, JDIMENSION width) {
    constexpr std::uint32_t kColour = 0x00FFFFFFu;  // BGRX: the colour bytes, not the padding
    Pixels colours{};
    colours += kColour;  // every lane
    const std::size_t bytes = std::size_t{width} * 4;
    for (JDIMENSION row = 0; row < rows; ++row) {
        std::uint8_t* pixels = first + stride * row;
        std::size_t at = 0;
        for (; at + sizeof(Pixels) <= bytes; at += sizeof(Pixels)) {
            Pixels step;
            std::memcpy(&step, pixels + at, sizeof step);
            step ^= colours;
            std::memcpy(pixels + at, &step, sizeof step);
        }
        for (; at < bytes; at += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels + at, sizeof pixel);
            pixel ^= kColour;
            std::memcpy(pixels + at, &pixel, sizeof pixel);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels a step where the processor has AVX2: the inversion then costs a quarter of what
// four pixels a step cost on a photo's rows, which are still in the cache.
__attribute__((target("avx2"))) void InvertRowsWide(std::uint8_t* first, std::size_t stride,
                                                    JDIMENSION rows, JDIMENSION width) {
    InvertRowsBy<EightPixels>(first, stride, rows, width);
}
#endif

void InvertRows(std::uint8_t* first, std::size_t stride, JDIMENSION rows, JDIMENSION width,
                bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide && JpegWideInversionAvailable()) {
        InvertRowsWide(first, stride, rows, width);
        return;
    }
#else
    (void)wide;
#endif
    InvertRowsBy<FourPixels>(first, stride, rows, width);
}

struct DecodeOutcome {
    int error = 0;
    int rowsDone = 0;
    bool cmyk = false;          // the rows hold CMYK, to be converted
    bool invertedCmyk = false;  // Adobe's CMYK is stored inverted
    int paletteCount = 0;
    std::uint32_t palette[256] = {};
};

void ChooseOutput(jpeg_decompress_struct& cinfo, const DecodeTarget& target,
                  DecodeOutcome& outcome) {
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        outcome.cmyk = true;
        outcome.invertedCmyk = cinfo.saw_Adobe_marker != 0;
    } else if (target.indexed) {
        cinfo.out_color_space = JCS_RGB;
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kPaletteColours;
    } else {
        cinfo.out_color_space = JCS_EXT_BGRX;
    }
}

void CopyPalette(const jpeg_decompress_struct& cinfo, DecodeOutcome& outcome) {
    if (!cinfo.quantize_colors || cinfo.colormap == nullptr || cinfo.out_color_components != 3) {
        return;
    }
    outcome.paletteCount = std::min(cinfo.actual_number_of_colors, 256);
    for (int i = 0; i < outcome.paletteCount; ++i) {
        outcome.palette[i] = 0xFF000000u | (std::uint32_t{cinfo.colormap[0][i]} << 16) |
                             (std::uint32_t{cinfo.colormap[1][i]} << 8) | cinfo.colormap[2][i];
    }
}

// Decodes the whole scan into `target`; rows are written in order, so after a fatal error the
// rows before `rowsDone` hold the picture.
void DecodeScan(const std::uint8_t* data, std::size_t size, const DecodeTarget& target,
                DecodeOutcome& outcome) {
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    InstallErrorManager(cinfo, manager);
    volatile int rowsDone = 0;
    if (setjmp(manager.jump) != 0) {
        outcome.error = manager.pub.msg_code;
        outcome.rowsDone = rowsDone;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    StartReading(cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    ChooseOutput(cinfo, target, outcome);
    cinfo.scale_num = static_cast<unsigned>(target.scaleEighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const bool invertRows = target.invert && !outcome.cmyk && !target.indexed;
    const bool fits =
        static_cast<int>(cinfo.output_height) == target.rows &&
        cinfo.output_width * static_cast<unsigned>(cinfo.output_components) <= target.stride;
    if (!fits) {
        // The header changed between reads; cannot happen with the same bytes.
        outcome.error = kJpegErrorOutOfMemory;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    CopyPalette(cinfo, outcome);
    // A sequential scan is read while the rows come out. Once its data run out, libjpeg would
    // go on producing grey rows for as many as the header claims, so a few bytes could cost
    // seconds: the rest is skipped instead (the caller greys it), and the markers after the scan
    // are still read, so a damaged file fails as it would have. A progressive file has been read
    // whole by now; its rows come from what it held.
    const bool readWhileDecoding = !manager.dataEnded;
    volatile bool skipping = false;
    while (cinfo.output_scanline < cinfo.output_height) {
        if (Stopped(target)) {
            // Nobody waits for the rest: the rows not reached stay grey.
            jpeg_destroy_decompress(&cinfo);
            outcome.rowsDone = rowsDone;
            return;
        }
        // Several rows per call let libjpeg write whole row groups in place, without copying.
        JSAMPROW rows[kRowsPerRead];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerRead, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = target.bits + target.stride * (first + i);
        }
        const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows, count);
        if (skipping) {
            continue;
        }
        if (invertRows) {
            InvertRows(rows[0], target.stride, read, cinfo.output_width, target.wideInversion);
        }
        rowsDone = static_cast<int>(cinfo.output_scanline);
        if (readWhileDecoding && manager.dataEnded) {
            // All but the last row: reading that one ends the scan as usual.
            const JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
            if (left > 1) {
                jpeg_skip_scanlines(&cinfo, left - 1);
            }
            skipping = true;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    outcome.rowsDone = rowsDone;
}

// CMYK rows decoded in place into BGRX.
void ConvertCmykRows(QImage& image, int rows, bool inverted) {
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* pixel = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            int c = pixel[0], m = pixel[1], yellow = pixel[2], k = pixel[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yellow = 255 - yellow;
                k = 255 - k;
            }
            // Now each value is the fraction of light let through: 255 = no ink.
            pixel[0] = static_cast<std::uint8_t>(yellow * k / 255);  // blue
            pixel[1] = static_cast<std::uint8_t>(m * k / 255);       // green
            pixel[2] = static_cast<std::uint8_t>(c * k / 255);       // red
            pixel[3] = 0xFF;
        }
    }
}

// Rows the decoder never reached show as neutral grey, as libjpeg shows missing data.
void FillRowsFrom(QImage& image, int firstRow) {
    for (int y = std::max(firstRow, 0); y < image.height(); ++y) {
        std::memset(image.scanLine(y), image.format() == QImage::Format_Indexed8 ? 0 : 0x80,
                    static_cast<std::size_t>(image.bytesPerLine()));
    }
}

QImage Oriented(const QImage& image, int orientation) {
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.transformed(QTransform().rotate(180));
        case 4:
            return image.mirrored(false, true);
        case 5:
            return image.transformed(QTransform().rotate(90)).mirrored(true, false);
        case 6:
            return image.transformed(QTransform().rotate(90));
        case 7:
            return image.transformed(QTransform().rotate(90)).mirrored(false, true);
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
}

std::uint16_t Read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                     : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Read32(const std::uint8_t* p, bool bigEndian) {
    const std::uint32_t a = p[0], b = p[1], c = p[2], d = p[3];
    return bigEndian ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
}

// A photo's pixels take tens of megabytes that are written once, row by row: on huge pages
// the kernel maps and clears them in a few dozen faults instead of tens of thousands.
QImage AllocateImage(QSize size, QImage::Format format) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const int depth = format == QImage::Format_Indexed8 ? 1 : 4;
    const std::size_t stride =
        (static_cast<std::size_t>(size.width()) * depth + 3) & ~std::size_t{3};
    const std::size_t bytes = stride * static_cast<std::size_t>(size.height());
    if (bytes < kHugePage) {
        return QImage(size, format);
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* pixels = std::aligned_alloc(kHugePage, rounded);
    if (pixels == nullptr) {
        return {};
    }
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
    return QImage(
        static_cast<uchar*>(pixels), size.width(), size.height(), static_cast<qsizetype>(stride),
        format, [](void* p) { std::free(p); }, pixels);
}

}  // namespace

bool JpegWideInversionAvailable() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

int ExifOrientation(ByteSpan app1) {
    static constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof kExifId + 8 || std::memcmp(app1.data(), kExifId, sizeof kExifId)) {
        return 1;
    }
    const ByteSpan tiff = app1.subspan(sizeof kExifId);
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) {
        return 1;
    }
    const std::uint64_t ifd = Read32(tiff.data() + 4, bigEndian);
    if (ifd + 2 > tiff.size()) {
        return 1;
    }
    const std::uint64_t count = Read16(tiff.data() + ifd, bigEndian);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + i * 12;
        if (entry + 12 > tiff.size()) {
            return 1;
        }
        if (Read16(tiff.data() + entry, bigEndian) == kExifOrientationTag) {
            const int value = Read16(tiff.data() + entry + 8, bigEndian);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

JpegPicture::JpegPicture(SharedBytes data, QSize stored, int orientation, bool cmyk)
    : data_(std::move(data)),
      stored_(stored),
      size_(orientation >= 5 ? stored.transposed() : stored),
      shown_(size_),
      orientation_(orientation),
      cmyk_(cmyk) {}

bool JpegPicture::Adopt(const PictureOptions& options) {
    if (!decoded_) {
        shown_ = ShownSize(size_, options);
        invert_ = options.invert;
        palette_ = options.paletteScreen;
        wideInversion_ = options.wideInversion;
        stop_ = options.stop;
    }
    return true;
}

PictureResult JpegPicture::Read(ByteSpan bytes) {
    return Read(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

PictureResult JpegPicture::Read(SharedBytes bytes) {
    if (bytes == nullptr) {
        bytes = std::make_shared<const std::vector<std::uint8_t>>();
    }
    const HeaderInfo header = ReadHeaderInfo(bytes->data(), bytes->size());
    if (header.error != 0) {
        return PictureResult::Fail(messages::JpegError(header.error));
    }
    if (!PictureSizeAllowed(header.width, header.height)) {
        return PictureResult::Fail(messages::JpegError(kJpegErrorOutOfMemory));
    }
    return PictureResult::Ok(std::unique_ptr<Picture>(new JpegPicture(
        std::move(bytes), QSize(header.width, header.height), header.orientation, header.cmyk)));
}

std::optional<QString> JpegPicture::Decode() {
    if (decoded_) {
        return std::nullopt;
    }
    decoded_ = true;
    // CMYK comes out 4 bytes a pixel whatever the screen; it is reduced to a palette after.
    const bool indexed = palette_ && !cmyk_;
    const QSize wanted = orientation_ >= 5 ? shown_.transposed() : shown_;
    const int eighths = ScaleFor(stored_, wanted);
    decodedSize_ = ScaledSize(stored_, eighths);
    QImage image =
        AllocateImage(decodedSize_, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (image.isNull()) {
        data_.reset();
        return messages::JpegError(kJpegErrorOutOfMemory);
    }
    DecodeTarget target{image.bits(),   static_cast<std::size_t>(image.bytesPerLine()),
                        image.height(), indexed,
                        eighths,        invert_,
                        wideInversion_, stop_};
    auto outcome = std::make_unique<DecodeOutcome>();
    DecodeScan(data_->data(), data_->size(), target, *outcome);
    data_.reset();
    if (outcome->cmyk) {
        ConvertCmykRows(image, outcome->rowsDone, outcome->invertedCmyk);
        if (invert_) {
            InvertColours(image);
        }
        if (palette_) {
            image = image.convertToFormat(QImage::Format_Indexed8);
        }
    } else if (indexed) {
        QList<QRgb> table(outcome->palette, outcome->palette + outcome->paletteCount);
        if (table.isEmpty()) {
            table.append(qRgb(0x80, 0x80, 0x80));  // nothing decoded: grey, as for lost rows
        }
        if (invert_) {
            for (QRgb& colour : table) {
                colour ^= 0x00FFFFFFu;
            }
        }
        image.setColorTable(table);
    }
    if (outcome->error != 0 || outcome->rowsDone < image.height()) {
        FillRowsFrom(image, outcome->rowsDone);
    }
    image_ = Oriented(image, orientation_);
    if (image_.size() != shown_) {
        SmoothToShownSize();
    }
    if (outcome->error != 0) {
        return messages::JpegError(outcome->error);
    }
    return std::nullopt;
}

void JpegPicture::SmoothToShownSize() {
    const QList<QRgb> palette = image_.colorTable();
    image_ = image_.scaled(shown_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!palette.isEmpty()) {  // smoothing made new colours: back to the decoder's palette
        image_ = image_.convertToFormat(QImage::Format_Indexed8, palette);
    }
}

std::optional<QString> JpegPicture::Draw(QPainter& painter, QPoint origin) {
    std::optional<QString> failure = Decode();
    if (!image_.isNull()) {
        painter.drawImage(origin, image_);
    }
    return failure;
}

}  // namespace kestrovan
