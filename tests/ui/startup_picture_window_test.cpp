// The picture opened at start: the dialog's box "открывать при запуске" keeps a file and the
// look's boxes for the next start in the user's settings, unchecked forgets them, never checked
// writes nothing at all; a remembered file that is gone leaves the built-in picture and says why
// once the window is up. The file is read off the window's thread: one that blocks leaves the
// window showing and answering, and a later open wins over it; so does a file from the command
// line. Also where the sound is found, and the dialog's first folder.
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tests/ui/HeldReads.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/Application.h"
#include "ui/SoundFile.h"
#include "ui/common/QtSettings.h"
#include "ui/library/PictureLibrary.h"
#include "ui/library/StartupPicture.h"
#include "ui/picture/OpenPicture.h"

namespace kestrovan {
namespace {

// Answers the open-photo button with one file.
class ChoosingDialog : public PictureDialog {
  public:
    explicit ChoosingDialog(QString file) : file_(std::move(file)) {}
    std::optional<QString> Execute(PictureChoice&) override { return file_; }

  private:
    QString file_;
};

class StartupPictureTest : public MainWindowTest {
  protected:
    void SetUp() override {
        // Every widget test runs with a settings folder of its own (XDG_CONFIG_HOME).
        ASSERT_TRUE(ConfigFolderIsEmpty()) << "left over: " << ConfigEntries().toStdString();
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        Close();
        held.ReleaseAll();
        QDir(ConfigFolder()).removeRecursively();
        QDir().mkpath(ConfigFolder());
    }

    static QString ConfigFolder() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
    static QString ConfigEntries() {
        QStringList entries;
        QDirIterator files(ConfigFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            entries << files.next();
        }
        return entries.join(QLatin1Char(' '));
    }
    static bool ConfigFolderIsEmpty() { return ConfigEntries().isEmpty(); }

    QString WriteBitmap(const QString& name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }

