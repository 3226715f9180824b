#pragma once

// What the fields of an enhanced metafile's records must satisfy before a record plays, one check
// for each layout of fields, and the text block that the text records share. Which record kind
// takes which check is said once, in the player's table of record kinds.
#include <QPointF>
#include <QRectF>

#include <cstdint>

#include "ui/common/ByteReader.h"

namespace kestrovan::metafile::emf_fields {

// A check of a record's fields against its size and the handle table; `record` spans exactly
// the record, header included, and is at least as long as the kind's fixed part.
using Check = bool (*)(const ByteReader& record, std::uint32_t type, std::uint16_t handles);

bool PointsFit(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PolyDrawFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PolyPolyFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PaletteFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PaletteEntriesFit(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool CommentFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool ClipRegionFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool RegionFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool NewObjectIndexOk(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool ExtCreatePenFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PatternBrushFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool ObjectOrStockIndexOk(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool ExtTextOutFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool PolyTextOutFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool BlitBitmapFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool DibBitmapFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);
bool GradientFits(const ByteReader& r, std::uint32_t type, std::uint16_t handles);

// Where the rectangles (RGNDATA) of FILLRGN, FRAMERGN, INVERTRGN and PAINTRGN start; their size
// is at kRegionSizeAt.
inline constexpr std::size_t kRegionSizeAt = 24;
std::size_t RegionDataAt(std::uint32_t type);

// The graphics mode a text record was made in.
inline constexpr std::size_t kGraphicsModeAt = 24;

// The text block (EMR_TEXT) of EXTTEXTOUTA/W, and each of POLYTEXTOUTA/W's.
inline constexpr std::size_t kExtTextOutBlockAt = 36;
inline constexpr std::size_t kPolyTextOutCountAt = 36;
inline constexpr std::size_t kTextBlockSize = 40;
inline constexpr std::uint32_t kEtoPdy = 0x2000;  // the advances come in pairs, x and y

// The offset of POLYTEXTOUT's text block `index`.
constexpr std::size_t PolyTextOutBlockAt(std::size_t index) {
    return kPolyTextOutCountAt + 4 + index * kTextBlockSize;
}

struct TextBlock {
    QPointF reference;
    std::uint32_t chars = 0;
    std::uint32_t offString = 0;  // from the start of the record
    std::uint32_t options = 0;
    QRectF rect;
    std::uint32_t offDx = 0;  // 0: no advances

    // The bytes from one character's advance to the next: with ETO_PDY, an x and y pair each.
    std::size_t DxStride() const { return (options & kEtoPdy) != 0 ? 8 : 4; }
};

TextBlock ReadTextBlock(const ByteReader& r, std::size_t at);

}  // namespace kestrovan::metafile::emf_fields
