// The main window on the offscreen platform: layout, focus and keys, the manual exercise,
// durations and presets.
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/ui/MainWindowFixture.h"

namespace kestrovan {
namespace {

TEST_F(MainWindowTest, FrameAndPlacesAreAsDesigned) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kestrovan 1.23   ( Brightfold )"));
    EXPECT_EQ(form->size(), QSize(697, 469));
    EXPECT_EQ(form->Color(), clBlack);
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 384, 697, 85));
    EXPECT_EQ(form->Image1->geometry(), QRect(24, 24, 276, 226));
    // Each place is relative to the control's parent. That is why ScrollBar3 and BitBtn2 both
    // stand at 0, 0: one lies on the window, the other on the strip, whose top is at 384.
    const std::vector<std::pair<QWidget*, QRect>> places{
        {form->ScrollBar3, {0, 0, 313, 17}},    {form->ScrollBar4, {0, 24, 17, 233}},
        {form->BitBtn1, {328, 0, 89, 25}},      {form->BitBtn2, {0, 0, 89, 25}},
        {form->CheckBox1, {104, 2, 25, 17}},    {form->Label4, {128, 3, 38, 13}},
        {form->RadioButton1, {200, 2, 33, 17}}, {form->RadioButton7, {440, 2, 25, 17}},
        {form->RadioButton8, {480, 2, 33, 17}}, {form->BitBtn3, {544, 0, 75, 25}},
        {form->BitBtn4, {624, 0, 75, 25}},      {form->BitBtn6, {0, 30, 89, 25}},
        {form->CheckBox2, {104, 32, 25, 17}},   {form->Label3, {128, 32, 63, 13}},
        {form->Label1, {216, 48, 47, 13}},      {form->Label2, {440, 48, 37, 13}},
        {form->BitBtn5, {288, 56, 130, 25}},    {form->ScrollBar1, {0, 64, 281, 17}},
        {form->ScrollBar2, {424, 64, 273, 17}},
    };
    for (const auto& [control, place] : places) {
        EXPECT_EQ(control->geometry(), place) << control->metaObject()->className();
    }
    EXPECT_EQ(form->BitBtn5->text(), QStringLiteral("пробелом ручное"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral(" белый "));
    EXPECT_EQ(form->Label3->text(), QStringLiteral(" фон менять"));
    EXPECT_FALSE(form->Button1->isVisible());
    EXPECT_FALSE(form->Button2->isVisible());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->font().pixelSize(), 11);
    // QFontInfo tells which font is really used, while the font's own family() would only repeat
    // what was asked for.
    EXPECT_EQ(QFontInfo(form->BitBtn5->font()).family(), QStringLiteral("Liberation Sans"));
}

TEST_F(MainWindowTest, StripStaysAtTheBottomFullWidthWhenEnlarged) {
    form->resize(1200, 800);
    QApplication::processEvents();
    // 800 - 85 = 715: the strip keeps its height and takes the new width, while the controls on it
    // neither move nor stretch.
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 715, 1200, 85));
    EXPECT_EQ(form->BitBtn5->geometry(), QRect(288, 56, 130, 25));
    EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
}

TEST_F(MainWindowTest, PicturePaintsOnTheBackgroundAndHidesToWhite) {
    QImage shot = form->grab().toImage();
    // The middle of the 276 by 226 picture, which starts at 24, 24. The point 400, 200 used below
    // lies to the right of the picture's edge at 300, so it shows the bare background.
    const QColor picturePixel = shot.pixelColor(24 + 138, 24 + 113);
    EXPECT_NE(picturePixel, QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(400, 200), QColor(Qt::black));
    Type(Qt::Key_Space);
    shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(24 + 138, 24 + 113), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(400, 200), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(400, 384 + 40), QColor(Qt::black));  // the strip stays black
}

TEST_F(MainWindowTest, StartsOnTheShowBarAndSpaceTogglesAtOnce) {
    EXPECT_EQ(Focused(), form->ScrollBar1);
    // The bar reacts to the key going down and hands the focus on, so the release of the same
    // Space arrives at the manual button. If that counted as a click, the picture would be back at
    // once.
    Type(Qt::Key_Space);
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(form->Color(), clWhite);
    EXPECT_EQ(Focused(), form->BitBtn5);
    Type(Qt::Key_Space);  // now on the manual button: clicks on release
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(form->Color(), clBlack);
}

TEST_F(MainWindowTest, TabWalksTheOrderSkippingUnselectedPresets) {
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->ScrollBar2);
    Type(Qt::Key_Tab);
    // Of the first presets Tab stops only at the selected one, as in a usual radio group.
    EXPECT_EQ(Focused(), form->RadioButton1);
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->CheckBox1);
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->CheckBox2);  // presets 5-8 are not selected
    Type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form->CheckBox1);
    // From the sound button Tab leaves the strip for the window's own controls.
    form->BitBtn6->setFocus();
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->ScrollBar4);
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->ScrollBar3);
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->BitBtn1);
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->ScrollBar1);
}

