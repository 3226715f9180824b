#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace kestrovan {

// Full screen for a window and back to the state it had before (normal or maximized): F11 or
// a double-click on the window's picture area (everything above its strip) switches, Escape
// leaves full screen. F11 is taken before any control of the window sees it; every other key,
// and Escape while the window is not full screen, reaches the focused control as usual.
// Lives as a child of the window.
class FullScreenSwitch : public QObject {
    Q_OBJECT
  public:
    FullScreenSwitch(QWidget& window, const QWidget& strip);

    void Toggle();
    void Leave();

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    bool IsInWindow(const QObject* receiver) const;
    bool TakeKey(const QKeyEvent& key);

    QWidget& window_;
    const QWidget& strip_;
};

}  // namespace kestrovan
