#pragma once

// What the fields of a Windows metafile's records must satisfy before a record plays, one check
// for each layout of fields. Which record function takes which check is said once, in the
// player's table of record functions.
#include <cstdint>

#include "ui/common/ByteReader.h"

namespace kestrovan::metafile::wmf_fields {

// A check of a record's parameter block (the record past its 6-byte header) against its size
// and the object table; `params` is at least as long as the function's fixed parameters.
using Check = bool (*)(const ByteReader& params, std::uint16_t objects);

bool PointsFit(const ByteReader& p, std::uint16_t objects);
bool PolyPolygonFits(const ByteReader& p, std::uint16_t objects);
bool TextOutFits(const ByteReader& p, std::uint16_t objects);
bool ExtTextOutFits(const ByteReader& p, std::uint16_t objects);
bool ObjectIndexOk(const ByteReader& p, std::uint16_t objects);
bool TwoObjectIndicesOk(const ByteReader& p, std::uint16_t objects);
bool PaletteFits(const ByteReader& p, std::uint16_t objects);

}  // namespace kestrovan::metafile::wmf_fields
