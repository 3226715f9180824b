// The picture's room in a window larger than its design size: the position bars reach the whole
// picture area and come back to 520 and 320, the picture staying where it was as far as it fits;
// a picture opened fitted is decoded again for the new room from the bytes first read, once the
// size rests, never larger than it is; at the design size nothing changes.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/MainWindowFixture.h"
#include "ui/PictureRoom.h"
#include "ui/jpeg/JpegPicture.h"
#include "ui/picture/OpenPicture.h"

namespace kestrovan {
namespace {

// Answers the open-photo button with the file and look the test sets.
class AnsweringDialog : public PictureDialog {
  public:
    AnsweringDialog(QString* answer, PictureLook* look) : answer_(answer), look_(look) {}
    std::optional<QString> Execute(PictureChoice& choice) override {
        choice.look = *look_;
        return *answer_;
    }

  private:
    QString* answer_;
    PictureLook* look_;
};

// Closed without opening a file, the boxes left as the test sets them.
class CancelledDialog : public PictureDialog {
  public:
    explicit CancelledDialog(PictureLook look) : look_(look) {}
    std::optional<QString> Execute(PictureChoice& choice) override {
        choice.look = look_;
        return std::nullopt;
    }

  private:
    PictureLook look_;
};

constexpr QSize kDesign(697, 469);

class PictureRoomTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
    }

    // A photo of one colour in a JPEG file.
    QString WriteJpeg(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "JPG"));
        return path;
    }

    void Open(const QString& path, bool fitted) {
        answer = path;
        look.fitToWindow = fitted;
        ASSERT_TRUE(Answered([&] { QTest::mouseClick(form->BitBtn2, Qt::LeftButton); }));
        ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
    }

    void ResizeTo(QSize size) {
        form->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == size; }, 5000));
    }

    QSize Maxima() const { return {form->ScrollBar3->maximum(), form->ScrollBar4->maximum()}; }

    // The room from the picture's place to the right edge and the strip.
    QSize Room() const {
        return {form->width() - form->Image1->x(), form->Panel1->y() - form->Image1->y()};
    }

    // The size a picture of `natural` size is fitted to in the room it has now.
    QSize FittedSize(QSize natural) const {
        PictureOptions options;
        options.room = Room();
        return ShownSize(natural, options);
    }

    // Waits until nothing more can come: no refit waits for the window's size to rest, and the
    // library has answered every open and refit asked of it. False when that never came.
    bool Quiet() const {
        const PictureRoom* room = form->findChild<PictureRoom*>();
        return room != nullptr &&
               QTest::qWaitFor([&] { return !room->RefitPending() && pictures->Settled(); }, 10000);
    }

    // Waits until nothing more can come; the picture then shown when it is the one new picture
    // that came, `old` when none came, nullptr when more than one did (or the wait never ended).
    // A refit is asked for only from the event loop, which runs in here.
    const Picture* WaitForOneNewPicture(const Picture* old) const {
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        if (!Quiet()) {
            return nullptr;
        }
        const Picture* shown = form->Image1->CurrentPicture();
        if (shown == old && ready.isEmpty()) {
            return old;
        }
        return ready.count() == 1 ? shown : nullptr;
    }

    // Waits until nothing more can come; fails, saying why, unless exactly one new picture came.
    testing::AssertionResult OneNewPicture(const Picture* old) const {
        const Picture* fresh = WaitForOneNewPicture(old);
        if (fresh == old) {
            return testing::AssertionFailure() << "not read again";
        }
        if (fresh == nullptr) {
            return testing::AssertionFailure() << "read more than once";
        }
        return testing::AssertionSuccess();
    }

    QTemporaryDir folder;
    QString answer;
    PictureLook look;
};

