#include "ui/sound/StreamIdentity.h"

#include <QFileInfo>

namespace kestrovan {

namespace {

// The name the desktop entry and the icon theme know the program by
// (packaging/example.kestrovan.Kestrovan.desktop.in).
constexpr const char* kIconName = "example.kestrovan.Kestrovan";
constexpr const char* kRole = "music";

}  // namespace

StreamIdentity SoundStreamIdentity(const QString& fileName) {
    return {"Kestrovan", kIconName, QFileInfo(fileName).fileName().toStdString(), kRole};
}

}  // namespace kestrovan
