// Full screen on the main window: F11 and a double-click on the picture area switch it and back
// to the state before, Escape leaves it; the strip stays at the bottom across the screen; keys
// other than F11 (and Escape outside full screen) reach the controls as before.
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/MainWindowFixture.h"

namespace kestrovan {
namespace {

class FullScreenTest : public MainWindowTest {
  protected:
    QRect Screen() const { return form->screen()->geometry(); }

    // Waits until the window has taken the screen's size (or left it) and laid itself out.
    bool WaitForFullScreen(bool full) const {
        return QTest::qWaitFor(
            [&] {
                return form->isFullScreen() == full && (form->size() == Screen().size()) == full;
            },
            5000);
    }

    void ExpectStripAtTheBottom() const {
        EXPECT_EQ(form->Panel1->geometry(), QRect(0, form->height() - 85, form->width(), 85));
        EXPECT_EQ(form->BitBtn5->geometry(), QRect(288, 56, 130, 25));
        EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
    }
};

TEST_F(FullScreenTest, F11SwitchesInAndBackWithoutReachingTheControls) {
    ASSERT_EQ(Focused(), form->ScrollBar1);
    Type(Qt::Key_F11);
    ASSERT_TRUE(WaitForFullScreen(true));
    ExpectStripAtTheBottom();
    // The bar's key handler would have sent the focus to the manual button.
    EXPECT_EQ(Focused(), form->ScrollBar1);
    Press(Qt::Key_F11, Qt::NoModifier, true);  // a held key repeats: no switch
    EXPECT_TRUE(form->isFullScreen());
    Release(Qt::Key_F11);
    Type(Qt::Key_F11);
    ASSERT_TRUE(WaitForFullScreen(false));
    EXPECT_EQ(form->size(), QSize(697, 469));
    ExpectStripAtTheBottom();
    EXPECT_EQ(Focused(), form->ScrollBar1);
}

TEST_F(FullScreenTest, BackToMaximizedWhenItWasMaximized) {
    form->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, 5000));
    Type(Qt::Key_F11);
    ASSERT_TRUE(WaitForFullScreen(true));
    Type(Qt::Key_Escape);
    ASSERT_TRUE(WaitForFullScreen(false));
    EXPECT_TRUE(form->isMaximized());
}

TEST_F(FullScreenTest, DoubleClickOnThePictureAreaSwitchesButNotOnTheStrip) {
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(500, 200));
    ASSERT_TRUE(WaitForFullScreen(true));
    // On the picture itself, which lies on the picture area.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(WaitForFullScreen(false));
    // On the strip between its controls, and on a label there.
    for (const QPoint onStrip : {QPoint(180, 25), QPoint(133, 37)}) {
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                           form->Panel1->mapTo(form.get(), onStrip));
        QApplication::processEvents();
        EXPECT_FALSE(form->isFullScreen());
    }
}

TEST_F(FullScreenTest, EscapeLeavesFullScreenAndOtherwiseReachesTheControls) {
    Type(Qt::Key_Escape);  // on a bar: a key like any other, the focus goes home
    EXPECT_EQ(Focused(), form->BitBtn5);
    EXPECT_FALSE(form->isFullScreen());
    form->ScrollBar1->setFocus();
    Type(Qt::Key_F11);
    ASSERT_TRUE(WaitForFullScreen(true));
    Type(Qt::Key_Escape);
    ASSERT_TRUE(WaitForFullScreen(false));
    EXPECT_EQ(Focused(), form->ScrollBar1);
}

TEST_F(FullScreenTest, TheExerciseRunsInFullScreenOnAWholeScreenBackground) {
    Type(Qt::Key_F11);
    ASSERT_TRUE(WaitForFullScreen(true));
    Type(Qt::Key_Space);  // on the show bar: toggles and sends the focus home
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(Focused(), form->BitBtn5);
    const QImage shot = form->grab().toImage();
    const int stripTop = form->height() - 85;
    EXPECT_EQ(shot.pixelColor(form->width() - 3, stripTop - 3), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(form->width() - 3, stripTop + 40), QColor(Qt::black));
    Type(Qt::Key_Right);  // arrows on the manual button still walk the strip
    EXPECT_EQ(Focused(), form->BitBtn6);
}

}  // namespace
}  // namespace kestrovan
