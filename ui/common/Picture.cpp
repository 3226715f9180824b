#include "ui/common/Picture.h"

namespace kestrovan {

bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    return width * height * 4 <= kMaxDecodedBytes;
}

}  // namespace kestrovan
