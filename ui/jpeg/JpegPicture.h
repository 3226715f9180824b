#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

#include "ui/common/Picture.h"

namespace kestrovan {

// Whether this processor has the eight-pixel step of the inversion (PictureOptions::wideInversion).
bool JpegWideInversionAvailable();

// A JPEG picture. Reading it parses the header only; the pixels are decoded the first time it is
// drawn and kept from then on, so a large photo costs nothing until it is shown.
class JpegPicture final : public Picture {
  public:
    // Reads the header of `bytes` (copied); fails with "JPEG error #N", libjpeg's error number.
    static PictureResult Read(ByteSpan bytes);
    // Keeps `bytes` until it has been decoded, without copying them: whoever shares them may
    // decode them again.
    static PictureResult Read(SharedBytes bytes);

    QSize Size() const override { return shown_; }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override;
    // Inverts while decoding; a smaller shown size decodes at libjpeg's nearest larger scale
    // and smooths the rest of the way; a palette screen's picture decodes to 236 colours.
    bool Adopt(const PictureOptions& options) override;

    // Decodes now if it has not been done; the message of a fatal decoder error, once.
    std::optional<QString> Decode() override;
    bool Decoded() const { return decoded_; }
    const QImage& Image() const { return image_; }
    // The size the scan was decoded at, before smoothing to the shown size.
    QSize DecodedSize() const { return decodedSize_; }

  private:
    void SmoothToShownSize();
    JpegPicture(SharedBytes data, QSize stored, int orientation, bool cmyk);

    SharedBytes data_;  // the compressed file, let go once decoded
    QSize stored_;      // as the scan lines come
    QSize size_;        // natural, after the EXIF orientation
    QSize shown_;       // as shown: the natural size or a smaller one
    int orientation_ = 1;
    bool cmyk_ = false;
    bool invert_ = false;
    bool palette_ = false;  // decoded to 236 colours, for a palette screen
    bool wideInversion_ = true;
    const DrawStop* stop_ = nullptr;
    bool decoded_ = false;
    QSize decodedSize_;
    QImage image_;
};

// The reader's entry point: a picture, or the program's message.
inline PictureResult ReadJpegPicture(ByteSpan bytes) {
    return JpegPicture::Read(bytes);
}

// The EXIF orientation (1-8) stored in an APP1 segment's payload; 1 when absent or unreadable.
int ExifOrientation(ByteSpan app1);

}  // namespace kestrovan
