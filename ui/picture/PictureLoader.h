#pragma once

#include <QString>
#include <QStringList>

#include "ui/common/Picture.h"

namespace kestrovan {

// The picture formats the program opens, in the order the file dialog lists them.
struct PictureFormat {
    QString extension;    // lower case, without the dot
    QString description;  // as the file dialog shows it
};
const std::vector<PictureFormat>& PictureFormats();

// The extension of a file name: the text after the last dot of the file's own name (a dot in a
// folder name does not count), letter case kept; empty when the name has no dot.
QString PictureExtension(const QString& path);

// Reads a picture file of any supported kind, chosen by its extension (any letter case).
// Fails with the program's message: unknown extension, a file that cannot be opened, or the
// reader's own message.
PictureResult LoadPictureFile(const QString& path);

// Reads picture bytes as the format of `extension` (lower case); an unknown one fails.
PictureResult ReadPictureBytes(const QString& extension, ByteSpan bytes);

}  // namespace kestrovan
