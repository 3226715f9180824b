#include "ui/library/StartupPicture.h"

#include <QFileInfo>
#include <QSettings>

#include "ui/common/QtSettings.h"

namespace kestrovan {
namespace {

const QString kPictureKey = QStringLiteral("StartUp/picture");
const QString kInvertKey = QStringLiteral("StartUp/invert");
const QString kFitKey = QStringLiteral("StartUp/fit");
const QString kGroup = QStringLiteral("StartUp");

}  // namespace

StartupPicture::StartupPicture() : StartupPicture(ProgramSettingsFile()) {}

StartupPicture::StartupPicture(QString settingsFile) : settingsFile_(std::move(settingsFile)) {}

std::optional<RememberedPicture> StartupPicture::Recall() const {
    if (!QFileInfo::exists(settingsFile_)) {
        return std::nullopt;
    }
    const QSettings settings(settingsFile_, QSettings::NativeFormat);
    RememberedPicture picture;
    picture.path = settings.value(kPictureKey).toString();
    if (picture.path.isEmpty()) {
        return std::nullopt;
    }
    picture.look.invert = settings.value(kInvertKey, false).toBool();
    picture.look.fitToWindow = settings.value(kFitKey, false).toBool();
    return picture;
}

void StartupPicture::FileOpened(const QString& path, const PictureLook& look,
                                bool openAtStartup) const {
    if (openAtStartup) {
        Remember({path, look});
    } else {
        Forget();
    }
}

void StartupPicture::Remember(const RememberedPicture& picture) const {
    QSettings settings(settingsFile_, QSettings::NativeFormat);
    settings.setValue(kPictureKey, picture.path);
    settings.setValue(kInvertKey, picture.look.invert);
    settings.setValue(kFitKey, picture.look.fitToWindow);
    settings.sync();
}

void StartupPicture::Forget() const {
    // Nothing remembered, nothing to write: a user who never checked the box gets no file.
    if (!Recall()) {
        return;
    }
    QSettings settings(settingsFile_, QSettings::NativeFormat);
    settings.remove(kGroup);
    settings.sync();
}

}  // namespace kestrovan
