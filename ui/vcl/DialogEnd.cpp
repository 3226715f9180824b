#include "ui/vcl/DialogEnd.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QWidget>

namespace kestrovan {

void EndDialogInput(QWidget& dialog) {
    // A completion list is a popup window of its own: hiding the dialog leaves it up, holding
    // the mouse and the keyboard. Hiding it hands both back.
    for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (QAbstractItemView* popup = completer->popup(); popup != nullptr) {
            popup->hide();
        }
    }
    // Without a window manager nothing activates the window that opened the dialog again, and
    // its keys would keep going to the hidden dialog.
    if (QWidget* owner = dialog.parentWidget(); owner != nullptr) {
        owner->window()->activateWindow();
    }
}

}  // namespace kestrovan