    // The program ends and starts again, with whatever it remembered, and has read it.
    void Restart() {
        const bool remembered = StartupPicture().Recall().has_value();
        StartAgain();
        if (remembered) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return ready->count() + failed->count() > 0; }, 5000));
            Settle(*pictures);
        }
    }
    // Waits until every open asked for has been answered, then lets the window act on it (an
    // error box comes from the event loop): nothing more comes after.
    static void Settle(const PictureLibrary& library) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return library.Settled(); }, 5000));
        QCoreApplication::processEvents();
    }
    // The threads this process has now.
    static int ThreadCount() {
        return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size());
    }
    // The window is up; the remembered picture may still be being read.
    void StartAgain() {
        form.reset();
        pictures = std::make_unique<PictureLibrary>(StartupPicture(), held.Reader());
        pictures->SetBuiltInWait(builtInWaitMs);
        ready = std::make_unique<QSignalSpy>(pictures.get(), &PictureLibrary::PictureReady);
        failed = std::make_unique<QSignalSpy>(pictures.get(), &PictureLibrary::PictureFailed);
        decodes = std::make_unique<QSignalSpy>(pictures.get(), &PictureLibrary::DecodeStarted);
        letGo = std::make_unique<QSignalSpy>(pictures.get(), &PictureLibrary::PictureDropped);
        form = std::make_unique<TForm1>(*pictures);
        form->OpenStartPicture(QString());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The window and its library go, as at the program's end.
    void Close() {
        form.reset();
        ready.reset();
        failed.reset();
        decodes.reset();
        letGo.reset();
        pictures.reset();
    }
    // The opens of the latest start whose pictures were handed over, by where they came from.
    QList<PictureSource> ReadySources() const {
        QList<PictureSource> sources;
        for (const QList<QVariant>& signal : *ready) {
            sources << signal.at(0).value<OpenedPicture>().source;
        }
        return sources;
    }
    // Whether the built-in picture shows: its own pixels at a few points of the picture element.
    bool BuiltInShown() const {
        const QImage builtIn(QStringLiteral(":/assets/builtin.jpg"));
        if (builtIn.isNull() || form->Image1->size() != builtIn.size()) {
            return false;
        }
        for (const QPoint point : {QPoint(40, 40), QPoint(138, 113), QPoint(230, 190)}) {
            if (!Near(Shown(point), builtIn.pixelColor(point))) {
                return false;
            }
        }
        return true;
    }

    // A photo's name whose reads wait, as on a share that stopped answering, until the test
    // feeds it.
    QString HeldFile(const QString& name) {
        const QString path = folder.filePath(name);
        held.Hold(path);
        return path;
    }
    // Once a read of the held file waits, writes `bytes` into it and lets every read go on.
    void Feed(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(path); }, 5000));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        held.ReleaseAll();
    }
    static QByteArray Jpeg(QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    // Drops a file onto the window, as a file manager does.
    void Drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &drop);
        QTest::qWait(20);  // opened once the drop is over
    }

    // Clicks the open-photo button; `whileOpen` acts on the real dialog and must close it.
    void WithDialog(const std::function<void(QFileDialog&)>& whileOpen) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (open == nullptr) {
                ADD_FAILURE() << "the dialog is not open";
                return;
            }
            seen = true;
            whileOpen(*open);
            if (open->isVisible()) {
                open->reject();
            }
        });
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        EXPECT_TRUE(seen);
    }

    static QCheckBox& Box(QFileDialog& dialog, const char* name) {
        auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
        EXPECT_NE(box, nullptr) << name;
        return *box;
    }
    static QString NameBox(QFileDialog& dialog) {
        return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    }

    // Opens `path` through the real dialog with the boxes set as given.
    void OpenWithBoxes(const QString& path, bool invert, bool fit, bool atStart) {
        ASSERT_TRUE(Answered([&] {
            WithDialog([&](QFileDialog& open) {
                Box(open, "invertBox").setChecked(invert);
                Box(open, "fitBox").setChecked(fit);
                Box(open, "startupBox").setChecked(atStart);
                // Typed into the name box, as a user may.
                open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                static_cast<QDialog&>(open).accept();
            });
        }));
        ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
    }

    // What is not a regular file, under picture names: a pipe nobody writes to, a device
    // that never ends, a folder.
    struct BadFiles {
        QString pipe;
        QString device;
        QString folder;
    };
    BadFiles MakeBadFiles() {
        BadFiles bad{folder.filePath(QStringLiteral("pipe.jpg")),
                     folder.filePath(QStringLiteral("device.bmp")),
                     folder.filePath(QStringLiteral("folder.jpg"))};
        EXPECT_EQ(::mkfifo(QFile::encodeName(bad.pipe).constData(), 0600), 0);
        EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), bad.device));
        EXPECT_TRUE(QDir().mkpath(bad.folder));
        return bad;
    }
    static QString NotRegular(const QString& path) {
        return QStringLiteral(
                   "Cannot open file \"%1\". It is not a regular file (a device or a "
                   "pipe), so not a picture")
            .arg(path);
    }

    static bool Near(QColor actual, QColor expected) {
        return std::abs(actual.red() - expected.red()) <= 24 &&
               std::abs(actual.green() - expected.green()) <= 24 &&
               std::abs(actual.blue() - expected.blue()) <= 24;
    }
    QColor Shown(QPoint inPicture) const {
        return form->grab().toImage().pixelColor(form->Image1->pos() + inPicture);
    }

    QTemporaryDir folder;
    HeldReads held;
    std::unique_ptr<QSignalSpy> ready;  // what the library of the latest start answered
    std::unique_ptr<QSignalSpy> failed;
    std::unique_ptr<QSignalSpy> decodes;
    std::unique_ptr<QSignalSpy> letGo;
    // How long a start's built-in picture waits for the picture that is to take its place.
    int builtInWaitMs = PictureLibrary::kBuiltInWaitMs;
};

