#include "ui/FullScreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace kestrovan {

FullScreenSwitch::FullScreenSwitch(QWidget& window, const QWidget& strip)
    : QObject(&window), window_(window), strip_(strip) {
    // Keys go straight to the focused control; only the application sees them first.
    QCoreApplication::instance()->installEventFilter(this);
}

void FullScreenSwitch::Toggle() {
    // The full-screen flag is kept apart from the maximized one, so the old state comes back.
    window_.setWindowState(window_.windowState() ^ Qt::WindowFullScreen);
}

void FullScreenSwitch::Leave() {
    window_.setWindowState(window_.windowState() & ~Qt::WindowFullScreen);
}

bool FullScreenSwitch::IsInWindow(const QObject* receiver) const {
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget != nullptr && widget->window() == &window_;
}

bool FullScreenSwitch::TakeKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_F11) {
        if (!key.isAutoRepeat()) {  // holding the key does not flicker
            Toggle();
        }
        return true;
    }
    if (key.key() == Qt::Key_Escape && window_.isFullScreen()) {
        Leave();
        return true;
    }
    return false;
}

bool FullScreenSwitch::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::KeyPress && IsInWindow(receiver)) {
        return TakeKey(*static_cast<QKeyEvent*>(event));
    }
    // A double-click that no control took arrives at the window itself.
    if (event->type() == QEvent::MouseButtonDblClick && receiver == &window_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && mouse->position().y() < strip_.y()) {
            Toggle();
            return true;
        }
    }
    return false;
}

}  // namespace kestrovan
