#include "ui/common/QtSettings.h"

#include <QSettings>

namespace kestrovan {
namespace {

QString UserScopeFile() {
    const QString name = QStringLiteral("kestrovan");
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).fileName();
}

QString& KeptProgramSettingsFile() {
    static QString file;
    return file;
}

}  // namespace

void KeepQtSettingsIn(const QString& folder) {
    KeptProgramSettingsFile() = UserScopeFile();  // named before the user scope moves
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

QString ProgramSettingsFile() {
    const QString& kept = KeptProgramSettingsFile();
    return kept.isEmpty() ? UserScopeFile() : kept;
}

}  // namespace kestrovan
