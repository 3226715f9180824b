#include "ui/bitmap/BitmapReader.h"

#include "ui/bitmap/Dib.h"
#include "ui/common/ByteReader.h"
#include "ui/common/PictureMessages.h"

namespace kestrovan {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

QString MessageFor(DibFault fault) {
    return fault == DibFault::kTruncated ? messages::kStreamReadError : messages::kBitmapNotValid;
}

}  // namespace

PictureResult ReadBitmapPicture(ByteSpan bytes) {
    const ByteReader in(bytes);
    if (!in.Has(0, kFileHeaderSize)) {
        return PictureResult::Fail(messages::kStreamReadError);
    }
    if (in.U8(0) != 'B' || in.U8(1) != 'M') {
        return PictureResult::Fail(messages::kBitmapNotValid);
    }
    const std::size_t pixelsAt = in.U32(10);
    const ByteSpan info = bytes.subspan(kFileHeaderSize);
    if (pixelsAt < kFileHeaderSize + 4) {
        return PictureResult::Fail(messages::kBitmapNotValid);
    }
    if (pixelsAt > bytes.size()) {
        // The header may still be broken; that is the first thing a reader meets.
        const DibImage headerOnly = DecodeDib(info, ByteSpan());
        return PictureResult::Fail(MessageFor(
            headerOnly.fault == DibFault::kInvalid ? DibFault::kInvalid : DibFault::kTruncated));
    }
    DibImage dib = DecodeDib(info, bytes.subspan(pixelsAt));
    if (!dib.ok()) {
        return PictureResult::Fail(MessageFor(dib.fault));
    }
    return PictureResult::Ok(std::make_unique<RasterPicture>(std::move(dib.image)));
}

}  // namespace kestrovan
