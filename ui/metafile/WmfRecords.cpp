#include "ui/metafile/WmfRecords.h"

namespace kestrovan::metafile::wmf_fields {
namespace {

bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t count) {
    return offset <= size && count <= size - offset;
}

}  // namespace

bool PointsFit(const ByteReader& p, std::uint16_t) {
    return Fits(p.Size(), 2, std::uint64_t{p.U16(0)} * 4);
}

bool PolyPolygonFits(const ByteReader& p, std::uint16_t) {
    const std::size_t size = p.Size();
    const std::uint64_t polys = p.U16(0);
    if (!Fits(size, 2, polys * 2)) {
        return false;
    }
    std::uint64_t points = 0;
    for (std::uint64_t i = 0; i < polys; ++i) {
        points += p.U16(2 + i * 2);
    }
    return Fits(size, 2 + polys * 2, points * 4);
}

bool TextOutFits(const ByteReader& p, std::uint16_t) {
    const std::uint64_t length = p.U16(0);
    return Fits(p.Size(), 2, (length + 1) / 2 * 2 + 4);
}

bool ExtTextOutFits(const ByteReader& p, std::uint16_t) {
    const std::uint64_t length = p.U16(4);
    const std::uint64_t rect = (p.U16(6) & 6) != 0 ? 8 : 0;
    return Fits(p.Size(), 8 + rect, length);
}

bool ObjectIndexOk(const ByteReader& p, std::uint16_t objects) {
    return p.U16(0) < objects;
}

bool TwoObjectIndicesOk(const ByteReader& p, std::uint16_t objects) {
    return p.U16(0) < objects && p.U16(2) < objects;
}

bool PaletteFits(const ByteReader& p, std::uint16_t) {
    return Fits(p.Size(), 4, std::uint64_t{p.U16(2)} * 4);
}

}  // namespace kestrovan::metafile::wmf_fields
