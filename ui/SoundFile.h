#pragma once

#include <QString>

namespace kestrovan {

// Where the program finds its sound: `name` in the working directory, as it always has; when
// that has no such file, in `dataFolder`. Nothing found there either: `name` itself, so that
// opening it fails with the usual message.
QString FindSoundFile(const QString& name, const QString& dataFolder);

// The program's own data folder, found from where the executable lies: the same relative way
// from the binary in a build tree and in an installed tree.
QString ProgramDataFolder();

}  // namespace kestrovan
