#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/metafile/MetafileReader.h"

namespace kestrovan::test {

// Little-endian byte writer for metafiles assembled in tests.
class Bytes {
  public:
    Bytes& U8(std::uint8_t v) {
        data_.push_back(v);
        return *this;
    }
    Bytes& U16(std::uint32_t v) {
        U8(static_cast<std::uint8_t>(v & 0xFF));
        return U8(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    Bytes& U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        return U16(v >> 16);
    }
    Bytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Bytes& I16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
    Bytes& Append(const std::vector<std::uint8_t>& more) {
        data_.insert(data_.end(), more.begin(), more.end());
        return *this;
    }
    std::size_t size() const { return data_.size(); }
    std::vector<std::uint8_t>& data() { return data_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    void Patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

  private:
    std::vector<std::uint8_t> data_;
};

inline constexpr std::uint32_t kRed = 0x000000FF;
inline constexpr std::uint32_t kGreen = 0x0000FF00;
inline constexpr std::uint32_t kBlue = 0x00FF0000;
inline constexpr std::uint32_t kStock = 0x80000000;
inline constexpr std::uint32_t kNullPen = kStock | 8;

// An enhanced metafile whose frame is `sidePx` pixels square on a 96 dpi reference device, so
// that device units and the picture's pixels coincide.
class EmfBuilder {
  public:
    explicit EmfBuilder(int sidePx = 96, std::uint16_t handles = 8)
        : width_(sidePx), height_(sidePx), handles_(handles) {}

    // A frame of `widthPx` by `heightPx` instead of a square one.
    EmfBuilder& FrameSize(int widthPx, int heightPx) {
        width_ = widthPx;
        height_ = heightPx;
        return *this;
    }

    EmfBuilder& Record(std::uint32_t type, std::initializer_list<std::int32_t> fields) {
        Bytes r;
        r.U32(type).U32(static_cast<std::uint32_t>(8 + 4 * fields.size()));
        for (std::int32_t f : fields) {
            r.I32(f);
        }
        records_.Append(r.data());
        return *this;
    }
    EmfBuilder& Raw(const std::vector<std::uint8_t>& record) {
        records_.Append(record);
        return *this;
    }
    EmfBuilder& SolidBrush(std::uint32_t index, std::uint32_t color) {
        return Record(39,
                      {static_cast<std::int32_t>(index), 0, static_cast<std::int32_t>(color), 0});
    }
    EmfBuilder& Select(std::uint32_t index) {
        return Record(37, {static_cast<std::int32_t>(index)});
    }
    EmfBuilder& Rectangle(int l, int t, int r, int b) { return Record(43, {l, t, r, b}); }
    EmfBuilder& Ellipse(int l, int t, int r, int b) { return Record(42, {l, t, r, b}); }

    std::vector<std::uint8_t> Build(bool withEof = true) const {
        Bytes records = records_;
        if (withEof) {
            records.U32(14).U32(20).U32(0).U32(16).U32(20);
        }
        const std::uint32_t headerSize = 108;
        const std::int32_t frameWidth = width_ * 2540 / 96;
        const std::int32_t frameHeight = height_ * 2540 / 96;
        Bytes out;
        out.U32(1).U32(headerSize);
        out.I32(0).I32(0).I32(width_ - 1).I32(height_ - 1);  // bounds
        out.I32(0).I32(0).I32(frameWidth).I32(frameHeight);  // frame, 0.01 mm
        out.U32(0x464D4520).U32(0x10000);
        out.U32(static_cast<std::uint32_t>(headerSize + records.size()));
        out.U32(0).U16(handles_).U16(0);
        out.U32(0).U32(0).U32(0);
        out.I32(960).I32(960).I32(254).I32(254);  // 96 dpi reference device
        out.U32(0).U32(0).U32(0).I32(254000).I32(254000);
        out.Append(records.data());
        return out.data();
    }

  private:
    int width_;
    int height_;
    std::uint16_t handles_;
    Bytes records_;
};

// A placeable Windows metafile over a bounding box of `units` square at `unitsPerInch`.
class WmfBuilder {
  public:
    WmfBuilder(int units = 960, int unitsPerInch = 960, std::uint16_t objects = 4)
        : units_(units), inch_(unitsPerInch), objects_(objects) {}

    WmfBuilder& Record(std::uint16_t function, std::initializer_list<std::int16_t> params) {
        Bytes r;
        r.U32(static_cast<std::uint32_t>(3 + params.size())).U16(function);
        for (std::int16_t p : params) {
            r.I16(p);
        }
        records_.Append(r.data());
        return *this;
    }
    WmfBuilder& Raw(const std::vector<std::uint8_t>& record) {
        records_.Append(record);
        return *this;
    }
    WmfBuilder& SolidBrush(std::uint32_t color) {
        return Record(0x02FC, {0, static_cast<std::int16_t>(color & 0xFFFF),
                               static_cast<std::int16_t>(color >> 16), 0});
    }
    WmfBuilder& NullPen() { return Record(0x02FA, {5, 0, 0, 0, 0}); }
    WmfBuilder& Select(int index) { return Record(0x012D, {static_cast<std::int16_t>(index)}); }
    // Rectangle and ellipse take bottom, right, top, left.
    WmfBuilder& Rectangle(int l, int t, int r, int b) {
        return Record(0x041B, {static_cast<std::int16_t>(b), static_cast<std::int16_t>(r),
                               static_cast<std::int16_t>(t), static_cast<std::int16_t>(l)});
    }
    WmfBuilder& Ellipse(int l, int t, int r, int b) {
        return Record(0x0418, {static_cast<std::int16_t>(b), static_cast<std::int16_t>(r),
                               static_cast<std::int16_t>(t), static_cast<std::int16_t>(l)});
    }

    std::vector<std::uint8_t> Build(bool fixChecksum = true) const {
        Bytes records = records_;
        records.U32(3).U16(0);
        Bytes out;
        out.U32(0x9AC6CDD7).U16(0);
        out.I16(0)
            .I16(0)
            .I16(static_cast<std::int16_t>(units_))
            .I16(static_cast<std::int16_t>(units_));
        out.U16(static_cast<std::uint32_t>(inch_)).U32(0);
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) {
            sum ^= static_cast<std::uint16_t>(out.data()[i] | (out.data()[i + 1] << 8));
        }
        out.U16(fixChecksum ? sum : static_cast<std::uint16_t>(sum ^ 1));
        const auto words = static_cast<std::uint32_t>((18 + records.size()) / 2);
        out.U16(1).U16(9).U16(0x300).U32(words).U16(objects_).U32(16).U16(0);
        out.Append(records.data());
        return out.data();
    }

  private:
    int units_;
    int inch_;
    std::uint16_t objects_;
    Bytes records_;
};

// ExtTextOutW of `text` at (x, y), recorded in the given graphics mode (1 compatible, 2
// advanced), with the advances `dx` (one per UTF-16 unit) or, when that is empty, without. The
// player reads no bounds from it.
inline std::vector<std::uint8_t> EmfText(std::int32_t x, std::int32_t y, std::u16string text,
                                         std::uint32_t graphicsMode = 1,
                                         const std::vector<std::int32_t>& dx = {}) {
    const auto chars = static_cast<std::uint32_t>(text.size());
    const std::uint32_t stringBytes = ((chars * 2 + 3) / 4) * 4;
    const auto dxBytes = static_cast<std::uint32_t>(dx.size() * 4);
    Bytes record;
    record.U32(84).U32(76 + stringBytes + dxBytes);
    record.I32(0).I32(0).I32(-1).I32(-1).U32(graphicsMode).U32(0).U32(0);
    record.I32(x).I32(y).U32(chars).U32(76).U32(0);
    record.I32(0).I32(0).I32(-1).I32(-1).U32(dx.empty() ? 0 : 76 + stringBytes);
    for (char16_t c : text) {
        record.U16(c);
    }
    if (chars % 2 != 0) {
        record.U16(0);
    }
    for (std::int32_t advance : dx) {
        record.I32(advance);
    }
    return record.data();
}

// Draws a picture on white at its natural size (plus a margin of `margin` pixels).
inline QImage Render(Picture& picture, int margin = 0) {
    QImage image(picture.Size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.Draw(painter, QPoint(margin, margin));
    painter.end();
    return image;
}

inline PictureResult Read(const std::vector<std::uint8_t>& bytes) {
    return ReadMetafilePicture(ByteSpan(bytes.data(), bytes.size()));
}

}  // namespace kestrovan::test
