#pragma once

#include <QString>

namespace kestrovan {

// Qt's file dialog keeps its state (folders visited, the list's columns, the sidebar) in the
// user's "QtProject" settings file, which every Qt program shares, and writes it whenever a dialog
// goes. The program writes no file the user did not ask for and leaves other programs' files
// alone, so Qt's user-scope settings live in `folder`, a folder of this run, from here on: every
// QSettings of the user scope made after this call means that folder. Call once, before any
// window is made.
void KeepQtSettingsIn(const QString& folder);

// The program's own settings file, where QSettings keeps a program's user settings
// (~/.config/kestrovan/kestrovan.conf), whether KeepQtSettingsIn has moved the user scope or not.
QString ProgramSettingsFile();

}  // namespace kestrovan
