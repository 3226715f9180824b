#pragma once

#include <QString>

#include <optional>

#include "ui/library/PictureChoice.h"

namespace kestrovan {

// A picture file the user asked to see at every start, with the look it was opened with.
struct RememberedPicture {
    QString path;
    PictureLook look;
};

// The picture the program opens at start in place of the built-in one, when the user asked
// for it with the picture dialog's box "открывать при запуске". It is kept in the program's
// settings file; until the user checks the box nothing is written, not even the file.
class StartupPicture {
  public:
    StartupPicture();  // the user's own settings file
    explicit StartupPicture(QString settingsFile);

    const QString& SettingsFile() const { return settingsFile_; }

    // The remembered picture; nothing when there is none.
    std::optional<RememberedPicture> Recall() const;

    // After a file has been opened from the dialog (or dropped): kept for the next start when
    // the user asked for it, else forgotten.
    void FileOpened(const QString& path, const PictureLook& look, bool openAtStartup) const;

  private:
    void Remember(const RememberedPicture& picture) const;
    void Forget() const;

    QString settingsFile_;
};

}  // namespace kestrovan
