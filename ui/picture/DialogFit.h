#pragma once

class QFileDialog;

namespace kestrovan {

// Makes Qt's file dialog show its texts whole at its default size, in every language: the
// sidebar as wide as its widest entry ("Computer"), and the file list's size, type and date
// columns as wide as their headings and contents ("Date Modified" and the dates under it),
// the name column taking the rest. The dialog's own widgets are reached by the object names Qt
// gives them; a Qt that renames them leaves the dialog as Qt lays it out.
void FitDialogTexts(QFileDialog& dialog);

}  // namespace kestrovan
