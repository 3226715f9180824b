// Every way a picture comes in goes through the picture library: the start-up photo, a file named
// on the command line, the dialog, a drop and a refit. Of two opens, the later one's picture is
// the one that stays, whichever ends first; a read that blocks never holds the window, nor its
// end; decodes run on the library's worker; a fitted picture read while the window changed size
// is fitted to the room the window has when it comes.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "tests/ui/MainWindowFixture.h"
#include "ui/PictureRoom.h"
#include "ui/library/StartupPicture.h"
#include "ui/picture/OpenPicture.h"

namespace kestrovan {
namespace {

constexpr int kPatienceMs = 10000;

// Answers the open-photo button with the file the test sets, and the look it sets.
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

// How an open is asked for.
enum class Way { Startup, CommandLine, Dialog, Drop };

const char* Name(Way way) {
    switch (way) {
        case Way::Startup:
            return "the start-up photo";
        case Way::CommandLine:
            return "the command line";
        case Way::Dialog:
            return "the dialog";
        case Way::Drop:
            return "a drop";
    }
    return "";
}

class PictureLibraryTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
    }
    void TearDown() override {
        form.reset();
        pictures.reset();
        for (int fd : writers) {
            ::close(fd);  // a read still waiting gets an empty file and ends
        }
        QFile::remove(StartupPicture().SettingsFile());
    }

    static QByteArray Encoded(QSize size, QColor colour, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A FIFO with a picture's name: reading it blocks until the test feeds it.
    QString MakeFifo(const QString& name) {
        const QString path = folder.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    // Waits until a read has opened the FIFO, then writes `bytes` and closes it.
    void Feed(const QString& fifo, const QByteArray& bytes) {
        int fd = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                return fd >= 0;
            },
            kPatienceMs));
        ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
        EXPECT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())),
                  bytes.size());
        ::close(fd);
    }
    // Holds the FIFO's reader once it is waiting, so that the test can end it.
    void HoldOpen(const QString& fifo) {
        int fd = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                return fd >= 0;
            },
            kPatienceMs));
        writers.push_back(fd);
    }

    void Drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &drop);
        QTest::qWait(20);  // opened once the drop is over
    }

    // The program starts again, with a library of its own.
    void FreshStart() {
        form.reset();
        pictures = std::make_unique<PictureLibrary>();
        form = std::make_unique<TForm1>(*pictures);
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
        form->show();
    }

    // Asks for `path` the way given. The start-up ways are for a window that has just started.
    void OpenBy(Way way, const QString& path) {
        switch (way) {
            case Way::Startup:
                StartupPicture().FileOpened(path, {}, true);
                form->OpenStartPicture(QString());
                break;
            case Way::CommandLine:
                form->OpenStartPicture(path);
                break;
            case Way::Dialog:
                answer = path;
                QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
                break;
            case Way::Drop:
                Drop(path);
                break;
        }
    }

    // The size a picture of `natural` size is fitted to in the room the window has now.
    QSize FittedNow(QSize natural) const {
        PictureOptions options;
        options.room = {form->width() - form->Image1->x(), form->Panel1->y() - form->Image1->y()};
        return ShownSize(natural, options);
    }
    QColor Shown(QPoint inPicture) const {
        return form->grab().toImage().pixelColor(form->Image1->pos() + inPicture);
    }
    static bool Near(QColor actual, QColor expected) {
        return std::abs(actual.red() - expected.red()) <= 24 &&
               std::abs(actual.green() - expected.green()) <= 24 &&
               std::abs(actual.blue() - expected.blue()) <= 24;
    }

    QTemporaryDir folder;
    QString answer;
    PictureLook look;
    std::vector<int> writers;
};

