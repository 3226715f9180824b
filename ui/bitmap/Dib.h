#pragma once

#include <QImage>

#include "ui/common/Picture.h"

namespace kestrovan {

// Why a device-independent bitmap could not be decoded.
enum class DibFault {
    kNone,
    kTruncated,  // the data end before the header, colour table or pixels they announce
    kInvalid,    // the header or the pixel data make no sense
};

struct DibImage {
    QImage image;  // Format_RGB32, or Format_ARGB32 where the bitmap carries alpha (icons)
    DibFault fault = DibFault::kNone;
    bool ok() const { return fault == DibFault::kNone; }
};

// A DIB as bitmap files and metafile records hold it: `info` starts at the bitmap header (core,
// or info v1-v5) and holds at least the header and its colour table; `bits` is the pixel array,
// which may be stored elsewhere. Every size is checked against the spans before it is read, and
// the decoded size is capped (PictureSizeAllowed).
DibImage DecodeDib(ByteSpan info, ByteSpan bits);

// As DecodeDib, keeping the alpha of a 32-bit bitmap: from the header's alpha mask where it gives
// one, else from each pixel's fourth byte, where icons and alpha-blended bitmaps keep it. Such a
// bitmap comes out as Format_ARGB32 (its colours as stored, whatever alpha they were made with).
DibImage DecodeDibWithAlpha(ByteSpan info, ByteSpan bits);

// A packed DIB: header, colour table and pixels one after another (icon entries, WMF records).
DibImage DecodePackedDib(ByteSpan packed);

// An icon or cursor image: a packed DIB whose header height counts the colour image and the
// 1-bit AND mask below it; the mask makes pixels transparent unless the image has its own alpha.
DibImage DecodeIconDib(ByteSpan packed);

}  // namespace kestrovan
