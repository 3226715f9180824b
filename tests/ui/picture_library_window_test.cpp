// Every way a picture comes in goes through the picture library: the start-up photo, a file named
// on the command line, the dialog, a drop and a refit. Of two opens, the later one's picture is
// the one that stays, whichever read or decode ends first; a read that blocks never holds the
// window, nor its end; decodes run on the library's worker; a fitted picture read while the
// window changed size is fitted to the room the window has when it comes.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/ui/HeldReads.h"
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

// Which of two opens ends first.
enum class Ending {
    EarlierReadLast,    // the later open's picture shows before the earlier read ends
    EarlierReadFirst,   // the earlier picture shows, then the later one
    EarlierDecodeLast,  // the earlier read ends first, but its large picture decodes last
};

const char* Name(Ending ending) {
    switch (ending) {
        case Ending::EarlierReadLast:
            return "the earlier read ending last";
        case Ending::EarlierReadFirst:
            return "the earlier read ending first";
        case Ending::EarlierDecodeLast:
            return "the earlier read ending first and its decode last";
    }
    return "";
}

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
        FreshStart();  // with the reads the test holds back
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        form.reset();
        pictures.reset();
        held.ReleaseAll();  // a read still waiting goes on, and ends
        QFile::remove(StartupPicture().SettingsFile());
    }

    static QByteArray Encoded(QSize size, QColor colour, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return Encoded(image, format);
    }
    static QByteArray Encoded(const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    // A red photo of 6000 x 4000 with fine grain in it, as a camera's: its decode takes many
    // times as long as a small picture's read and decode together. Made once.
    static const QByteArray& LargeRedJpeg() {
        static const QByteArray bytes = [] {
            QImage image(6000, 4000, QImage::Format_RGB32);
            std::uint32_t seed = 12345;
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int grain = static_cast<int>(seed >> 27);  // 0..31
                    row[x] = qRgb(220 + grain, grain, grain);
                }
            }
            return Encoded(image, "JPG");
        }();
        return bytes;
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A picture's name whose read waits, as on a share that answers slowly, until the test
    // feeds it.
    QString HeldFile(const QString& name) {
        const QString path = folder.filePath(name);
        held.Hold(path);
        return path;
    }
    // Waits until a read of the held file has begun, then writes `bytes` into it and lets the
    // read go on.
    void Feed(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(path); }, kPatienceMs));
        Write(QFileInfo(path).fileName(), bytes);
        ASSERT_TRUE(held.Release(path));
    }

    // The threads this process has now.
    static int ThreadCount() {
        return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size());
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
        pictures = std::make_unique<PictureLibrary>(StartupPicture(), held.Reader());
        form = std::make_unique<TForm1>(*pictures);
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
        form->show();
        // Once the built-in picture shows, nothing but what the test asks for is answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pictures->Settled(); }, kPatienceMs));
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
    HeldReads held;
    QString answer;
    PictureLook look;
};

