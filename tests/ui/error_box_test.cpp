// The error box comes over the window the user is in, and over the program's window when the
// desktop has not made any window active yet (right after the start on a busy machine).
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

#include "ui/common/Errors.h"

namespace kestrovan {
namespace {

// Shows the error box and returns the widget it belonged to, closing it once it is up.
QWidget* OwnerOfTheErrorBox() {
    QPointer<QWidget> owner;
    bool boxCameUp = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            boxCameUp = true;
            owner = box->parentWidget();
            box->accept();
        }
    });
    ShowErrorBox(QStringLiteral("Cannot open the file"));
    EXPECT_TRUE(boxCameUp);
    return owner;
}

TEST(ErrorBoxTest, BelongsToTheActiveWindow) {
    QWidget window;
    window.show();
    QDialog dialog(&window);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_EQ(QApplication::activeWindow(), &dialog);
    EXPECT_EQ(OwnerOfTheErrorBox(), &dialog);
}

TEST(ErrorBoxTest, BelongsToTheProgramsShownWindowWhileNoneIsActive) {
    // Windows made but not shown, as the guide window is at the start: several, so that one of
    // them would come before the shown one in any order the application lists its windows in.
    std::array<QWidget, 16> hidden;
    QWidget window;
    window.show();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(OwnerOfTheErrorBox(), &window);
}

}  // namespace
}  // namespace kestrovan