TEST_F(PictureRoomTest, TheBarsReachTheWholeRoomAndComeBackAtTheDesignSize) {
    EXPECT_EQ(Maxima(), QSize(520, 320));
    // Full screen and back.
    Type(Qt::Key_F11);
    const QSize screen = form->screen()->geometry().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == screen; }, 5000));
    EXPECT_EQ(Maxima(), QSize(520 + screen.width() - 697, 320 + screen.height() - 469));
    Type(Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == kDesign; }, 5000));
    EXPECT_EQ(Maxima(), QSize(520, 320));
    const struct {
        QSize window;
        QSize maxima;
    } cases[] = {
        {{1280, 900}, {1103, 751}},  // 583 wider, 431 higher above the strip
        {{800, 469}, {623, 320}},
        {{697, 600}, {520, 451}},
        {kDesign, {520, 320}},
    };
    for (const auto& c : cases) {
        ResizeTo(c.window);
        EXPECT_EQ(Maxima(), c.maxima) << c.window.width() << " x " << c.window.height();
        EXPECT_EQ(form->ScrollBar3->minimum(), 25);
        EXPECT_EQ(form->ScrollBar4->minimum(), 25);
        EXPECT_EQ(form->ScrollBar3->singleStep(), 10) << "the steps stay";
        EXPECT_EQ(form->ScrollBar4->pageStep(), 1);
    }
    EXPECT_EQ(form->Image1->pos(), QPoint(24, 24)) << "no bar moved";
}

TEST_F(PictureRoomTest, ThePictureStaysWhereItWasAsFarAsItFits) {
    ResizeTo({1280, 900});
    form->ScrollBar3->SetPosition(1000);
    form->ScrollBar4->SetPosition(700);
    EXPECT_EQ(form->Image1->pos(), QPoint(1000, 700)) << "beyond the design's ends";
    ResizeTo({900, 600});
    EXPECT_EQ(form->Image1->pos(), QPoint(723, 451));
    ResizeTo(kDesign);
    EXPECT_EQ(form->Image1->pos(), QPoint(520, 320));
    EXPECT_EQ(form->ScrollBar3->Position(), 520);

    form->ScrollBar3->SetPosition(300);
    form->ScrollBar4->SetPosition(200);
    ResizeTo({1280, 900});
    ResizeTo(kDesign);
    EXPECT_EQ(form->Image1->pos(), QPoint(300, 200)) << "within the design's range";
}

TEST_F(PictureRoomTest, AFittedPhotoIsFittedAgainToTheNewRoomAndBack) {
    const QSize natural(1824, 1216);
    Open(WriteJpeg("photo.jpg", natural), true);
    EXPECT_EQ(form->Image1->size(), QSize(540, 360));

    const Picture* old = form->Image1->CurrentPicture();
    ResizeTo({1280, 900});
    const Picture* bigger = WaitForOneNewPicture(old);
    ASSERT_NE(bigger, old) << "not read again";
    ASSERT_NE(bigger, nullptr) << "read more than once";
    const QSize shown = FittedSize(natural);
    EXPECT_EQ(shown, QSize(1186, 791));
    EXPECT_EQ(form->Image1->size(), shown);
    form->grab();  // painted: decoded at the size it needs now
    auto* jpeg = dynamic_cast<const JpegPicture*>(bigger);
    ASSERT_NE(jpeg, nullptr);
    ASSERT_TRUE(jpeg->Decoded());
    EXPECT_EQ(jpeg->DecodedSize(), QSize(1368, 912)) << "six eighths: the least that covers it";
    EXPECT_EQ(jpeg->Image().size(), shown);

    ResizeTo(kDesign);
    ASSERT_TRUE(OneNewPicture(bigger));
    EXPECT_EQ(form->Image1->size(), QSize(540, 360));
    EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
}

// A photo is fitted again with the look it was opened with, whatever the dialog's boxes were
// changed to since in a dialog that was cancelled.
TEST_F(PictureRoomTest, ARefitKeepsTheLookThePhotoWasOpenedWith) {
    const PictureLook boxesLeft[] = {{true, true}, {false, false}};
    for (const PictureLook& left : boxesLeft) {
        SCOPED_TRACE(testing::Message()
                     << "boxes left: invert " << left.invert << ", fit " << left.fitToWindow);
        const QSize natural(1824, 1216);
        Open(WriteJpeg("photo.jpg", natural), true);
        ASSERT_EQ(form->Image1->size(), QSize(540, 360));
        form->SetPictureDialog(std::make_unique<CancelledDialog>(left));
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        ASSERT_EQ(form->Choice().look.invert, left.invert) << "the boxes were changed";
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));

        const Picture* old = form->Image1->CurrentPicture();
        ResizeTo({1280, 900});
        ASSERT_TRUE(OneNewPicture(old)) << "fitted again";
        EXPECT_EQ(form->Image1->size(), FittedSize(natural)) << "still fitted";
        const QColor shown =
            form->grab().toImage().pixelColor(form->Image1->pos() + QPoint(20, 20));
        EXPECT_LT(std::abs(shown.red() - 200) + std::abs(shown.green() - 30), 40)
            << "not inverted: " << shown.name().toStdString();
        const Picture* fitted = form->Image1->CurrentPicture();
        ResizeTo(kDesign);
        ASSERT_TRUE(OneNewPicture(fitted)) << "fitted back";
    }
}