// For every pair of ways, the later open's picture stays: whether the earlier one's read ends
// after it (held back, as on a slow share), before it, or before it with its decode ending after
// it. Each round waits until both opens have ended, shown, failed or let go, so nothing more comes.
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
        for (const Ending ending :
             {Ending::EarlierReadLast, Ending::EarlierReadFirst, Ending::EarlierDecodeLast}) {
            // The earlier decode ending last takes a large photo's decode outlasting a small
            // file's read and decode; a round where a busy machine ends it first anyway is tried
            // again, and the case must be reached.
            bool reached = false;
            for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
                SCOPED_TRACE(testing::Message()
                             << Name(pair.earlier) << " then " << Name(pair.later) << ", "
                             << Name(ending) << ", attempt " << attempt);
                ++round;
                FreshStart();  // the start-up ways are asked for once, at the start
                QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
                QSignalSpy failed(pictures.get(), &PictureLibrary::PictureFailed);
                QSignalSpy dropped(pictures.get(), &PictureLibrary::PictureDropped);
                QSignalSpy started(pictures.get(), &PictureLibrary::DecodeStarted);
                const auto bothEnded = [&] {
                    return ready.count() + failed.count() + dropped.count() == 2;
                };
                const QString earlier = HeldFile(QStringLiteral("earlier%1.jpg").arg(round));
                const QString later = HeldFile(QStringLiteral("later%1.bmp").arg(round));
                OpenBy(pair.earlier, earlier);
                OpenBy(pair.later, later);
                switch (ending) {
                    case Ending::EarlierReadLast:
                        Feed(later, Encoded({40, 30}, Qt::blue, "BMP"));
                        ASSERT_TRUE(ready.wait(kPatienceMs));
                        Feed(earlier, Encoded({100, 80}, Qt::red, "JPG"));
                        break;
                    case Ending::EarlierReadFirst:
                        Feed(earlier, Encoded({100, 80}, Qt::red, "JPG"));
                        ASSERT_TRUE(ready.wait(kPatienceMs));
                        EXPECT_EQ(form->Image1->size(), QSize(100, 80))
                            << "the earlier shows meanwhile";
                        Feed(later, Encoded({40, 30}, Qt::blue, "BMP"));
                        break;
                    case Ending::EarlierDecodeLast:
                        Feed(earlier, LargeRedJpeg());
                        ASSERT_TRUE(started.wait(kPatienceMs)) << "the earlier decodes";
                        Feed(later, Encoded({40, 30}, Qt::blue, "BMP"));
                        ASSERT_TRUE(ready.wait(kPatienceMs));
                        if (form->Image1->size() != QSize(40, 30)) {  // it ended first after all
                            ASSERT_TRUE(QTest::qWaitFor(bothEnded, kPatienceMs));
                            QFile::remove(StartupPicture().SettingsFile());
                            continue;
                        }
                        ASSERT_EQ(ready.count(), 1);
                        break;
                }
                reached = true;
                ASSERT_TRUE(QTest::qWaitFor(bothEnded, kPatienceMs)) << "both opens end";
                QCoreApplication::processEvents();  // what a shown picture posts, such as a refit
                EXPECT_EQ(dropped.count(), ending == Ending::EarlierReadFirst ? 0 : 1);
                EXPECT_EQ(form->Image1->size(), QSize(40, 30));
                EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue))
                    << Shown({20, 15}).name().toStdString();
                EXPECT_TRUE(errors.Messages().isEmpty())
                    << errors.Messages().join('|').toStdString();
                QFile::remove(StartupPicture().SettingsFile());
            }
            EXPECT_TRUE(reached) << Name(pair.earlier) << " then " << Name(pair.later) << ", "
                                 << Name(ending) << ": the case was never reached";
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
        const QString slow = HeldFile(refitFirst ? "after.bmp" : "before.bmp");
        if (refitFirst) {
            form->resize(1200, 800);
            ASSERT_TRUE(ready.wait(kPatienceMs)) << "the refit";
            OpenBy(Way::Dialog, slow);
        } else {
            OpenBy(Way::Dialog, slow);
            form->resize(1200, 800);
            ASSERT_TRUE(ready.wait(kPatienceMs)) << "the refit";
        }
        Feed(slow, Encoded({2000, 1000}, Qt::blue, "BMP"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 2; }, kPatienceMs));
        // The open asked for before the resize is fitted again to the larger room once it shows.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ready.last().at(0).value<OpenedPicture>().fit.window == form->size(); },
            kPatienceMs));
        EXPECT_EQ(form->Image1->size(), FittedNow({2000, 1000}));
        EXPECT_EQ(form->Image1->size(), QSize(1176, 588));
        EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue)) << Shown({20, 15}).name().toStdString();
    }
}

// A refit still decoding when a later open's picture shows is let go when it ends: the refit of a
// large photo outlasts the read and decode of a small file. Should a busy machine end the refit
// first, the round is tried again; the case must be reached.
TEST_F(PictureLibraryTest, ARefitEndingAfterALaterOpenIsDropped) {
    look.fitToWindow = true;
    const QString big = Write("big.jpg", LargeRedJpeg());
    const QString small = Write("small.bmp", Encoded({40, 30}, Qt::blue, "BMP"));
    bool reached = false;
    for (int round = 0; round < 3 && !reached; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        FreshStart();
        ASSERT_TRUE(Answered([&] { OpenBy(Way::Dialog, big); }));
        QSignalSpy started(pictures.get(), &PictureLibrary::DecodeStarted);
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        QSignalSpy dropped(pictures.get(), &PictureLibrary::PictureDropped);
        form->resize(1200, 800);
        ASSERT_TRUE(started.wait(kPatienceMs)) << "the refit decodes";
        const quint64 refit = started.at(0).at(0).toULongLong();
        OpenBy(Way::Drop, small);  // while the refit decodes
        const auto refitEnded = [&] {
            for (const QList<QVariant>& signal : ready) {
                if (signal.at(0).value<OpenedPicture>().open == refit) {
                    return true;
                }
            }
            return !dropped.isEmpty();
        };
        ASSERT_TRUE(QTest::qWaitFor(refitEnded, kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, kPatienceMs));
        if (dropped.isEmpty()) {
            continue;  // the refit ended first and showed: not the case
        }
        reached = true;
        EXPECT_EQ(dropped.at(0).at(0).toULongLong(), refit);
        ASSERT_EQ(ready.count(), 1) << "only the drop's picture was handed over";
        EXPECT_EQ(ready.last().at(0).value<OpenedPicture>().source, PictureSource::Drop);
        EXPECT_EQ(form->Image1->size(), QSize(40, 30));
        EXPECT_TRUE(Near(Shown({20, 15}), Qt::blue)) << Shown({20, 15}).name().toStdString();
    }
    EXPECT_TRUE(reached) << "the drop never showed before the refit ended";
}

