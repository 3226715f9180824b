#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ui/common/Picture.h"

namespace kestrovan {

// Little-endian fields read from a span of a file's bytes, for every reader. A read out of range
// gives 0 instead of touching memory that is not there, so callers check sizes once, with Has(),
// and then read fields without further care.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }

    bool Has(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    std::uint8_t U8(std::size_t offset) const { return Has(offset, 1) ? bytes_[offset] : 0; }
    std::uint16_t U16(std::size_t offset) const {
        return Has(offset, 2) ? static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8)
                              : 0;
    }
    std::int16_t I16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
    std::uint32_t U32(std::size_t offset) const {
        if (!Has(offset, 4)) {
            return 0;
        }
        return std::uint32_t{bytes_[offset]} | std::uint32_t{bytes_[offset + 1]} << 8 |
               std::uint32_t{bytes_[offset + 2]} << 16 | std::uint32_t{bytes_[offset + 3]} << 24;
    }
    std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }

    // A float field; NaN and infinities read as 0 so that no transform is ever poisoned.
    double F32(std::size_t offset) const {
        const float value = std::bit_cast<float>(U32(offset));
        return std::isfinite(value) ? static_cast<double>(value) : 0.0;
    }

    // The sub-span [offset, offset + count), or an empty span when it does not fit.
    ByteSpan Sub(std::size_t offset, std::size_t count) const {
        return Has(offset, count) ? bytes_.subspan(offset, count) : ByteSpan();
    }

  private:
    ByteSpan bytes_;
};

}  // namespace kestrovan
