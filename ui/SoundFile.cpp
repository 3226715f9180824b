#include "ui/SoundFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrovan {

QString FindSoundFile(const QString& name, const QString& dataFolder) {
    // A file in the working directory wins even when it cannot be used: the user put it there.
    if (QFileInfo::exists(name) || dataFolder.isEmpty()) {
        return name;
    }
    const QString installed = QDir(dataFolder).filePath(name);
    return QFileInfo::exists(installed) ? installed : name;
}

QString ProgramDataFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" KESTROVAN_DATA_FROM_BINARY));
}

}  // namespace kestrovan
