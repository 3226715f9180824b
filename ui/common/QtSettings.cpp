#include "ui/common/QtSettings.h"

#include <QSettings>

namespace kestrovan {

void KeepQtSettingsIn(const QString& folder) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString ProgramSettingsFile() {
    const QString name = QStringLiteral("kestrovan");
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).fileName();
}

}  // namespace kestrovan
