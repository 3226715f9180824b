#pragma once

#include <QIcon>
#include <QString>

#include <map>

namespace kestrovan {

// An icon drawn from square PNG files, one per size, that reads a file only when a size of it is
// asked for. Qt's own file icon reads every file's header when it is made, and to tell their
// format it loads every image plugin on the machine: the program's start pays for none of that.
// A file that cannot be read gives a null pixmap, as a missing file does in Qt's own.
QIcon LazyPngIcon(std::map<int, QString> filesBySize);

}  // namespace kestrovan
