// Durations, presets and the automatic cycle on the real main window.
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/MainWindowFixture.h"

namespace kestrovan {
namespace {

using DurationsWindowTest = MainWindowTest;

TEST_F(DurationsWindowTest, PresetFiveSetsBothBarsAndLabelsAndFocusesTheManualButton) {
    QTest::mouseClick(form->RadioButton5, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(form->RadioButton5->isChecked());
    EXPECT_EQ(form->ScrollBar1->Position(), 15000);
    EXPECT_EQ(form->ScrollBar2->Position(), 15000);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показ  15000"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("скрыть  15000"));
    EXPECT_EQ(Focused(), form->BitBtn5);
}

TEST_F(DurationsWindowTest, ClickingTheSelectedPresetAppliesNothingButTakesTheFocus) {
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(Focused(), form->RadioButton1);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показать"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("скрыть"));
    Type(Qt::Key_Space);  // Space now acts on the preset button, not on the picture
    EXPECT_TRUE(form->Image1->isVisible());
}

TEST_F(DurationsWindowTest, ReclickingTheSelectedPresetDoesNotRestoreItsValue) {
    QTest::mouseClick(form->RadioButton3, Qt::LeftButton, {}, QPoint(5, 8));
    form->ScrollBar1->SetPosition(4000);
    QTest::mouseClick(form->RadioButton3, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(form->ScrollBar1->Position(), 4000);
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(form->RadioButton3, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(form->ScrollBar1->Position(), 3000);
}

TEST_F(DurationsWindowTest, RightFromTheWhiteBoxSelectsPresetFive) {
    for (int i = 0; i < 3; ++i) {
        Type(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), form->CheckBox1);
    Type(Qt::Key_Right);
    EXPECT_TRUE(form->RadioButton5->isChecked());
    EXPECT_EQ(form->ScrollBar1->Position(), 15000);
    EXPECT_EQ(form->ScrollBar2->Position(), 15000);
    EXPECT_EQ(Focused(), form->BitBtn5);
}

TEST_F(DurationsWindowTest, BarKeysStepAndJumpToTheEnds) {
    struct Case {
        int key;
        int expected;
    };
    form->ScrollBar2->SetPosition(1000);
    for (const Case& c :
         {Case{Qt::Key_Right, 1100}, Case{Qt::Key_Left, 1000}, Case{Qt::Key_Down, 1100},
          Case{Qt::Key_Up, 1000}, Case{Qt::Key_PageDown, 1001}, Case{Qt::Key_PageUp, 1000},
          Case{Qt::Key_End, 60000}, Case{Qt::Key_Home, 50}}) {
        form->ScrollBar2->setFocus();
        Type(c.key);
        EXPECT_EQ(form->ScrollBar2->Position(), c.expected) << "key " << c.key;
        EXPECT_EQ(Focused(), form->BitBtn5);
    }
    EXPECT_EQ(form->Label2->text(), QStringLiteral("скрыть  50"));
}

TEST_F(DurationsWindowTest, SettingABarToItsValueLeavesItsLabel) {
    form->ScrollBar1->SetPosition(50);
    form->ScrollBar1->SetPosition(10);  // clamps to 50: no change either
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показать"));
    form->ScrollBar1->SetPosition(70000);
    EXPECT_EQ(form->ScrollBar1->Position(), 60000);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показ  60000"));
}

TEST_F(DurationsWindowTest, PositionBarsMoveThePictureWithinTheirRanges) {
    EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
    form->ScrollBar3->SetPosition(25);  // already there: the picture stays at 24
    EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
    form->ScrollBar3->setFocus();
    Type(Qt::Key_PageDown);
    EXPECT_EQ(form->Image1->pos(), QPoint(26, 24));
    form->ScrollBar4->setFocus();
    Type(Qt::Key_Down);
    EXPECT_EQ(form->Image1->pos(), QPoint(26, 35));
    form->ScrollBar3->setFocus();
    Type(Qt::Key_End);
    form->ScrollBar4->setFocus();
    Type(Qt::Key_End);
    EXPECT_EQ(form->Image1->pos(), QPoint(520, 320));
}

TEST_F(DurationsWindowTest, CycleAlternatesAndStopShowsThePicture) {
    int shows = 0;
    int hides = 0;
    struct Counter : QObject {
        int* shows;
        int* hides;
        bool eventFilter(QObject*, QEvent* event) override {
            *shows += event->type() == QEvent::Show;
            *hides += event->type() == QEvent::Hide;
            return false;
        }
    } counter;
    counter.shows = &shows;
    counter.hides = &hides;
    form->Image1->installEventFilter(&counter);
    form->Timer1->SetInterval(20);  // shorten the 1000 ms start phase for the test
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    EXPECT_EQ(Focused(), form->BitBtn5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hides >= 3 && shows >= 3; }, 10000));
    QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer2->Enabled());
    EXPECT_TRUE(form->Image1->isVisible());
    EXPECT_EQ(form->Color(), clBlack);
    EXPECT_EQ(Focused(), form->BitBtn5);
    EXPECT_EQ(form->Timer1->Interval(), 50u);  // the last hidden phase set it
}

TEST_F(DurationsWindowTest, ATimerTheSystemRefusesReachesTheErrorBox) {
    TTimer::SetSystemTimerSource([](QObject&, int) { return 0; });
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    TTimer::SetSystemTimerSource(nullptr);
    EXPECT_EQ(errors.Messages(), QStringList{QStringLiteral("Not enough timers available")});
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_FALSE(form->Timer1->CountdownRunning());
    QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
    EXPECT_FALSE(form->Timer1->Enabled());
}

}  // namespace
}  // namespace kestrovan
