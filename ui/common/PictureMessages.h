#pragma once

#include <QString>

namespace kestrovan::messages {

// The texts the user sees when a picture cannot be loaded or drawn.
inline const QString kStreamReadError = QStringLiteral("Stream read error");
inline const QString kBitmapNotValid = QStringLiteral("Bitmap image is not valid");
inline const QString kIconNotValid = QStringLiteral("Icon image is not valid");
inline const QString kMetafileNotValid = QStringLiteral("Metafile is not valid");

inline QString JpegError(int code) {
    return QStringLiteral("JPEG error #%1").arg(code);
}

inline QString UnknownExtension(const QString& extension) {
    return QStringLiteral("Unknown picture file extension (.%1)").arg(extension);
}

// Why a FIFO, a device or a socket is not opened as a picture.
inline const QString kNotRegularFile =
    QStringLiteral("It is not a regular file (a device or a pipe), so not a picture");

inline QString CannotOpenFile(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

}  // namespace kestrovan::messages
