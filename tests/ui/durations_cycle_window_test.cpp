// Durations, presets and the automatic cycle on the real main window.
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/ui/MainWindowFixture.h"

namespace kestrovan {
namespace {

using DurationsWindowTest = MainWindowTest;

// Holds the window's timers in hand: every countdown a TTimer starts is recorded with its
// length, and runs out only when the test fires it.
class FakeClock {
  public:
    FakeClock() {
        TTimer::SetSystemTimerSource([this](QObject& owner, int milliseconds) {
            // A real timer id, so that stopping it is ordinary; it never runs out by itself.
            const int id = owner.startTimer(std::chrono::hours(24));
            countdowns_.push_back({&owner, milliseconds, id});
            return id;
        });
    }
    ~FakeClock() { TTimer::SetSystemTimerSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // The length of the countdown `timer` runs now, or 0 when none runs.
    int Running(const TTimer* timer) const {
        const Countdown* last = Last(timer);
        return last != nullptr && timer->CountdownRunning() ? last->milliseconds : 0;
    }
    // Runs out the countdown that `timer` runs now.
    void Fire(TTimer* timer) const {
        ASSERT_NE(Running(timer), 0);
        QTimerEvent event(Last(timer)->id);
        QCoreApplication::sendEvent(timer, &event);
    }

  private:
    struct Countdown {
        const QObject* owner;
        int milliseconds;
        int id;
    };
    const Countdown* Last(const TTimer* timer) const {
        for (auto it = countdowns_.rbegin(); it != countdowns_.rend(); ++it) {
            if (it->owner == timer) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<Countdown> countdowns_;
};

// The eight presets, row by row through the real buttons: each click selects its preset, which
// sets both bars and both labels and sends the focus to the manual button.
TEST_F(DurationsWindowTest, EveryPresetSetsBothBarsAndLabels) {
    struct Row {
        TRadioButton* TForm1::*button;
        int milliseconds;
    };
    // Preset "1" comes last: it is selected at start, so clicking it first would apply nothing.
    const std::vector<Row> rows{
        {&TForm1::RadioButton2, 200},   {&TForm1::RadioButton3, 3000},
        {&TForm1::RadioButton4, 7000},  {&TForm1::RadioButton5, 15000},
        {&TForm1::RadioButton6, 22000}, {&TForm1::RadioButton7, 30000},
        {&TForm1::RadioButton8, 45000}, {&TForm1::RadioButton1, 50},
    };
    for (const Row& row : rows) {
        TRadioButton* button = form.get()->*row.button;
        const QString value = QString::number(row.milliseconds);
        ClickWindowAt(button->mapTo(form.get(), QPoint(6, 8)));
        EXPECT_TRUE(button->isChecked()) << button->text().toStdString();
        EXPECT_EQ(form->ScrollBar1->Position(), row.milliseconds);
        EXPECT_EQ(form->ScrollBar2->Position(), row.milliseconds);
        EXPECT_EQ(form->Label1->text(), QStringLiteral("показ  ") + value);
        EXPECT_EQ(form->Label2->text(), QStringLiteral("скрыть  ") + value);
        EXPECT_EQ(Focused(), form->BitBtn5);
    }
}

// With the timers as the window creates them: the first show comes when Timer1's 1000 ms run
// out, then each phase takes the duration its bar shows when it begins.
TEST_F(DurationsWindowTest, TheCycleStartsWithTimer1AsCreated) {
    FakeClock clock;
    form->ScrollBar1->SetPosition(300);
    form->ScrollBar2->SetPosition(400);
    Type(Qt::Key_Space);  // hidden by hand, so that the first show can be seen
    ASSERT_FALSE(PictureShown());
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    EXPECT_EQ(clock.Running(form->Timer1), 1000);
    EXPECT_EQ(clock.Running(form->Timer2), 0);
    EXPECT_FALSE(PictureShown());
    clock.Fire(form->Timer1);
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(form->Color(), clBlack);
    EXPECT_EQ(clock.Running(form->Timer1), 0);
    EXPECT_EQ(clock.Running(form->Timer2), 300);
    clock.Fire(form->Timer2);
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(form->Color(), clWhite);
    EXPECT_EQ(clock.Running(form->Timer1), 400);
    EXPECT_EQ(clock.Running(form->Timer2), 0);
}

// Stopping in a hidden phase shows the picture at once on the white option's colour, whatever
// colour the phase had left.
TEST_F(DurationsWindowTest, StopInAHiddenPhaseShowsThePictureOnTheWhiteOptionsColour) {
    struct Row {
        bool white;
        bool blink;
        TColor hiddenPhase;
        TColor afterStop;
    };
    FakeClock clock;
    for (const Row& row :
         {Row{false, true, clWhite, clBlack}, Row{true, false, clBlack, clWhite}}) {
        form->CheckBox1->setChecked(row.white);
        form->CheckBox2->setChecked(row.blink);
        QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
        clock.Fire(form->Timer1);
        clock.Fire(form->Timer2);
        ASSERT_FALSE(PictureShown());
        EXPECT_EQ(form->Color(), row.hiddenPhase);
        form->ScrollBar1->setFocus();
        QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
        EXPECT_TRUE(PictureShown());
        EXPECT_EQ(form->Color(), row.afterStop) << "white " << row.white;
        EXPECT_FALSE(form->Timer1->Enabled());
        EXPECT_FALSE(form->Timer2->Enabled());
        EXPECT_EQ(Focused(), form->BitBtn5);
    }
}

// Where a part of a bar lies, as its style draws it.
QPoint CentreOf(const QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal) {
        option.state |= QStyle::State_Horizontal;
    }
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// A mouse press on a bar's arrows or track takes the focus to the bar and steps it: by 100 or
// 1 on the duration bars, by 10 or 1 on the position bars.
TEST_F(DurationsWindowTest, PressesOnArrowsAndTrackFocusTheBarAndStep) {
    struct Row {
        TScrollBar* bar;
        int start;
        int arrowStep;
    };
    for (const Row& row : {Row{form->ScrollBar1, 1000, 100}, Row{form->ScrollBar2, 1000, 100},
                           Row{form->ScrollBar3, 200, 10}, Row{form->ScrollBar4, 200, 10}}) {
        row.bar->SetPosition(row.start);
        struct Hit {
            QStyle::SubControl part;
            int change;
        };
        int expected = row.start;
        for (const Hit& press :
             {Hit{QStyle::SC_ScrollBarAddLine, row.arrowStep},
              Hit{QStyle::SC_ScrollBarSubLine, -row.arrowStep}, Hit{QStyle::SC_ScrollBarAddPage, 1},
              Hit{QStyle::SC_ScrollBarSubPage, -1}}) {
            form->BitBtn6->setFocus();
            const QPoint at = row.bar->mapTo(form.get(), CentreOf(row.bar, press.part));
            QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, at);
            expected += press.change;
            EXPECT_EQ(row.bar->Position(), expected) << "part " << press.part;
            EXPECT_EQ(Focused(), row.bar);
        }
    }
    EXPECT_EQ(form->Label1->text(), QStringLiteral("показ  1000"));
    EXPECT_EQ(form->Image1->pos(), QPoint(200, 200));
}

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
