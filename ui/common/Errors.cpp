#include "ui/common/Errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace kestrovan {
namespace {

// The box belongs to the window the user is in. Right after the start the program's window can be
// up and painted before the desktop has made it active (a busy machine, no window manager): then
// it belongs to the program's visible window, not to nothing, so it stays over that window.
QWidget* ErrorBoxOwner() {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window) {
            return widget;
        }
    }
    return nullptr;
}

void ShowModalErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kestrovan"), message, QMessageBox::Ok,
                    ErrorBoxOwner());
    box.exec();
}

ErrorSink& CurrentSink() {
    static ErrorSink sink = ShowModalErrorBox;
    return sink;
}

}  // namespace

ErrorSink SetErrorSink(ErrorSink sink) {
    ErrorSink previous = std::move(CurrentSink());
    CurrentSink() = sink ? std::move(sink) : ErrorSink(ShowModalErrorBox);
    return previous;
}

void ShowErrorBox(const QString& message) {
    CurrentSink()(message);
}

}  // namespace kestrovan
