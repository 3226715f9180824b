// The sound button with the real player (silent output) and the instruction button with the real
// instruction window.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/sound/SoundOutputProbe.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/Application.h"
#include "ui/instruction/Unit2.h"
#include "ui/library/StartupPicture.h"

namespace kestrovan {
namespace {

using SoundWindowTest = MainWindowTest;

TEST_F(SoundWindowTest, TheButtonSwitchesTheSoundOnAndOffAndKeepsTheFocus) {
    EXPECT_EQ(form->BitBtn6->text(), QStringLiteral("звук играть"));
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_EQ(form->Timer3->Interval(), 12000u);
    EXPECT_TRUE(form->MP1.IsOpen());

    form->BitBtn6->setFocus();
    Type(Qt::Key_Space);
    EXPECT_EQ(form->BitBtn6->text(), QStringLiteral("звук стоп"));
    EXPECT_TRUE(form->Timer3->Enabled());
    EXPECT_TRUE(form->MP1.Playing());
    EXPECT_EQ(Focused(), form->BitBtn6);

    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MP1.PositionSeconds() > 0.2; }, 5000));
    Type(Qt::Key_Space);
    EXPECT_EQ(form->BitBtn6->text(), QStringLiteral("звук играть"));
    EXPECT_FALSE(form->Timer3->Enabled());
    EXPECT_FALSE(form->MP1.Playing());
    EXPECT_LT(form->MP1.PositionSeconds(), 0.05) << "switched off means back to the start";
    EXPECT_EQ(Focused(), form->BitBtn6);
    EXPECT_TRUE(errors.Messages().isEmpty());
}

// The window opens its sound file while it is created but starts no output, which would wake
// the machine while the sound is off. Without a server the button starts the silent stand-in and
// stops it again; each time the sound starts from the beginning.
TEST_F(SoundWindowTest, TheSoundOutputRunsOnlyWhileTheSoundIsOn) {
    EXPECT_TRUE(form->MP1.IsOpen());
    EXPECT_EQ(form->MP1.Sink(), SoundOutput::Sink::None)
        << "creating the window started the sound output";

    form->BitBtn6->setFocus();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Type(Qt::Key_Space);
        EXPECT_TRUE(form->MP1.Playing());
        EXPECT_LT(form->MP1.PositionSeconds(), 0.3) << "switched on plays from the beginning";
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->MP1.PositionSeconds() > 0.4; }, 5000));
        EXPECT_EQ(form->MP1.Sink(), SoundOutput::Sink::Silent);

        Type(Qt::Key_Space);
        EXPECT_FALSE(form->MP1.Playing());
        ASSERT_TRUE(form->MP1.WaitUntilCarriedOut(std::chrono::seconds(20)));
        EXPECT_EQ(form->MP1.Sink(), SoundOutput::Sink::None)
            << "the sound is off but its output runs";
    }
    EXPECT_TRUE(errors.Messages().isEmpty());
}

// The sound file is opened while the window is made, but read through for its length (and its
// stream made on the server) only once the window has painted: its first paint has both cores.
TEST(SoundWindowStartTest, TheSoundSettlesOnceTheWindowHasPainted) {
    PictureLibrary pictures;
    TForm1 window(pictures);
    ASSERT_TRUE(window.MP1.IsOpen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(MediaPlayerProbe::Settled(window.MP1)) << "it settled before the first paint";
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return MediaPlayerProbe::Settled(window.MP1); }, 10000))
        << "the sound did not settle after the first paint";
}

TEST_F(SoundWindowTest, EachTickPlaysAgainWithoutGoingBack) {
    form->BitBtn6Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->MP1.PositionSeconds() > 0.2; }, 5000));
    const double before = form->MP1.PositionSeconds();
    form->Timer3Timer();  // a tick while playing continues
    EXPECT_TRUE(form->MP1.Playing());
    EXPECT_GE(form->MP1.PositionSeconds(), before);
    form->BitBtn6Click();
}

// The main window with its instruction window, as the program starts them.
class InstructionWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        instructions = std::make_unique<TForm2>();
        form->SetInstructionWindowMaker([this]() -> TForm2& { return *instructions; });
    }
    void TearDown() override { form->SetInstructionWindowMaker(nullptr); }

    // Runs `whileOpen` inside the modal loop once the window shows, then closes it.
    void OpenWithSpace(const std::function<void()>& whileOpen) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] { return instructions->isVisible(); }, 5000));
            whileOpen();
            ran = true;
            instructions->close();
        });
        Type(Qt::Key_Space);
        EXPECT_TRUE(ran);
        // The main window is activated again (asynchronously, as a window system does).
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        EXPECT_FALSE(instructions->isVisible());
    }

    std::unique_ptr<TForm2> instructions;
};