// Opens and refits decode on the library's worker: the window's thread goes on handling its
// events all the while a large photo decodes.
TEST_F(PictureLibraryTest, DecodesRunOffTheWindowsThread) {
    look.fitToWindow = true;
    const QString big = Write("big.jpg", LargeRedJpeg());
    for (const bool refit : {false, true}) {
        SCOPED_TRACE(refit ? "a refit" : "an open");
        QSignalSpy started(pictures.get(), &PictureLibrary::DecodeStarted);
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        int ticks = 0;
        int ticksWhileDecoding = -1;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        QObject::connect(pictures.get(), &PictureLibrary::DecodeStarted, &tick, [&] { ticks = 0; });
        QObject::connect(pictures.get(), &PictureLibrary::PictureReady, &tick,
                         [&] { ticksWhileDecoding = ticks; });
        tick.start(0);
        if (refit) {
            form->resize(1200, 800);
        } else {
            answer = big;
            QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        }
        ASSERT_TRUE(ready.wait(kPatienceMs));
        tick.stop();
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(ready.at(0).at(0).value<OpenedPicture>().source,
                  refit ? PictureSource::Refit : PictureSource::Dialog);
        EXPECT_GT(ticksWhileDecoding, 0) << "the window's thread was held while it decoded";
    }
    EXPECT_EQ(form->Image1->size(), FittedNow({6000, 4000}));
}

// A fitted photo whose read ends after the window has been made larger is fitted to the room
// the window has now, not to the room it was asked for in.
TEST_F(PictureLibraryTest, AFittedPhotoReadWhileTheWindowGrewIsFittedToTheNewRoom) {
    look.fitToWindow = true;
    const QString slow = HeldFile("photo.jpg");
    OpenBy(Way::Dialog, slow);
    form->resize(1200, 800);  // as a window manager maximizes it
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == QSize(1200, 800); }, kPatienceMs));
    QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
    Feed(slow, Encoded({2400, 1600}, Qt::red, "JPG"));
    ASSERT_TRUE(ready.wait(kPatienceMs));
    EXPECT_EQ(ready.at(0).at(0).value<OpenedPicture>().fit.room, QSize(673, 360))
        << "read for the room the window had";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 2; }, kPatienceMs)) << "refitted";
    EXPECT_EQ(form->Image1->size(), FittedNow({2400, 1600})) << "fitted to the larger room";
    EXPECT_EQ(form->Image1->size(), QSize(1036, 691));
}

// A file on a share that stopped answering, chosen in the dialog or dropped: the window answers
// while its read blocks, and the window and its library go at once, leaving the read behind,
// which ends later touching nothing.
TEST_F(PictureLibraryTest, ABlockedReadHoldsNeitherTheWindowNorItsEnd) {
    for (const Way way : {Way::Dialog, Way::Drop}) {
        SCOPED_TRACE(Name(way));
        const QString slow = HeldFile(QStringLiteral("blocked %1.jpg").arg(Name(way)));
        OpenBy(way, slow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(slow); }, kPatienceMs))
            << "the read has begun, and waits";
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
        pictures.reset();  // returns with the read still blocked
        const int threads = ThreadCount();
        held.ReleaseAll();  // the read ends now, with nobody to hand its bytes to
        ASSERT_TRUE(QTest::qWaitFor([&] { return ThreadCount() < threads; }, kPatienceMs))
            << "the read's thread has ended";
        QCoreApplication::processEvents();
        EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
        FreshStart();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
}

}  // namespace
}  // namespace kestrovan
