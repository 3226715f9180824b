/*
 * Turns a picture file into a picture in two separate steps, reading its bytes and decoding them,
 * so that a caller can run each where it likes; LoadPictureFile chains both. The extension alone
 * picks the reader, through one constant table that is the only state the functions share.
 * Failures travel back as message text in the result, and an empty message from the reading step
 * means success.
 */
#include "ui/library/PictureLoader.h"

#include <QFileInfo>

#include <cstring>
#include <vector>

#include "ui/bitmap/BitmapReader.h"
#include "ui/bitmap/IconReader.h"
#include "ui/common/PictureMessages.h"
#include "ui/jpeg/JpegPicture.h"
#include "ui/metafile/MetafileReader.h"

namespace kestrovan {
namespace {

constexpr int kJpegErrorOutOfMemory = 54;  // libjpeg's JERR_OUT_OF_MEMORY

// strerror answers in the locale's 8-bit encoding, hence fromLocal8Bit; the text is copied, so a
// later strerror call cannot change it.
QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Readers of pictures decoded at once read the bytes where they are.
template <PictureResult (*Read)(ByteSpan)>
PictureResult ReadNow(const SharedBytes& bytes) {
    // The span only borrows the bytes, which must not be null.
    return Read(ByteSpan(bytes->data(), bytes->size()));
}

// Hands on the shared pointer instead of a span: the pixels are decoded at the first paint, when
// the caller may have let go of its own reference.
PictureResult ReadJpegSharingBytes(const SharedBytes& bytes) {
    return JpegPicture::Read(bytes);
}

}  // namespace

const std::vector<PictureFormat>& PictureFormats() {
    // Built on the first call and never changed after, so pointers to its entries stay good while
    // the program runs.
    static const std::vector<PictureFormat> formats{
        {QStringLiteral("jpg"), QStringLiteral("JPEG Image File"), ReadJpegSharingBytes, true,
         messages::JpegError(kJpegErrorOutOfMemory)},
        {QStringLiteral("jpeg"), QStringLiteral("JPEG Image File"), ReadJpegSharingBytes, true,
         messages::JpegError(kJpegErrorOutOfMemory)},
        {QStringLiteral("bmp"), QStringLiteral("Bitmaps"), ReadNow<ReadBitmapPicture>, false,
         messages::kBitmapNotValid},
        {QStringLiteral("ico"), QStringLiteral("Icons"), ReadNow<ReadIconPicture>, false,
         messages::kIconNotValid},
        {QStringLiteral("emf"), QStringLiteral("Enhanced Metafiles"), ReadNow<ReadMetafilePicture>,
         false, messages::kMetafileNotValid},
        {QStringLiteral("wmf"), QStringLiteral("Metafiles"), ReadNow<ReadMetafilePicture>, false,
         messages::kMetafileNotValid},
    };
    return formats;
}

// The result points into the table and is not the caller's to delete. "JPG" is lowered to "jpg"
// and matches the first entry.
const PictureFormat* FindPictureFormat(const QString& extension) {
    const QString known = extension.toLower();
    for (const PictureFormat& format : PictureFormats()) {
        if (format.extension == known) {
            return &format;
        }
    }
    return nullptr;
}

QString PictureExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "scan.old.BMP" gives "BMP"; a name ending in its dot gives an empty text, as one without a
    // dot does.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

PictureResult ReadPictureBytes(const QString& extension, ByteSpan bytes) {
    const PictureFormat* format = FindPictureFormat(extension);
    if (format == nullptr) {
        return PictureResult::Fail(messages::UnknownExtension(extension));
    }
    // Copied because a reader may keep the bytes after the caller's buffer is gone.
    return format->read(
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

QString FileBytesMessage(const FileBytes& file, const QString& path, const QString& extension) {
    switch (file.outcome) {
        case FileBytes::Outcome::Read:
            return {};
        case FileBytes::Outcome::CannotOpen:
            return messages::CannotOpenFile(QFileInfo(path).absoluteFilePath(),
                                            SystemReason(file.error));
        case FileBytes::Outcome::NotRegular:
            return messages::CannotOpenFile(QFileInfo(path).absoluteFilePath(),
                                            messages::kNotRegularFile);
        // A file too large gets the message of its own format, so an oversized "jpg" reports the
        // JPEG out of memory error.
        case FileBytes::Outcome::TooLarge: {
            const PictureFormat* format = FindPictureFormat(extension);
            return format != nullptr ? format->invalidMessage : messages::kStreamReadError;
        }
        case FileBytes::Outcome::ReadFailed:
            return messages::kStreamReadError;
    }
    return messages::kStreamReadError;
}

PictureFileBytes ReadPictureFile(const QString& path) {
    PictureFileBytes file;
    file.extension = PictureExtension(path);
    // Checked before the read, so a file of an unknown kind is never opened.
    if (FindPictureFormat(file.extension) == nullptr) {
        file.error = messages::UnknownExtension(file.extension);
        return file;
    }
    FileBytes read = ReadFileBytes(EncodedPath(path));
    file.error = FileBytesMessage(read, path, file.extension);
    // On failure the bytes stay null, so callers check ok() before decoding.
    if (file.ok()) {
        file.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes));
    }
    return file;
}

DecodedPicture DecodePictureFile(const QString& extension, const SharedBytes& bytes,
                                 const PictureOptions& options) {
    DecodedPicture decoded;
    const PictureFormat* format = FindPictureFormat(extension);
    if (format == nullptr) {
        decoded.result = PictureResult::Fail(messages::UnknownExtension(extension));
        return decoded;
    }
    decoded.result = format->read(bytes);
    if (decoded.result.ok()) {
        // Taken before ApplyOptions, which is given the picture itself and may return one of
        // another size; a failed decode leaves the size invalid.
        decoded.natural = decoded.result.picture->Size();
        decoded.result.picture = ApplyOptions(std::move(decoded.result.picture), options);
    }
    return decoded;
}

PictureResult LoadPictureFile(const QString& path, const PictureOptions& options) {
    PictureFileBytes file = ReadPictureFile(path);
    if (!file.ok()) {
        return PictureResult::Fail(file.error);
    }
    return std::move(DecodePictureFile(file.extension, file.bytes, options).result);
}

}  // namespace kestrovan
