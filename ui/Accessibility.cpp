#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>

#include "ui/Unit1.h"

namespace kestrovan {
namespace {

// Qt describes a top-level QWidget as a plain client area ("filler" to AT-SPI); the main window
// is a window ("frame"), as a QMainWindow would be.
QAccessibleInterface* MainWindowInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("kestrovan::TForm1") && object != nullptr &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

void InstallMainWindowRole() {
    static const bool installed = [] {
        QAccessible::installFactory(MainWindowInterface);
        return true;
    }();
    (void)installed;
}

// A check box has no caption of its own: it takes the text of the label beside it, which is
// tied to it.
void NameAfterLabel(QWidget& control, TLabel& label) {
    label.setBuddy(&control);
    control.setAccessibleName(label.text().trimmed());
}

}  // namespace

void DescribeForScreenReaders(TForm1& window) {
    InstallMainWindowRole();
    NameAfterLabel(*window.CheckBox1, *window.Label4);
    NameAfterLabel(*window.CheckBox2, *window.Label3);
    // A bar is named by what it sets; the duration labels above the two duration bars tell its
    // value and are tied to them.
    window.ScrollBar1->setAccessibleName(
        QCoreApplication::translate("kestrovan::TForm1", "длительность показа"));
    window.ScrollBar2->setAccessibleName(
        QCoreApplication::translate("kestrovan::TForm1", "длительность скрытия"));
    window.ScrollBar3->setAccessibleName(
        QCoreApplication::translate("kestrovan::TForm1", "положение по горизонтали"));
    window.ScrollBar4->setAccessibleName(
        QCoreApplication::translate("kestrovan::TForm1", "положение по вертикали"));
    window.Label1->setBuddy(window.ScrollBar1);
    window.Label2->setBuddy(window.ScrollBar2);
    // The arrow keys can walk onto the strip itself; the picture is what the exercise is about.
    window.Panel1->setAccessibleName(
        QCoreApplication::translate("kestrovan::TForm1", "панель управления"));
    window.Image1->setAccessibleName(QCoreApplication::translate("kestrovan::TForm1", "картинка"));
}

}  // namespace kestrovan
