#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "ui/common/Picture.h"
#include "ui/library/FileRead.h"

namespace kestrovan {

// A reader takes the whole file; one whose decode waits for the first paint shares the bytes.
using PictureReader = PictureResult (*)(const SharedBytes& bytes);

// The picture formats the program opens, in the order the file dialog lists them. Everything
// that depends on the extension reads this table.
struct PictureFormat {
    QString extension;    // lower case, without the dot
    QString description;  // as the file dialog shows it
    PictureReader read;
    // Only the header is read at load; the pixels come at the first paint, which is where a
    // damaged file shows. The reader shares the file's bytes rather than copying them.
    bool decodesAtFirstPaint;
    QString invalidMessage;  // what the reader says of a file it cannot use, as of one too large
};
const std::vector<PictureFormat>& PictureFormats();
// The format of an extension in any letter case; nothing when the program does not read it.
const PictureFormat* FindPictureFormat(const QString& extension);

// The extension of a file name: the text after the last dot of the file's own name (a dot in a
// folder name does not count), letter case kept; empty when the name has no dot.
QString PictureExtension(const QString& path);

// A picture file's bytes as read, with the extension its name gives, before they are decoded.
struct PictureFileBytes {
    QString extension;
    SharedBytes bytes;
    QString error;  // the program's message when the file could not be read
    bool ok() const { return error.isEmpty(); }
};

// Reads a picture file of a kind the program opens, chosen by its extension; fails with the
// program's message: unknown extension, a file that cannot be opened or is too large.
PictureFileBytes ReadPictureFile(const QString& path);

// The program's message for a file read that failed; empty for one that succeeded.
QString FileBytesMessage(const FileBytes& file, const QString& path, const QString& extension);

// A picture made from a file's bytes, with the natural size it had before `options` were
// applied.
struct DecodedPicture {
    PictureResult result;
    QSize natural;
};

// Decodes bytes read from a file with `extension`, shown as `options` say; fails with the
// reader's own message. A JPEG shares the bytes until it is decoded.
DecodedPicture DecodePictureFile(const QString& extension, const SharedBytes& bytes,
                                 const PictureOptions& options);

// Reads a picture file of any supported kind, chosen by its extension (any letter case), on the
// calling thread. Fails with the program's message: unknown extension, a file that cannot be
// opened, or the reader's own message. The picture is shown as `options` say.
PictureResult LoadPictureFile(const QString& path, const PictureOptions& options = {});

// Reads picture bytes as the format of `extension`; an unknown one fails.
PictureResult ReadPictureBytes(const QString& extension, ByteSpan bytes);

}  // namespace kestrovan