TEST_F(StartupPictureTest, TheBoxIsThereUncheckedAndTheDialogStartsInTheWorkingDirectory) {
    // Whatever folder Qt's shared state says another program visited last.
    QFile shared(ConfigFolder() + QStringLiteral("/QtProject.conf"));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write(QStringLiteral("[FileDialog]\nlastVisited=%1\n")
                     .arg(QUrl::fromLocalFile(folder.path()).toString())
                     .toUtf8());
    shared.close();
    WithDialog([&](QFileDialog& open) {
        QCheckBox& box = Box(open, "startupBox");
        EXPECT_EQ(box.text(), QStringLiteral("открывать при запуске"));
        EXPECT_FALSE(box.isChecked());
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(QDir(open.directory()).canonicalPath(), QDir::current().canonicalPath());
    });
}

TEST_F(StartupPictureTest, APhotoOpenedWithTheBoxCheckedShowsAtTheNextStart) {
    const QString photo = WriteBitmap("photo.bmp", {1000, 500}, Qt::red);
    OpenWithBoxes(photo, true, true, true);
    EXPECT_EQ(form->Image1->size(), QSize(673, 336));
    EXPECT_TRUE(QFile::exists(StartupPicture().SettingsFile()));

    Restart();
    EXPECT_EQ(form->Image1->geometry(), QRect(24, 24, 673, 336)) << "fitted again";
    EXPECT_EQ(Shown({10, 10}), QColor(Qt::cyan)) << "inverted again";
    EXPECT_TRUE(errors.Messages().isEmpty());
    WithDialog([&](QFileDialog& open) {
        EXPECT_EQ(NameBox(open), QStringLiteral("photo.bmp"));
        EXPECT_EQ(QDir(open.directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_TRUE(Box(open, "invertBox").isChecked());
        EXPECT_TRUE(Box(open, "fitBox").isChecked());
        EXPECT_TRUE(Box(open, "startupBox").isChecked());
    });

    // Another file with the box still checked takes its place, with its own look.
    const QString second = WriteBitmap("second.bmp", {40, 30}, Qt::blue);
    OpenWithBoxes(second, false, false, true);
    Restart();
    EXPECT_EQ(form->Image1->geometry(), QRect(24, 24, 40, 30));
    EXPECT_EQ(Shown({10, 10}), QColor(Qt::blue));

    // Opened with the box unchecked: forgotten, the built-in picture comes back.
    OpenWithBoxes(photo, false, false, false);
    Restart();
    EXPECT_EQ(form->Image1->size(), QSize(276, 226));
    WithDialog([&](QFileDialog& open) {
        EXPECT_TRUE(NameBox(open).isEmpty());
        EXPECT_FALSE(Box(open, "startupBox").isChecked());
    });
}

TEST_F(StartupPictureTest, NothingIsWrittenWhileTheBoxWasNeverChecked) {
    OpenWithBoxes(WriteBitmap("photo.bmp", {40, 30}, Qt::red), true, true, false);
    const QString dropped = WriteBitmap("dropped.bmp", {20, 10}, Qt::green);
    OpenWithBoxes(dropped, false, false, false);
    EXPECT_EQ(form->Image1->size(), QSize(20, 10));
    Restart();
    EXPECT_EQ(form->Image1->size(), QSize(276, 226));
    EXPECT_TRUE(ConfigFolderIsEmpty()) << ConfigEntries().toStdString();
}

TEST_F(StartupPictureTest, ARememberedFileThatIsGoneLeavesTheBuiltInPictureAndSaysWhy) {
    const QString photo = WriteBitmap("photo.bmp", {40, 30}, Qt::red);
    OpenWithBoxes(photo, false, false, true);
    ASSERT_TRUE(QFile::remove(photo));

    Close();
    errors.Clear();
    pictures = std::make_unique<PictureLibrary>();
    form = std::make_unique<TForm1>(*pictures);
    form->OpenStartPicture(QString());
    Settle(*pictures);  // the read has failed
    EXPECT_TRUE(errors.Messages().isEmpty()) << "not before the window is up";
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.Messages().isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.Messages(),
              QStringList{
                  QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(photo)})
        << "once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures->Settled(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(BuiltInShown());
    WithDialog([&](QFileDialog& open) {
        EXPECT_EQ(NameBox(open), QStringLiteral("photo.bmp")) << "the name stays";
        EXPECT_TRUE(Box(open, "startupBox").isChecked());
    });

    // Still remembered: the file is back (a disk mounted again), and so is the picture.
    WriteBitmap("photo.bmp", {40, 30}, Qt::red);
    errors.Clear();
    Restart();
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
    EXPECT_TRUE(errors.Messages().isEmpty());
}

// A remembered photo that is no longer a regular file (a pipe, a device, a folder now has its
// name): refused without a read, the built-in picture stays and the error box says why once the
// window is up.
TEST_F(StartupPictureTest, ARememberedNameThatIsNoRegularFileIsRefusedWithoutARead) {
    const BadFiles bad = MakeBadFiles();
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {bad.pipe, NotRegular(bad.pipe)},
        {bad.device, NotRegular(bad.device)},
        {bad.folder, QStringLiteral("Cannot open file \"%1\". Is a directory").arg(bad.folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        StartupPicture().FileOpened(c.file, {}, true);
        errors.Clear();
        StartAgain();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failed->count() > 0; }, 5000));
        Settle(*pictures);
        EXPECT_EQ(errors.Messages(), QStringList{c.message}) << "once";
        EXPECT_EQ(ReadySources(), QList<PictureSource>{PictureSource::BuiltIn});
        EXPECT_TRUE(BuiltInShown());
    }
}

