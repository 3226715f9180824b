#pragma once

class QWidget;

namespace kestrovan {

// Ends the input a modal dialog may still hold once it has closed. Qt's file dialog can close
// with the completion list of its name box still up: a popup window of its own that keeps the
// mouse and the keyboard, sits over the main window and swallows its next click or key. The
// window that opened the dialog is then activated again, so that its keys reach it.
void EndDialogInput(QWidget& dialog);

// Calls EndDialogInput when it goes out of scope, however the dialog's function returns.
class DialogInputEnd {
  public:
    explicit DialogInputEnd(QWidget& dialog) : dialog_(dialog) {}
    ~DialogInputEnd() { EndDialogInput(dialog_); }
    DialogInputEnd(const DialogInputEnd&) = delete;
    DialogInputEnd& operator=(const DialogInputEnd&) = delete;

  private:
    QWidget& dialog_;
};

}  // namespace kestrovan
