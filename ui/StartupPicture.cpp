#include "ui/StartupPicture.h"

#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <exception>

#include "ui/PictureRoom.h"
#include "ui/common/Errors.h"

namespace kestrovan {
namespace {

const QString kPictureKey = QStringLiteral("StartUp/picture");
const QString kInvertKey = QStringLiteral("StartUp/invert");
const QString kFitKey = QStringLiteral("StartUp/fit");
const QString kGroup = QStringLiteral("StartUp");

// The desktop's usual place, as QSettings puts a program's user settings. Named here rather than
// asked of QSettings, whose user scope the picture dialog moves for Qt's own state.
QString UserSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrovan/kestrovan.conf");
}

// Shows a message in the error box once the window has been painted for the first time, so
// the box comes up over the window rather than before it. Lives as a child of the window.
class ErrorOnceUp final : public QObject {
  public:
    ErrorOnceUp(QWidget& window, QString message)
        : QObject(&window), window_(window), message_(std::move(message)) {
        window_.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (receiver == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            // After the paint has finished; the box runs a loop of its own.
            QTimer::singleShot(0, &window_, [message = message_] { ShowErrorBox(message); });
            deleteLater();
        }
        return false;
    }

  private:
    QWidget& window_;
    QString message_;
};

}  // namespace

StartupPicture::StartupPicture() : StartupPicture(UserSettingsFile()) {}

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

void StartupPicture::OpenAtStart(PictureRoom& room, QWidget& window) {
    openedAtStart_ = Recall();
    if (!openedAtStart_) {
        return;
    }
    try {
        room.Load(openedAtStart_->path, openedAtStart_->look);
    } catch (const std::exception& failure) {
        new ErrorOnceUp(window, QString::fromUtf8(failure.what()));
    }
}

void StartupPicture::SetUpDialog(PictureDialog& dialog) const {
    if (openedAtStart_) {
        dialog.Restore(openedAtStart_->path, openedAtStart_->look);
    }
}

}  // namespace kestrovan