// For every pair of ways, the later open's picture stays: whether the earlier one's read ends
// after it (held back in a FIFO) or before it.
TEST_F(PictureLibraryTest, TheLaterOpenWinsForEveryPairOfWays) {
    const struct {
        Way earlier;
        Way later;
    } pairs[] = {
        {Way::Startup, Way::Dialog},   {Way::Startup, Way::Drop}, {Way::CommandLine, Way::Dialog},
        {Way::CommandLine, Way::Drop}, {Way::Dialog, Way::Drop},  {Way::Drop, Way::Dialog},
        {Way::Dialog, Way::Dialog},    {Way::Drop, Way::Drop},
    };
    int round = 0;
    for (const auto& pair : pairs) {
        for (const bool earlierEndsLast : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << Name(pair.earlier) << " then " << Name(pair.later)
                         << (earlierEndsLast ? ", the earlier read ending last"
                                             : ", the earlier read ending first"));
            ++round;
            FreshStart();  // the start-up ways are asked for once, at the start
            QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
            const QString earlier = MakeFifo(QStringLiteral("earlier%1.jpg").arg(round));
            const QString later = MakeFifo(QStringLiteral("later%1.bmp").arg(round));
            OpenBy(pair.earlier, earlier);
            OpenBy(pair.later, later);
            if (earlierEndsLast) {
                Feed(later, Encoded({40, 30}, Qt::blue, "BMP"));
                ASSERT_TRUE(ready.wait(kPatienceMs));
                Feed(earlier, Encoded({100, 80}, Qt::red, "JPG"));
            } else {
                Feed(earlier, Encoded({100, 80}, Qt::red, "JPG"));
                ASSERT_TRUE(ready.wait(kPatienceMs));
                EXPECT_EQ(form->Image1->size(), QSize(100, 80)) << "the earlier shows meanwhile";
                Feed(later, Encoded({40, 30}, Qt::blue, "BMP"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 2; }, kPatienceMs));
            }
            QTest::qWait(100);  // anything still coming comes now
            EXPECT_EQ(form->Image1->size(), QSize(40, 30));
            EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue)) << Shown({20, 15}).name().toStdString();
            EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
            QFile::remove(StartupPicture().SettingsFile());
        }
    }
}

// A refit and an open, in either order: the opened picture stays, fitted to the room it has.
TEST_F(PictureLibraryTest, AnOpenWinsOverARefitAskedForBeforeOrAfterIt) {
    look.fitToWindow = true;
    for (const bool refitFirst : {true, false}) {
        SCOPED_TRACE(refitFirst ? "the refit first" : "the open first");
        FreshStart();
        ASSERT_TRUE(Answered([&] {
            OpenBy(Way::Dialog, Write("big.jpg", Encoded({2400, 1600}, Qt::red, "JPG")));
        }));
        ASSERT_EQ(form->Image1->size(), QSize(540, 360));
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        const QString fifo = MakeFifo(refitFirst ? "after.bmp" : "before.bmp");
        if (refitFirst) {
            form->resize(1200, 800);
            ASSERT_TRUE(ready.wait(kPatienceMs)) << "the refit";
            OpenBy(Way::Dialog, fifo);
        } else {
            OpenBy(Way::Dialog, fifo);
            form->resize(1200, 800);
            ASSERT_TRUE(ready.wait(kPatienceMs)) << "the refit";
        }
        Feed(fifo, Encoded({2000, 1000}, Qt::blue, "BMP"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 2; }, kPatienceMs));
        QTest::qWait(3 * PictureRoom::kRefitDelayMs);
        EXPECT_EQ(form->Image1->size(), FittedNow({2000, 1000}));
        EXPECT_EQ(form->Image1->size(), QSize(1176, 588));
        EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue)) << Shown({20, 15}).name().toStdString();
    }
}

// A refit still decoding when a later open's picture shows is dropped when it ends. (A refit of
// a large photo outlasts the read of a small file; should it not, the test still holds.)
TEST_F(PictureLibraryTest, ARefitEndingAfterALaterOpenIsDropped) {
    look.fitToWindow = true;
    const QString big = Write("big.jpg", Encoded({4800, 3200}, Qt::red, "JPG"));
    const QString small = Write("small.bmp", Encoded({40, 30}, Qt::blue, "BMP"));
    ASSERT_TRUE(Answered([&] { OpenBy(Way::Dialog, big); }));
    std::atomic<bool> started{false};  // told on the worker
    QObject::connect(
        pictures.get(), &PictureLibrary::DecodeStarted, pictures.get(),
        [&](quint64) { started = true; }, Qt::DirectConnection);
    QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
    form->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, kPatienceMs))
        << "the refit decodes";
    OpenBy(Way::Drop, small);  // while the refit decodes
    const auto dropShown = [&] {
        for (const QList<QVariant>& signal : ready) {
            if (signal.at(0).value<OpenedPicture>().source == PictureSource::Drop) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(dropShown, kPatienceMs));
    QTest::qWait(1000);  // the refit ends meanwhile
    // On a busy machine the refit may still end first; it is never handed over after the open.
    ASSERT_LE(ready.count(), 2);
    EXPECT_EQ(ready.last().at(0).value<OpenedPicture>().source, PictureSource::Drop);
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
    EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue)) << Shown({20, 15}).name().toStdString();
}