// Each box comes back from its own key: fitted but not inverted, and the other way round.
TEST_F(StartupPictureTest, EachRememberedBoxComesBackAsItsOwn) {
    const QString photo = WriteBitmap("photo.bmp", {1000, 500}, Qt::red);
    const struct {
        bool invert;
        bool fit;
        QSize shown;
        QColor colour;
    } cases[] = {
        {false, true, {673, 336}, Qt::red},
        {true, false, {1000, 500}, Qt::cyan},
    };
    for (const auto& c : cases) {
        OpenWithBoxes(photo, c.invert, c.fit, true);
        Restart();
        EXPECT_EQ(form->Image1->size(), c.shown) << "invert " << c.invert << ", fit " << c.fit;
        EXPECT_EQ(Shown({10, 10}), c.colour) << "invert " << c.invert << ", fit " << c.fit;
        WithDialog([&](QFileDialog& open) {
            EXPECT_EQ(Box(open, "invertBox").isChecked(), c.invert);
            EXPECT_EQ(Box(open, "fitBox").isChecked(), c.fit);
        });
    }
}

// A remembered file whose reading blocks (a share that stopped answering): the window shows with
// the built-in picture and answers. When the read ends while the window is up, its picture shows;
// when it ends after the window and its library have gone, nobody takes it and nothing is said.
TEST_F(StartupPictureTest, ARememberedFileThatBlocksLeavesTheWindowShowingAndAnswering) {
    for (const bool windowUp : {true, false}) {
        SCOPED_TRACE(windowUp ? "read ends with the window up" : "read ends after the window");
        const QString slow = HeldFile(windowUp ? "photo.jpg" : "later.jpg");
        StartupPicture().FileOpened(slow, {}, true);
        StartAgain();
        EXPECT_EQ(form->Image1->size(), QSize(276, 226)) << "the built-in picture";
        form->BitBtn5->setFocus();
        Type(Qt::Key_Space);
        EXPECT_FALSE(PictureShown()) << "the space key hides the picture";
        Type(Qt::Key_Space);
        if (!windowUp) {
            // Its preview reads the file too, and is left behind as well.
            WithDialog([&](QFileDialog& open) {
                EXPECT_EQ(NameBox(open), QFileInfo(slow).fileName());
                EXPECT_TRUE(Box(open, "startupBox").isChecked());
            });
        }
        EXPECT_EQ(ready->count() + failed->count(), 0) << "still being read";

        if (windowUp) {
            Feed(slow, Jpeg({40, 30}, Qt::red));
            ASSERT_TRUE(ready->wait(5000));
            Settle(*pictures);
            EXPECT_EQ(form->Image1->size(), QSize(40, 30));
            EXPECT_TRUE(Near(Shown({20, 15}), Qt::red)) << Shown({20, 15}).name().toStdString();
        } else {
            Close();
            const int threads = ThreadCount();
            Feed(slow, Jpeg({40, 30}, Qt::red));
            // The reads' threads end, with nobody to hand their bytes to.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ThreadCount() < threads; }, 5000));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
    }
}

// The built-in picture is an open like any other, the first of the start, decoded off the
// window's thread. A remembered photo that opens while it waits takes its place without it ever
// being decoded; one whose read hangs longer than it waits leaves it showing until the photo
// comes; a photo asked for later always wins, even over a built-in picture decoded meanwhile;
// one that cannot be opened leaves it showing, and the error box says why.
TEST_F(StartupPictureTest, TheBuiltInPictureGivesWayToTheStartsPhotoOrShows) {
    const QString missing = folder.filePath(QStringLiteral("missing.jpg"));
    const struct {
        const char* name;
        int waitMs;  // how long the built-in picture waits
        bool held;   // the photo's read hangs until the built-in picture shows
        bool opens;  // the photo can be opened
        bool builtInDecoded;
    } cases[] = {
        {"opens while it waits", 60000, false, true, false},
        {"read hangs past the wait", 0, true, true, true},
        {"cannot be opened", 60000, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = !c.opens ? missing
                              : c.held ? HeldFile(QStringLiteral("held%1.jpg").arg(c.waitMs))
                                       : WriteBitmap("photo.bmp", {40, 30}, Qt::red);
        StartupPicture().FileOpened(photo, {}, true);
        errors.Clear();
        builtInWaitMs = c.waitMs;
        StartAgain();
        if (c.held) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return BuiltInShown(); }, 5000))
                << "the built-in picture shows while the photo is being read";
            Feed(photo, Jpeg({40, 30}, Qt::red));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready->count() + failed->count() > 0; }, 5000));
        Settle(*pictures);
        const auto builtInDecodes = [&] {
            return std::count_if(decodes->begin(), decodes->end(), [](const QList<QVariant>& s) {
                return s.at(0).toULongLong() == 1;  // the built-in picture, the start's first open
            });
        };
        EXPECT_EQ(builtInDecodes(), c.builtInDecoded ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(form->Image1->size(), QSize(40, 30)) << "the photo wins";
            EXPECT_TRUE(Near(Shown({20, 15}), Qt::red)) << Shown({20, 15}).name().toStdString();
            EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
            EXPECT_EQ(letGo->count(), c.builtInDecoded ? 0 : 1);
        } else {
            EXPECT_TRUE(BuiltInShown());
            EXPECT_EQ(
                errors.Messages(),
                QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory")
                                .arg(missing)});
        }
    }
}