TEST_F(PictureRoomTest, AFittedPictureNeverGrowsBeyondItsNaturalSize) {
    Open(WriteJpeg("wide.jpg", {900, 500}), true);
    EXPECT_EQ(form->Image1->size(), QSize(648, 360));
    ResizeTo({1280, 900});
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(form->Image1->size(), QSize(900, 500));
}

TEST_F(PictureRoomTest, OnlyAFittedPictureIsReadAgainAndOnlyWhenTheSizeChanged) {
    Open(WriteJpeg("plain.jpg", {1824, 1216}), false);
    const Picture* plain = form->Image1->CurrentPicture();
    ResizeTo({1280, 900});
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(form->Image1->CurrentPicture(), plain) << "opened as it is";
    EXPECT_EQ(form->Image1->size(), QSize(1824, 1216));
    ResizeTo(kDesign);

    Open(WriteJpeg("fitted.jpg", {1824, 1216}), true);
    const Picture* fitted = form->Image1->CurrentPicture();
    QResizeEvent sameSize(kDesign, kDesign);  // as a window manager may send
    QApplication::sendEvent(form.get(), &sameSize);
    ASSERT_TRUE(Quiet());
    EXPECT_EQ(form->Image1->CurrentPicture(), fitted) << "at the design size nothing changes";
}

// A window dragged bigger step by step reads its fitted picture once, when the size rests.
TEST_F(PictureRoomTest, ADragResizeReadsThePictureOnceWhenTheSizeRests) {
    Open(WriteJpeg("photo.jpg", {1824, 1216}), true);
    const Picture* old = form->Image1->CurrentPicture();
    for (int step = 1; step <= 40; ++step) {
        form->resize(kDesign + QSize(step * 10, step * 5));
        EXPECT_EQ(form->Image1->CurrentPicture(), old) << "read at step " << step;
    }
    EXPECT_EQ(Maxima(), QSize(920, 520)) << "the bars follow at once";
    const Picture* fresh = WaitForOneNewPicture(old);
    ASSERT_NE(fresh, old);
    EXPECT_NE(fresh, nullptr) << "read more than once";
    EXPECT_EQ(form->Image1->size(), FittedSize({1824, 1216}));
}

// A fitted photo is fitted again from the bytes read when it was opened: nothing is read from
// disk again, so a file gone meanwhile makes no difference.
TEST_F(PictureRoomTest, AFittedFileThatIsGoneIsStillFittedAgain) {
    const QString path = WriteJpeg("photo.jpg", {1824, 1216});
    Open(path, true);
    const Picture* old = form->Image1->CurrentPicture();
    ASSERT_TRUE(QFile::remove(path));
    ResizeTo({1280, 900});
    const Picture* fresh = WaitForOneNewPicture(old);
    ASSERT_NE(fresh, old) << "not fitted again";
    ASSERT_NE(fresh, nullptr) << "read more than once";
    EXPECT_EQ(form->Image1->size(), FittedSize({1824, 1216}));
    form->grab();
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
}

// A photo opened unfitted after a fitted one is not replaced by the fitted one when the window
// changes size.
TEST_F(PictureRoomTest, APhotoOpenedUnfittedAfterAFittedOneStays) {
    Open(WriteJpeg("fitted.jpg", {1824, 1216}), true);
    Open(WriteJpeg("plain.jpg", {300, 200}), false);
    const Picture* plain = form->Image1->CurrentPicture();
    for (const QSize size : {QSize(1280, 900), kDesign}) {
        ResizeTo(size);
        ASSERT_TRUE(Quiet());
        EXPECT_EQ(form->Image1->CurrentPicture(), plain) << size.width() << " x " << size.height();
        EXPECT_EQ(form->Image1->size(), QSize(300, 200));
    }
}

}  // namespace
}  // namespace kestrovan