// Opens and refits decode on the library's worker, never on the window's thread.
TEST_F(PictureLibraryTest, DecodesRunOffTheWindowsThread) {
    std::mutex lock;
    std::vector<QThread*> threads;
    QObject::connect(
        pictures.get(), &PictureLibrary::DecodeStarted, pictures.get(),
        [&](quint64) {
            const std::lock_guard<std::mutex> hold(lock);
            threads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    look.fitToWindow = true;
    ASSERT_TRUE(Answered([&] {
        OpenBy(Way::Dialog, Write("big.jpg", Encoded({2400, 1600}, Qt::red, "JPG")));
    }));
    ASSERT_EQ(form->Image1->size(), QSize(540, 360));
    QSignalSpy refitted(pictures.get(), &PictureLibrary::PictureReady);
    form->resize(1200, 800);
    ASSERT_TRUE(refitted.wait(kPatienceMs));
    ASSERT_EQ(refitted.at(0).at(0).value<OpenedPicture>().source, PictureSource::Refit);
    EXPECT_EQ(form->Image1->size(), FittedNow({2400, 1600}));
    EXPECT_EQ(form->Image1->size(), QSize(1036, 691));
    const std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(threads.size(), 2u) << "the open and the refit";
    for (QThread* thread : threads) {
        EXPECT_NE(thread, QApplication::instance()->thread());
    }
}

// A fitted photo whose read ends after the window has been made larger is fitted to the room
// the window has now, not to the room it was asked for in.
TEST_F(PictureLibraryTest, AFittedPhotoReadWhileTheWindowGrewIsFittedToTheNewRoom) {
    look.fitToWindow = true;
    const QString fifo = MakeFifo("photo.jpg");
    OpenBy(Way::Dialog, fifo);
    form->resize(1200, 800);  // as a window manager maximizes it
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == QSize(1200, 800); }, kPatienceMs));
    QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
    Feed(fifo, Encoded({2400, 1600}, Qt::red, "JPG"));
    ASSERT_TRUE(ready.wait(kPatienceMs));
    EXPECT_EQ(ready.at(0).at(0).value<OpenedPicture>().fit.room, QSize(673, 360))
        << "read for the room the window had";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 2; }, kPatienceMs)) << "refitted";
    EXPECT_EQ(form->Image1->size(), FittedNow({2400, 1600})) << "fitted to the larger room";
    EXPECT_EQ(form->Image1->size(), QSize(1036, 691));
}

// A FIFO chosen in the dialog or dropped: the window answers while its read blocks, and the
// window and its library go at once, leaving the read behind, which ends later touching nothing.
TEST_F(PictureLibraryTest, ABlockedReadHoldsNeitherTheWindowNorItsEnd) {
    for (const Way way : {Way::Dialog, Way::Drop}) {
        SCOPED_TRACE(Name(way));
        const QString fifo = MakeFifo(QStringLiteral("blocked %1.jpg").arg(Name(way)));
        OpenBy(way, fifo);
        HoldOpen(fifo);  // the read has opened it, and waits
        form->BitBtn5->setFocus();
        Type(Qt::Key_Space);
        EXPECT_FALSE(PictureShown()) << "the window answers";
        Type(Qt::Key_Space);
        EXPECT_TRUE(PictureShown());
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        ASSERT_TRUE(Answered([&] {
            OpenBy(Way::Dialog, Write("meanwhile.bmp", Encoded({40, 30}, Qt::blue, "BMP")));
        })) << "another open goes on beside it";
        EXPECT_EQ(form->Image1->size(), QSize(40, 30));

        form.reset();
        pictures.reset();         // returns with the read still blocked
        ::close(writers.back());  // the read ends now, with nobody to hand its bytes to
        writers.pop_back();
        QTest::qWait(100);
        EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
        pictures = std::make_unique<PictureLibrary>();
        form = std::make_unique<TForm1>(*pictures);
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
}

}  // namespace
}  // namespace kestrovan