// A command-line file with the remembered photo deleted: start-up decides once, so the remembered
// photo is not read at all: the named file shows and no box comes up.
TEST_F(StartupPictureTest, AFileNamedOnTheCommandLineLeavesTheRememberedPhotoUnread) {
    const QString remembered = WriteBitmap("remembered.bmp", {80, 60}, Qt::red);
    StartupPicture().FileOpened(remembered, {}, true);
    ASSERT_TRUE(QFile::remove(remembered));
    const QString named = WriteBitmap("named.bmp", {40, 30}, Qt::blue);
    Close();
    errors.Clear();
    Application program;
    QSignalSpy answered(&program.Pictures(), &PictureLibrary::PictureReady);
    QSignalSpy failures(&program.Pictures(), &PictureLibrary::PictureFailed);
    program.Show(named);
    TForm1& window = program.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(answered.wait(5000));
    // The start asked for one open only: with it answered, nothing else is being read.
    EXPECT_TRUE(program.Pictures().Settled());
    Settle(program.Pictures());
    EXPECT_EQ(window.Image1->size(), QSize(40, 30));
    EXPECT_EQ(failures.count(), 0);
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
}

// A file named on the command line is read off the window's thread and shows in place of the
// remembered photo, with the remembered look, which the dialog's boxes then show with the
// start-up box checked; one that cannot be opened leaves the built-in picture, and the error box
// says why once the window is up.
TEST_F(StartupPictureTest, AFileFromTheCommandLineWinsOverTheRememberedPhoto) {
    StartupPicture().FileOpened(WriteBitmap("remembered.bmp", {80, 60}, Qt::red), {true, true},
                                true);
    const QString missing = folder.filePath(QStringLiteral("missing.bmp"));
    const BadFiles bad = MakeBadFiles();
    const struct {
        QString file;
        QSize shown;
        QStringList messages;
    } cases[] = {
        {WriteBitmap("named.bmp", {1000, 500}, Qt::blue), {673, 336}, {}},
        {missing,
         {276, 226},
         {QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)}},
        {bad.pipe, {276, 226}, {NotRegular(bad.pipe)}},
        {bad.device, {276, 226}, {NotRegular(bad.device)}},
        {bad.folder,
         {276, 226},
         {QStringLiteral("Cannot open file \"%1\". Is a directory").arg(bad.folder)}},
    };
    Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        errors.Clear();
        Application program;
        TForm1& window = program.MainWindow();
        QSignalSpy answered(&program.Pictures(), &PictureLibrary::PictureReady);
        QSignalSpy failures(&program.Pictures(), &PictureLibrary::PictureFailed);
        program.Show(c.file);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() + failures.count() > 0; }, 5000));
        Settle(program.Pictures());
        EXPECT_EQ(window.Image1->size(), c.shown) << "fitted, as remembered";
        if (c.messages.isEmpty()) {
            const QColor shown =
                window.grab().toImage().pixelColor(window.Image1->pos() + QPoint(20, 15));
            EXPECT_TRUE(Near(shown, Qt::yellow))
                << "inverted, as remembered: " << shown.name().toStdString();
        }
        EXPECT_EQ(errors.Messages(), c.messages) << "once";
        const PictureChoice& choice = program.Pictures().Choice();
        EXPECT_TRUE(choice.look.invert) << "the dialog's boxes show the remembered look";
        EXPECT_TRUE(choice.look.fitToWindow);
        EXPECT_TRUE(choice.openAtStartup) << "the start-up box shows checked";
    }
}

