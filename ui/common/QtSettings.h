#pragma once

#include <QString>

namespace kestrovan {

// Qt's file dialog keeps its state (folders visited, the list's columns, the sidebar) in the
// user's "QtProject" settings file, which every Qt program shares, and writes it whenever a dialog
// goes. The program writes no file the user did not ask for and leaves other programs' files
// alone, so Qt's own settings live in `folder`, a folder of this run, from here on.
//
// Qt's own settings are those made without naming a format: from here on they use the INI format,
// whose user scope is `folder`. The program's own settings name the native format, which this
// leaves where QSettings has it (ProgramSettingsFile). Call once, before any window is made.
void KeepQtSettingsIn(const QString& folder);

// The program's own settings file, where QSettings keeps a program's user settings in the native
// format (~/.config/kestrovan/kestrovan.conf).
QString ProgramSettingsFile();

}  // namespace kestrovan
