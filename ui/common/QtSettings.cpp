#include "ui/common/QtSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace kestrovan {

void KeepQtSettingsIn(const QString& folder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

QString ProgramSettingsFile() {
    // Where QSettings keeps a program's user settings on this system ($XDG_CONFIG_HOME, else
    // ~/.config), named from the environment each time: what KeepQtSettingsIn moved, and when,
    // makes no difference to it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrovan/kestrovan.conf");
}

}  // namespace kestrovan