// The program's settings file is named from where the user's settings are at the time it is
// asked for, whatever was asked before, and however Qt's own settings were moved.
TEST(ProgramSettingsFile, FollowsTheUsersSettingsFolderWhenAsked) {
    const QByteArray kept = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(first.path()));
    EXPECT_EQ(ProgramSettingsFile(), first.filePath(QStringLiteral("kestrovan/kestrovan.conf")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(second.path()));
    EXPECT_EQ(ProgramSettingsFile(), second.filePath(QStringLiteral("kestrovan/kestrovan.conf")));
    EXPECT_EQ(StartupPicture().SettingsFile(), ProgramSettingsFile());
    qputenv("XDG_CONFIG_HOME", kept);
}

// The working directory's sound.mp3 first, even when it turns out unusable; the data folder's
// only when the working directory has none.
TEST(SoundFile, TheWorkingDirectoryFirstThenTheDataFolder) {
    QTemporaryDir here;
    QTemporaryDir data;
    ASSERT_TRUE(here.isValid() && data.isValid());
    const QString kept = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(here.path()));
    const QString installed = data.filePath(QStringLiteral("sound.mp3"));

    EXPECT_EQ(FindSoundFile("sound.mp3", data.path()), QStringLiteral("sound.mp3"))
        << "neither has it: the usual failure";
    QFile(installed).open(QIODevice::WriteOnly);
    EXPECT_EQ(FindSoundFile("sound.mp3", data.path()), installed);
    EXPECT_EQ(FindSoundFile("sound.mp3", QString()), QStringLiteral("sound.mp3"));
    QFile(here.filePath(QStringLiteral("sound.mp3"))).open(QIODevice::WriteOnly);  // empty
    EXPECT_EQ(FindSoundFile("sound.mp3", data.path()), QStringLiteral("sound.mp3"));

    ASSERT_TRUE(QDir::setCurrent(kept));
}

}  // namespace
}  // namespace kestrovan