TEST_F(MainWindowTest, SpaceOnWhiteBoxTogglesThePictureNotTheBoxAndLeavesItUnpressed) {
    // Three Tabs lead over the second bar and the first preset to the white box.
    for (int i = 0; i < 3; ++i) {
        Type(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), form->CheckBox1);
    // Pressed and released in separate steps, so that the state in between can be checked: the
    // focus has moved while the key is still down.
    Press(Qt::Key_Space);
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(Focused(), form->BitBtn5);
    EXPECT_FALSE(form->CheckBox1->isDown());
    Release(Qt::Key_Space);  // reaches the manual button, which was not pressed by it
    EXPECT_FALSE(form->CheckBox1->isDown());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(PictureShown());
    EXPECT_FALSE(form->BitBtn5->isDown());
}

// A click anywhere in a check box or a preset button acts on it, with the focus rule: the
// white box and a newly selected preset send the focus to the manual button, the blink box
// keeps it.
TEST_F(MainWindowTest, BoxesAndPresetsReactOnTheirWholeRectangle) {
    struct Case {
        QAbstractButton* control;
        QPoint at;
        bool checked;
        QWidget* focus;
        TColor background;
        int duration;
    };
    // The rows run in this order on one window, and each starts from what the one before left. The
    // second row unticks the box the first ticked, and the first preset can be newly selected at
    // the end only because another was chosen before. The points are in the control's own
    // coordinates: 32, 16 is the last pixel of a 33 by 17 button, and 24 the last column of a box
    // 25 wide, where Label4 begins (104 + 24 = 128).
    const std::vector<Case> cases{
        {form->CheckBox1, {20, 8}, true, form->BitBtn5, clWhite, 50},
        {form->CheckBox1, {24, 8}, false, form->BitBtn5, clBlack, 50},  // under the label's edge
        {form->CheckBox2, {22, 12}, false, form->CheckBox2, clBlack, 50},
        {form->RadioButton2, {30, 8}, true, form->BitBtn5, clBlack, 200},
        {form->RadioButton7, {24, 1}, true, form->BitBtn5, clBlack, 30000},
        {form->RadioButton1, {32, 16}, true, form->BitBtn5, clBlack, 50},
    };
    for (const Case& c : cases) {
        const std::string where = c.control->metaObject()->className() + std::string(" at ") +
                                  std::to_string(c.at.x()) + "," + std::to_string(c.at.y());
        // Clicked through the window and not sent straight to the control, so a label lying over
        // the box's edge takes part as it would for a user.
        ClickWindowAt(c.control->mapTo(form.get(), c.at));
        EXPECT_EQ(c.control->isChecked(), c.checked) << where;
        EXPECT_EQ(Focused(), c.focus) << where;
        EXPECT_EQ(form->Color(), c.background) << where;
        EXPECT_EQ(form->ScrollBar1->Position(), c.duration) << where;
        EXPECT_EQ(form->ScrollBar2->Position(), c.duration) << where;
        EXPECT_FALSE(c.control->isDown()) << where;
    }
}

TEST_F(MainWindowTest, LabelsBesideTheBoxesAreInert) {
    // Checked after each click, so a label that passed its click on to a box or took the focus is
    // caught at once.
    for (QWidget* label : {form->Label4, form->Label3, form->Label1, form->Label2}) {
        ClickWindowAt(label->mapTo(form.get(), QPoint(8, 6)));
        EXPECT_FALSE(form->CheckBox1->isChecked());
        EXPECT_TRUE(form->CheckBox2->isChecked());
        EXPECT_EQ(form->Color(), clBlack);
        EXPECT_EQ(Focused(), form->ScrollBar1);
    }
}