TEST_F(InstructionWindowTest, OpensModallyAndHandsTheFocusBackToItsButton) {
    form->BitBtn1->setFocus();
    OpenWithSpace([&] {
        EXPECT_TRUE(instructions->isModal());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == instructions->Memo1; }, 5000));
    });
    EXPECT_EQ(Focused(), form->BitBtn1);
    // Space works on the button again, and the text typed last time is still there.
    OpenWithSpace([&] { instructions->Memo1->setPlainText(QStringLiteral("заметка")); });
    OpenWithSpace(
        [&] { EXPECT_EQ(instructions->Memo1->toPlainText(), QStringLiteral("заметка")); });
}

TEST_F(InstructionWindowTest, TheCycleGoesOnBehindIt) {
    form->BitBtn3Click();
    form->Timer1->SetInterval(20);
    form->BitBtn1->setFocus();
    OpenWithSpace([&] {
        const bool shownBefore = form->Image1->isVisible();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return form->Image1->isVisible() != shownBefore; }, 5000));
    });
    form->BitBtn4Click();
    EXPECT_TRUE(form->Image1->isVisible());
}

std::vector<TForm2*> InstructionWindows() {
    std::vector<TForm2*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* instructions = qobject_cast<TForm2*>(window)) {
            windows.push_back(instructions);
        }
    }
    return windows;
}

// As the program starts: the instruction window comes once, after the main window's first
// paint, and it is the one the instruction button opens.
TEST(ProgramStartTest, CreatesTheInstructionWindowOnceAfterTheFirstPaint) {
    Application program;
    EXPECT_TRUE(InstructionWindows().empty());
    program.Show();
    ASSERT_TRUE(QTest::qWaitFor([] { return InstructionWindows().size() == 1; }, 5000));
    TForm2* created = InstructionWindows().front();
    TForm1& form = program.MainWindow();
    form.BitBtn1->setFocus();
    QWidget* opened = nullptr;
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        opened = QApplication::activeModalWidget();
        if (opened != nullptr) {
            opened->close();
        }
    });
    form.BitBtn1->click();
    EXPECT_EQ(opened, created);
    EXPECT_EQ(InstructionWindows().size(), 1u);
}

// With a photo remembered for the start, the instruction window is made only once the photo
// shows, so that making it never holds the photo up; a click on the instruction button before
// then makes it at once, and it is still made only once.
TEST(ProgramStartTest, MakesTheInstructionWindowAfterTheStartsPhotoOrAtTheFirstClick) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage image(3000, 2000, QImage::Format_RGB32);  // a decode that outlasts the first paint
    image.fill(Qt::red);
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(image.save(photo, "JPG"));
    StartupPicture().FileOpened(photo, {}, true);
    for (const bool clickAtOnce : {false, true}) {
        SCOPED_TRACE(clickAtOnce ? "clicked at once" : "left alone");
        Application program;
        TForm1& form = program.MainWindow();
        // What the picture element holds when the instruction window first exists.
        QSize pictureWhenMade;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pictureWhenMade.isEmpty() && !InstructionWindows().empty()) {
                pictureWhenMade = form.Image1->size();
            }
        });
        watch.start(0);
        program.Show();
        if (clickAtOnce) {
            QWidget* opened = nullptr;
            QTimer::singleShot(0, [&] {
                (void)QTest::qWaitFor([&] { return QApplication::activeModalWidget() != nullptr; },
                                      5000);
                opened = QApplication::activeModalWidget();
                if (opened != nullptr) {
                    opened->close();
                }
            });
            form.BitBtn1->click();
            EXPECT_NE(qobject_cast<TForm2*>(opened), nullptr) << "the click opened it";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictureWhenMade.isEmpty(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.Pictures().Settled(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(InstructionWindows().size(), 1u);
        if (!clickAtOnce) {
            EXPECT_EQ(pictureWhenMade, QSize(3000, 2000)) << "made after the photo showed";
        }
    }
    QFile::remove(StartupPicture().SettingsFile());
}

}  // namespace
}  // namespace kestrovan
