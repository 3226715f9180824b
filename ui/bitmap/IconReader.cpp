#include "ui/bitmap/IconReader.h"

#include <QImage>

#include <cstring>
#include <optional>

#include "ui/bitmap/Dib.h"
#include "ui/common/ByteReader.h"
#include "ui/common/PictureMessages.h"

namespace kestrovan {
namespace {

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct IconEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    ByteSpan data;
};

// The directory's entries; nullopt when one points outside the file.
std::optional<std::vector<IconEntry>> ReadEntries(const ByteReader& in, ByteSpan bytes,
                                                  std::size_t count) {
    std::vector<IconEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectoryHeaderSize + i * kEntrySize;
        IconEntry entry;
        entry.width = in.U8(at) == 0 ? 256 : in.U8(at);
        entry.height = in.U8(at + 1) == 0 ? 256 : in.U8(at + 1);
        entry.bitCount = in.U16(at + 6);
        const std::size_t size = in.U32(at + 8);
        const std::size_t offset = in.U32(at + 12);
        if (size == 0 || !in.Has(offset, size) ||
            offset < kDirectoryHeaderSize + count * kEntrySize) {
            return std::nullopt;
        }
        entry.data = bytes.subspan(offset, size);
        entries.push_back(entry);
    }
    return entries;
}

bool IsPng(ByteSpan data) {
    return data.size() >= sizeof kPngSignature &&
           std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::uint32_t BigEndian32(ByteSpan data, std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

// PNG images are decoded by Qt once their header says they are of a sane size.
QImage DecodePngEntry(ByteSpan data) {
    constexpr std::size_t kIhdrEnd = 24;
    if (data.size() < kIhdrEnd || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        return {};
    }
    if (!PictureSizeAllowed(BigEndian32(data, 16), BigEndian32(data, 20))) {
        return {};
    }
    QImage image;
    image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

QImage DecodeEntry(const IconEntry& entry) {
    if (IsPng(entry.data)) {
        return DecodePngEntry(entry.data);
    }
    DibImage dib = DecodeIconDib(entry.data);
    return dib.ok() ? std::move(dib.image) : QImage();
}

// The largest image, the deepest colours among equals: what the icon looks best as.
const IconEntry& Largest(const std::vector<IconEntry>& entries) {
    const IconEntry* best = &entries.front();
    for (const IconEntry& entry : entries) {
        const std::int64_t area = std::int64_t{entry.width} * entry.height;
        const std::int64_t bestArea = std::int64_t{best->width} * best->height;
        if (area > bestArea || (area == bestArea && entry.bitCount > best->bitCount)) {
            best = &entry;
        }
    }
    return *best;
}

}  // namespace

PictureResult ReadIconPicture(ByteSpan bytes) {
    const ByteReader in(bytes);
    if (!in.Has(0, kDirectoryHeaderSize)) {
        return PictureResult::Fail(messages::kStreamReadError);
    }
    const std::size_t count = in.U16(4);
    if (in.U16(0) != 0 || in.U16(2) != kIconType || count == 0) {
        return PictureResult::Fail(messages::kIconNotValid);
    }
    if (!in.Has(kDirectoryHeaderSize, count * kEntrySize)) {
        return PictureResult::Fail(messages::kStreamReadError);
    }
    const auto entries = ReadEntries(in, bytes, count);
    if (!entries) {
        return PictureResult::Fail(messages::kIconNotValid);
    }
    QImage image = DecodeEntry(Largest(*entries));
    if (image.isNull()) {
        return PictureResult::Fail(messages::kIconNotValid);
    }
    return PictureResult::Ok(std::make_unique<RasterPicture>(std::move(image)));
}

}  // namespace kestrovan