// As X11 delivers the Menu key: the keyboard's request for a context menu, then the key-down.
TEST_F(MainWindowTest, MenuKeyOnABarIsAKeyLikeAnyOther) {
    const auto menuOpenedBy = [](QWidget* target, QContextMenuEvent::Reason reason) {
        QWidget* menu = nullptr;
        // An open menu runs its own event loop and holds up sendEvent below, so the closing must
        // be queued first. With no menu, processEvents lets the timer fire before the variables it
        // refers to are gone.
        QTimer::singleShot(0, [&] {
            menu = QApplication::activePopupWidget();
            if (menu != nullptr) {
                menu->close();
            }
        });
        QContextMenuEvent request(reason, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &request);
        QApplication::processEvents();
        // The pointer is only compared with null, because the menu may already be deleted by now.
        return menu != nullptr;
    };
    for (TScrollBar* bar :
         {form->ScrollBar1, form->ScrollBar2, form->ScrollBar3, form->ScrollBar4}) {
        const int position = bar->Position();
        bar->setFocus();
        EXPECT_FALSE(menuOpenedBy(bar, QContextMenuEvent::Keyboard));
        Type(Qt::Key_Menu);
        EXPECT_EQ(Focused(), form->BitBtn5);
        EXPECT_EQ(bar->Position(), position);
    }
    // Only the keyboard's request is held back; the same bar still opens its menu for the mouse.
    EXPECT_TRUE(menuOpenedBy(form->ScrollBar1, QContextMenuEvent::Mouse));
}

TEST_F(MainWindowTest, SpaceOnBlinkBoxTogglesTheBox) {
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_EQ(Focused(), form->CheckBox2);
    // Unlike the white box, the blink box keeps Space for itself: the tick comes back, the picture
    // stays and so does the focus.
    Type(Qt::Key_Space);
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(Focused(), form->CheckBox2);
}

TEST_F(MainWindowTest, WhiteBoxClickTurnsTheBackgroundAndFocusesTheManualButton) {
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->Color(), clWhite);
    EXPECT_EQ(Focused(), form->BitBtn5);
}

TEST_F(MainWindowTest, ArrowOnABarSendsTheFocusHomeAndStillSteps) {
    Type(Qt::Key_Right);
    EXPECT_EQ(Focused(), form->BitBtn5);
    // One arrow step is 100, from 50 to 150. The bar still handles the key although the focus has
    // already moved to the manual button.
    EXPECT_EQ(form->ScrollBar1->Position(), 150);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показ  150"));
    EXPECT_TRUE(PictureShown());
    form->ScrollBar3->setFocus();
    Type(Qt::Key_Space);
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(Focused(), form->BitBtn5);
    EXPECT_EQ(form->ScrollBar3->Position(), 25);
}

TEST_F(MainWindowTest, ArrowsOnButtonsWalkTheStripWithWrapAround) {
    form->BitBtn5->setFocus();
    Type(Qt::Key_Left);
    EXPECT_EQ(Focused(), form->BitBtn4);
    // The focus is put back before each new direction, so every arrow is judged from the same
    // button.
    form->BitBtn5->setFocus();
    Type(Qt::Key_Right);
    EXPECT_EQ(Focused(), form->BitBtn6);
    Type(Qt::Key_Down);
    EXPECT_EQ(Focused(), form->ScrollBar1);  // wraps to the first sibling
    form->BitBtn5->setFocus();
    // With Alt held the arrow does not move the focus.
    Press(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Focused(), form->BitBtn5);
}

TEST_F(MainWindowTest, RightOnTheInstructionButtonLandsOnTheStrip) {
    form->BitBtn1->setFocus();
    Type(Qt::Key_Right);
    // The instruction button lies on the window and not on the strip, so the arrow goes to the
    // strip itself as the next sibling and not to a control on it.
    EXPECT_EQ(Focused(), form->Panel1);
    // With the focus on the strip, Space and Enter do nothing, so the picture is still shown. The
    // next arrow goes on to the window's own bars.
    Type(Qt::Key_Space);
    Type(Qt::Key_Return);
    EXPECT_TRUE(PictureShown());
    Type(Qt::Key_Right);
    EXPECT_EQ(Focused(), form->ScrollBar4);
}

TEST_F(MainWindowTest, EnterClicksOnKeyDownWithEveryRepeatButNotWithShift) {
    form->BitBtn5->setFocus();
    Press(Qt::Key_Return);
    EXPECT_FALSE(PictureShown());
    // The third argument marks a repeat of a held key. Three key-downs make three clicks (hidden,
    // shown, hidden), and the releases and Shift+Enter add none, so the picture stays hidden.
    Press(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_TRUE(PictureShown());
    Press(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_FALSE(PictureShown());
    Release(Qt::Key_Return);
    Press(Qt::Key_Return, Qt::ShiftModifier);
    Release(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_FALSE(PictureShown());
}

TEST_F(MainWindowTest, SpaceClicksOncePerPressOnRelease) {
    form->BitBtn5->setFocus();
    Press(Qt::Key_Space);
    EXPECT_TRUE(PictureShown());
    // Repeats of a held Space must not click: one press with two repeats ends in a single click
    // when the key is released.
    Press(Qt::Key_Space, Qt::NoModifier, true);
    Press(Qt::Key_Space, Qt::NoModifier, true);
    Release(Qt::Key_Space);
    EXPECT_FALSE(PictureShown());
}

}  // namespace
}  // namespace kestrovan
