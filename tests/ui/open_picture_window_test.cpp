// Opening a picture from the main window: the extension rules, every message, the old picture
// kept on failure, the focus left on the open button, and the dialog's file-type list.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <jerror.h>

#include "tests/metafile/MetafileBuilders.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/common/PictureMessages.h"
#include "ui/instruction/Unit2.h"
#include "ui/jpeg/JpegPicture.h"
#include "ui/library/PictureLoader.h"
#include "ui/picture/OpenPicture.h"
#include "ui/picture/PicturePreview.h"

namespace kestrovan {
namespace {

// Answers the open-photo button with a path chosen by the test.
class AnsweringDialog : public PictureDialog {
  public:
    // Keeps pointers to the fixture's members instead of copies, so a test can change the answer
    // or the look after SetUp and the next click on the button uses the new values.
    AnsweringDialog(std::optional<QString>* answer, PictureLook* look)
        : answer_(answer), look_(look) {}
    // The look is handed over before the answer is examined, so a cancelled dialog still passes on
    // its look while leaving the file name in `choice` as it was.
    // ADroppedFileOpensAsIfChosenInTheDialog relies on this when it cancels and then expects the
    // dropped picture to be inverted.
    std::optional<QString> Execute(PictureChoice& choice) override {
        choice.look = *look_;
        if (*answer_) {
            choice.file = **answer_;
        }
        return *answer_;
    }

  private:
    std::optional<QString>* answer_;
    PictureLook* look_;
};

// Ties a temporary folder and a scripted dialog to the main window. A test writes its files with
// Write, sets `look` if it needs one, then goes through Open or Drop and examines Image1, the
// focus and the collected error messages.
class OpenPictureTest : public MainWindowTest {
  protected:
    // The scripted dialog is installed after the base set-up, in place of whatever dialog the form
    // had, so clicks on BitBtn2 take their result from `answer`. An unusable temporary folder ends
    // the set-up with a fatal failure, and the test body is then not run.
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look));
    }

    // The name may contain folders, as in "dir.with.dots/icon.Ico"; mkpath creates them first
    // because QFile does not. An existing file of the same name is overwritten, which lets a test
    // write the same case twice. The file is closed when the function returns, so its bytes are on
    // disk before the caller uses the path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The image has no alpha channel, so pictures made here are opaque. Tests that need
    // transparency build their own image and use the other overload.
    static QByteArray Encoded(const QSize& size, const char* format,
                              QColor colour = QColor(10, 200, 30)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return Encoded(image, format);
    }
    // The format is named explicitly because a memory buffer has no file name from which Qt could
    // derive it. This also lets a test put one kind of content under the extension of another.
    static QByteArray Encoded(const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    // A file that cannot be opened gives an empty array. The case using it then fails visibly,
    // since an empty JPEG produces an error message when opened.
    static QByteArray BuiltInJpeg() {
        QFile file(QString::fromStdString((test::SourceDir() / "assets/builtin.jpg").string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The window as it shows once the picture's render (a metafile's) has ended, at a point of
    // the picture element.
    QColor Shown(QPoint inPicture) const {
        // Waiting runs the event loop, so a render finished in the background can reach the
        // element before the window is grabbed.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->Image1->AwaitsRender(); }, 10000));
        // The whole form is grabbed, not just the element, so where the picture is transparent the
        // colour behind it is returned. The element's position is added to turn a point of the
        // picture into a point of the window.
        return form->grab().toImage().pixelColor(form->Image1->pos() + inPicture);
    }

    // Drags `urls` onto the main window and drops them there, as a file manager does: false
    // when the window refuses them (the cursor says no).
    bool Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(400, 200);
        // The events are sent straight to the form, without a real drag. They point to the local
        // `data`, which therefore has to live until both have been handled.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        // A refused enter event ends the drag here, as no drop would follow it on a desktop
        // either.
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The result tells whether the window took the drop, not whether the picture opened: a
        // local file with a bad extension or broken content still gives true and reports its error
        // separately.
        EXPECT_TRUE(Answered([&] { QApplication::sendEvent(form.get(), &drop); }));
        return drop.isAccepted();
    }

    // Clicks the open-photo button with `path` as the dialog's answer.
    void Open(const QString& path) {
        // The answer has to be in place before the click, because the dialog reads it while the
        // click is being handled. The focus is put on the button explicitly so that tests can
        // check afterwards that it is still there.
        answer = path;
        form->BitBtn2->setFocus();
        EXPECT_TRUE(Answered([&] { QTest::mouseClick(form->BitBtn2, Qt::LeftButton); }))
            << path.toStdString();
    }

    // Picks a file type with the arrow keys on the dialog's type box, as a user does: the box
    // then tells the dialog in Qt's own order, which the file-type filter relies on.
    static void ChooseFileType(QComboBox& types, int index) {
        // At most one of the two loops does anything, depending on which side of `index` the box
        // starts. The index must be a row of the box: past the last row the Down key changes
        // nothing and the loop would not end.
        while (types.currentIndex() < index) {
            QTest::keyClick(&types, Qt::Key_Down);
        }
        while (types.currentIndex() > index) {
            QTest::keyClick(&types, Qt::Key_Up);
        }
    }

    // Runs the real dialog; `whileOpen` acts on it while it is open, and must close it.
    static std::optional<QString> RunDialog(PictureDialog& dialog, PictureChoice& choice,
                                            const std::function<void(QFileDialog&)>& whileOpen) {
        // Execute blocks until the dialog closes, so the work is queued beforehand and runs inside
        // the dialog's own event loop. Capturing by reference is sound because the locals and
        // arguments stay alive until Execute returns.
        QTimer::singleShot(0, [&] {
            auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (open == nullptr) {
                ADD_FAILURE() << "the dialog is not open";
                return;
            }
            whileOpen(*open);
            // If the callback left the dialog open, it is cancelled here; otherwise Execute would
            // go on waiting. The second run in DialogReopensWithItsLastChoicesAndPreviewsThem ends
            // this way and so yields no file.
            if (open->isVisible()) {
                open->reject();
            }
        });
        return dialog.Execute(choice);
    }

    // Moves the file list's cursor onto `path`, as the arrow keys or a click do.
    static void SelectInList(QFileDialog& dialog, const QString& path) {
        // The dialog shows the file system model through a proxy. Paths are looked up in the
        // source model, but the list view needs an index of the proxy, hence the mapping below.
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(dialog.proxyModel());
        auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        QModelIndex index;
        // The folder is read in the background, so the path may have no row yet, or none that
        // passes the filter. The lookup is repeated until the mapped index is valid. A timeout
        // ends this helper but not the calling test.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                index = proxy->mapFromSource(model->index(path));
                return index.isValid();
            },
            5000));
        list->setCurrentIndex(index);
    }

    // The colour in the middle of what the dialog's preview shows, once it shows something.
    static QColor PreviewCentre(QFileDialog& dialog) {
        auto* preview = dialog.findChild<QLabel*>(QStringLiteral("picturePreview"));
        EXPECT_NE(preview, nullptr);
        // This waits for a first picture, not for a new one: if the preview already shows
        // something, that is returned at once. A caller expecting a change has to poll, as the
        // inversion check does.
        if (preview == nullptr ||
            !QTest::qWaitFor([&] { return !preview->pixmap().isNull(); }, 5000)) {
            // An invalid colour has zero in its red, green and blue, so the comparisons with red
            // or cyan made by the callers fail instead of passing by accident.
            return {};
        }
        const QImage image = preview->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    QTemporaryDir folder;
    // No value stands for a cancelled dialog; a value is the chosen path.
    std::optional<QString> answer;
    PictureLook look;
};

TEST_F(OpenPictureTest, EachKindReplacesThePictureAtItsNaturalSize) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    // The names cover the extension rule: the part after the last dot decides, in upper or lower
    // case. Dots in a folder name or earlier in the file name do not matter, so "photo.png.bmp"
    // opens as a bitmap.
    const std::vector<Case> cases{
        {"photo.JPG", Encoded({64, 48}, "JPG"), {64, 48}},
        {"photo.jpeg", BuiltInJpeg(), {276, 226}},
        {"drawing.bmp", Encoded({40, 30}, "BMP"), {40, 30}},
        {"dir.with.dots/icon.Ico", Encoded({32, 32}, "ICO"), {32, 32}},
        {"my.picture.jpg", Encoded({50, 20}, "JPG"), {50, 20}},
        {"photo.png.bmp", Encoded({30, 20}, "BMP"), {30, 20}},
    };
    for (const Case& c : cases) {
        Open(Write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_TRUE(errors.Messages().isEmpty())
            << c.name << ": " << errors.Messages().join("|").toStdString();
        EXPECT_EQ(form->Image1->size(), c.size) << c.name;
        // The size follows the new picture while the top left corner stays where the form had it.
        EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
        EXPECT_EQ(Focused(), form->BitBtn2);
        errors.Clear();
    }
}

TEST_F(OpenPictureTest, FailuresShowTheMessageAndKeepTheOldPicture) {
    QByteArray truncatedBmp = Encoded({40, 30}, "BMP");
    // Half of the file still contains the complete header, so the size is readable and the failure
    // comes from the missing pixel data.
    truncatedBmp.truncate(truncatedBmp.size() / 2);
    // The file header of 14 bytes and the info header of 40 are kept, and the pixels dropped.
    // Width and height are little-endian, starting at bytes 18 and 22: 0x60 + 0xEA * 256 = 96 +
    // 59904 = 60000. The file claims 60000 by 60000 pixels while holding 100 bytes once the 46
    // zeros are added below.
    QByteArray hugeBmp = Encoded({4, 4}, "BMP").left(54);
    hugeBmp[18] = '\x60';  // width 60000
    hugeBmp[19] = '\xEA';
    hugeBmp[22] = '\x60';  // height 60000
    hugeBmp[23] = '\xEA';
    const QString missing = folder.filePath(QStringLiteral("missing.jpg"));
    struct Case {
        QString path;
        QString message;
    };
    // The message repeats the extension in the case it was written. A name without one, a dot that
    // belongs to the folder and a name ending in a dot all give "(.)". The remaining cases have an
    // accepted extension and fail on opening or on their content.
    std::vector<Case> cases{
        {Write("picture.PNG", Encoded({8, 8}, "PNG")),
         QStringLiteral("Unknown picture file extension (.PNG)")},
        {Write("photo.backup.PNG", Encoded({8, 8}, "PNG")),
         QStringLiteral("Unknown picture file extension (.PNG)")},
        {Write("photo.jpg.Bak", Encoded({8, 8}, "JPG")),
         QStringLiteral("Unknown picture file extension (.Bak)")},
        {Write("no_extension", "x"), QStringLiteral("Unknown picture file extension (.)")},
        {Write("some.folder/plain", "x"), QStringLiteral("Unknown picture file extension (.)")},
        {Write("name.", "x"), QStringLiteral("Unknown picture file extension (.)")},
        {missing,
         QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing)},
        {Write("empty.jpg", {}), QStringLiteral("JPEG error #42")},
        {Write("garbage.jpeg", QByteArray(300, 'g')), QStringLiteral("JPEG error #53")},
        {Write("empty.bmp", {}), QStringLiteral("Stream read error")},
        {Write("cut.bmp", truncatedBmp), QStringLiteral("Stream read error")},
        {Write("huge.bmp", hugeBmp + QByteArray(46, 0)),
         QStringLiteral("Bitmap image is not valid")},
        {Write("garbage.ico", QByteArray(100, 'i')), QStringLiteral("Icon image is not valid")},
        {Write("garbage.wmf", QByteArray(100, 'w')), QStringLiteral("Metafile is not valid")},
    };
    // What is not a regular file is refused before a byte of it is read: a pipe nobody writes
    // to (whose read would wait for ever), a device that never ends, a folder.
    const QString pipe = folder.filePath(QStringLiteral("pipe.jpg"));
    // The owner may read the pipe, so the refusal is due to the kind of file and not to its
    // permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = folder.filePath(QStringLiteral("device.bmp"));
    // The link carries an accepted extension, which takes the case past the extension check and on
    // to the device behind it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString inFolder = folder.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(inFolder));
    const QString notRegular = QStringLiteral(
        "Cannot open file \"%1\". It is not a regular file "
        "(a device or a pipe), so not a picture");
    cases.push_back({pipe, notRegular.arg(pipe)});
    cases.push_back({device, notRegular.arg(device)});
    cases.push_back(
        {inFolder, QStringLiteral("Cannot open file \"%1\". Is a directory").arg(inFolder)});
    if (::geteuid() != 0) {  // root reads whatever the permissions say
        const QString unreadable = Write("unreadable.jpg", Encoded({8, 8}, "JPG"));
        // Write permission alone remains, so the file exists and is a proper JPEG but cannot be
        // opened for reading.
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
        cases.push_back(
            {unreadable,
             QStringLiteral("Cannot open file \"%1\". Permission denied").arg(unreadable)});
    }
    // The pointer is compared after each failure: it must still be the very same object, not an
    // equal picture loaded again.
    const Picture* original = form->Image1->CurrentPicture();
    // The dialog and a drop open through the same path, with the same messages.
    for (const bool dropped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(dropped ? "dropped" : "chosen in the dialog");
            form->BitBtn2->setFocus();
            if (dropped) {
                // The window accepts the drop of a local file even when that file cannot be
                // opened; the failure appears as a message afterwards.
                EXPECT_TRUE(Drop({QUrl::fromLocalFile(c.path)}));
            } else {
                Open(c.path);
            }
            // Comparing the whole list also proves that the failure was reported exactly once. The
            // list is cleared at the end of each round so that one case cannot affect the next.
            EXPECT_EQ(errors.Messages(), QStringList{c.message}) << c.path.toStdString();
            EXPECT_EQ(form->Image1->CurrentPicture(), original);
            EXPECT_EQ(form->Image1->size(), QSize(276, 226));
            EXPECT_EQ(Focused(), form->BitBtn2);
            errors.Clear();
        }
    }
}

TEST_F(OpenPictureTest, CancelChangesNothing) {
    const Picture* original = form->Image1->CurrentPicture();
    // With no value the dialog reports a cancel. The click is sent directly because Open would set
    // an answer.
    answer.reset();
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(form->Image1->CurrentPicture(), original);
    EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_F(OpenPictureTest, LoadingWhileHiddenKeepsItHiddenUntilTheNextShow) {
    Type(Qt::Key_Space);
    ASSERT_FALSE(form->Image1->isVisible());
    form->ScrollBar3->SetPosition(100);
    Open(Write("small.bmp", Encoded({40, 30}, "BMP")));
    EXPECT_FALSE(form->Image1->isVisible());
    // The left edge follows ScrollBar3 and the size follows the new picture, although the element
    // is hidden at this moment.
    EXPECT_EQ(form->Image1->geometry(), QRect(100, 24, 40, 30));
    // Open leaves the focus on BitBtn2, so it has to be moved before the space key is typed again
    // to show the picture.
    form->BitBtn5->setFocus();
    Type(Qt::Key_Space);
    EXPECT_TRUE(form->Image1->isVisible());
}

TEST_F(OpenPictureTest, DialogListsTheSevenFileTypesAndFiltersByThem) {
    EXPECT_EQ(
        PictureNameFilters(),
        (QStringList{QStringLiteral("All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)"),
                     QStringLiteral("JPEG Image File (*.jpg)"),
                     QStringLiteral("JPEG Image File (*.jpeg)"), QStringLiteral("Bitmaps (*.bmp)"),
                     QStringLiteral("Icons (*.ico)"), QStringLiteral("Enhanced Metafiles (*.emf)"),
                     QStringLiteral("Metafiles (*.wmf)")}));
    // The contents are not pictures at all: the list goes by name alone. The mixed upper and lower
    // case checks that the patterns ignore case, and "g.png" must not appear under the types tried
    // here.
    for (const char* name : {"a.jpg", "b.JPEG", "c.bmp", "d.ico", "e.emf", "f.WMF", "g.png"}) {
        Write(QString::fromLatin1(name), "x");
    }
    // The dialog is created with the form as its parent, which is why the search among the form's
    // children below finds it.
    auto dialog = CreateFilePictureDialog(form.get(), *pictures);
    auto* fileDialog = form->findChild<QFileDialog*>();
    ASSERT_NE(fileDialog, nullptr);
    fileDialog->setDirectory(folder.path());
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(fileDialog->proxyModel());
    auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    auto* types = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 7);
    const auto listedNames = [&] {
        const QModelIndex root = model->index(folder.path());
        QStringList names;
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            // A file counts as listed when the proxy lets it through and the model has it enabled,
            // because QFileSystemModel can grey out names that fail the filter instead of hiding
            // them.
            if (proxy->mapFromSource(index).isValid() &&
                (model->flags(index) & Qt::ItemIsEnabled)) {
                names << model->fileName(index);
            }
        }
        names.sort();
        return names;
    };
    // The file model gathers entries and applies its filter in the background: wait until it
    // shows what is expected, or give up and report what it shows.
    const auto listed = [&](const QStringList& expected) {
        (void)QTest::qWaitFor([&] { return listedNames() == expected; }, 10000);
        // The names are read once more after the wait, so a timeout shows the actual list in the
        // failure message instead of a bare false.
        return listedNames();
    };
    // The filter on the model is compared at once, before the slower change in the listed files,
    // so a failure tells a wrong pattern from a late list.
    const auto choose = [&](int index) {
        ChooseFileType(*types, index);
        EXPECT_EQ(model->nameFilters(), PicturePatternsOfFilter(index));
    };
    const QStringList all{"a.jpg", "b.JPEG", "c.bmp", "d.ico", "e.emf", "f.WMF"};
    EXPECT_EQ(listed(all), all);
    choose(3);
    EXPECT_EQ(listed({"c.bmp"}), QStringList{"c.bmp"});
    choose(6);
    EXPECT_EQ(listed({"f.WMF"}), QStringList{"f.WMF"});
    choose(0);
    EXPECT_EQ(listed(all), all);
}

// Compares channel by channel, with the limit included, because JPEG encoding shifts colours
// slightly. With a tolerance of 12, (10, 200, 30) matches (14, 190, 42), whose differences are 4,
// 10 and 12, but a blue of 43 would fail.
bool Near(QColor actual, QColor expected, int tolerance = 12) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The real dialog: it reopens with the last name, file type and look; its preview shows the
// selected file, and on reopening the remembered one, inverted while the box is checked.
TEST_F(OpenPictureTest, DialogReopensWithItsLastChoicesAndPreviewsThem) {
    const QString bitmap = Write("red.bmp", Encoded({40, 30}, "BMP", Qt::red));
    Write("green.jpg", Encoded({40, 30}, "JPG"));
    auto dialog = CreateFilePictureDialog(form.get(), *pictures);
    // The same choice and the same dialog object serve both runs, so what the first run leaves
    // behind is what the second starts from.
    PictureChoice choice;
    const std::optional<QString> first = RunDialog(*dialog, choice, [&](QFileDialog& open) {
        EXPECT_EQ(open.selectedNameFilter(), PictureNameFilters().first());
        EXPECT_TRUE(open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().isEmpty());
        open.setDirectory(folder.path());
        ChooseFileType(*open.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")), 3);
        SelectInList(open, bitmap);
        EXPECT_TRUE(Near(PreviewCentre(open), Qt::red)) << "the selected file";
        auto* invert = open.findChild<QCheckBox*>(QStringLiteral("invertBox"));
        auto* fit = open.findChild<QCheckBox*>(QStringLiteral("fitBox"));
        EXPECT_FALSE(invert->isChecked());
        EXPECT_FALSE(fit->isChecked());
        invert->click();
        // The old red picture may still be shown right after the click, so the colour is polled
        // until it has turned: red (255, 0, 0) becomes cyan (0, 255, 255).
        EXPECT_TRUE(QTest::qWaitFor([&] { return Near(PreviewCentre(open), Qt::cyan); }, 5000))
            << "inverted while the box is checked";
        // QFileDialog makes accept protected while QDialog has it public. The call is virtual, so
        // the file dialog's own version still runs.
        static_cast<QDialog&>(open).accept();
    });
    EXPECT_EQ(first, bitmap);
    EXPECT_TRUE(choice.look.invert);
    EXPECT_FALSE(choice.look.fitToWindow);

    const std::optional<QString> second = RunDialog(*dialog, choice, [&](QFileDialog& open) {
        EXPECT_EQ(open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                  QStringLiteral("red.bmp"));
        EXPECT_EQ(open.selectedNameFilter(), QStringLiteral("Bitmaps (*.bmp)"));
        EXPECT_TRUE(open.findChild<QCheckBox*>(QStringLiteral("invertBox"))->isChecked());
        EXPECT_TRUE(Near(PreviewCentre(open), Qt::cyan)) << "the remembered file";
    });
    EXPECT_FALSE(second.has_value());
    // The second run was cancelled, yet the look in `choice` is still the one set in the first.
    EXPECT_TRUE(choice.look.invert) << "remembered for the run";
}

// The preview reads and draws on a worker thread: selecting a file returns at once, and when
// the selection moves on while a file is still being drawn, only the latest one is shown.
TEST_F(OpenPictureTest, ThePreviewNeverHoldsUpTheListAndShowsTheLatestSelection) {
    // Nine million pixels keep the worker occupied long enough for the next selection to arrive
    // while this file is still in progress.
    const QString big = Write("big.bmp", Encoded({3000, 3000}, "BMP", Qt::blue));
    const QString red = Write("red.bmp", Encoded({40, 30}, "BMP", Qt::red));
    PicturePreview preview(nullptr, *pictures);
    preview.ShowFile(big);
    // No events are processed between the call and these checks, so they see the state immediately
    // after ShowFile: work pending and nothing shown yet.
    EXPECT_TRUE(preview.Busy());
    EXPECT_TRUE(preview.pixmap().isNull());
    preview.ShowFile(red);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, 10000));
    const QImage shown = preview.pixmap().toImage();
    // The small picture appears at its own size, and the size also rules out that the big one was
    // shown last.
    EXPECT_EQ(shown.size(), QSize(40, 30));
    EXPECT_TRUE(Near(shown.pixelColor(20, 15), Qt::red));
}

// The damage shows when the element first paints the picture, not while it is hidden: one error
// box, and the rows decoded before the damage stay on screen.
TEST_F(OpenPictureTest, ADamagedJpegReportsOnceWhenFirstPaintedAndKeepsWhatWasDecoded) {
    QImage pattern(200, 200, QImage::Format_RGB32);
    pattern.fill(Qt::red);
    pattern.setPixelColor(0, 0, Qt::red);
    // The top 40 rows are white and the rest red, so a point in each part shows whether the rows
    // there were decoded.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
            pattern.setPixelColor(x, y, Qt::white);
        }
    }
    QByteArray bytes = Encoded(pattern, "JPG");
    // Three quarters into the file lies within the compressed data and after the rows examined
    // below, so those are decoded before the decoder meets the damage.
    const qsizetype damage = bytes.size() * 3 / 4;
    bytes[damage] = '\xFF';
    bytes[damage + 1] = '\xD8';  // a second start-of-image inside the scan
    Type(Qt::Key_Space);
    ASSERT_FALSE(PictureShown());
    Open(Write("damaged.jpg", bytes));
    // Gives an error reported too early the time to appear before its absence is checked.
    QTest::qWait(100);
    EXPECT_TRUE(errors.Messages().isEmpty()) << "not painted yet";
    // The size is already right although nothing has been painted and no damage reported.
    EXPECT_EQ(form->Image1->size(), QSize(200, 200));
    form->BitBtn5->setFocus();
    Type(Qt::Key_Space);
    ASSERT_TRUE(PictureShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.Messages().isEmpty(); }, 5000));
    // Painting again must not report the same damage again; the pauses let a late message arrive
    // before the list is compared.
    for (int i = 0; i < 3; ++i) {
        form->Image1->repaint();
        QTest::qWait(20);
    }
    EXPECT_EQ(errors.Messages(), QStringList{messages::JpegError(JERR_SOI_DUPLICATE)});
    // Row 10 lies in the white part and row 60 in the red, both ahead of the damage. The wider
    // tolerance allows for the loss of JPEG encoding.
    EXPECT_TRUE(Near(Shown({100, 10}), Qt::white, 24));
    EXPECT_TRUE(Near(Shown({100, 60}), Qt::red, 24));
}

// Inverting while opening, for every kind of picture, and the unchecked path as it was.
TEST_F(OpenPictureTest, EveryKindOpensAsItsNegativeWhenAsked) {
    // The left half, x from 0 to 31, stays transparent and the right half is red. The icon case
    // looks at x = 10 and x = 48, one point in each half.
    QImage halfClear(64, 32, QImage::Format_ARGB32);
    halfClear.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y) {
        for (int x = 32; x < 64; ++x) {
            halfClear.setPixelColor(x, y, Qt::red);
        }
    }
    // The red rectangle covers the left 48 units, so the case's point at x = 20 is painted and the
    // one at x = 80 is not.
    const std::vector<std::uint8_t> emf =
        test::EmfBuilder(96).SolidBrush(1, test::kRed).Select(1).Rectangle(0, 0, 48, 96).Build();
    struct Case {
        const char* name;
        QByteArray bytes;
        QPoint colouredAt;  // a red point of the picture
        QPoint clearAt;     // a transparent one, or none
        QColor colour = Qt::red;
    };
    const std::vector<Case> cases{
        {"red.bmp", Encoded({40, 30}, "BMP", Qt::red), {20, 15}, {}},
        {"green.jpg", Encoded({40, 30}, "JPG"), {20, 15}, {}, QColor(10, 200, 30)},
        {"half.ico", Encoded(halfClear, "ICO"), {48, 16}, {10, 16}},
        {"half.emf",
         QByteArray(reinterpret_cast<const char*>(emf.data()), static_cast<qsizetype>(emf.size())),
         {20, 50},
         {80, 50}},
    };
    const QColor window(Qt::black);
    for (const bool invert : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (invert ? " inverted" : " as it is"));
            look.invert = invert;
            Open(Write(QString::fromLatin1(c.name), c.bytes));
            EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("|").toStdString();
            // Each channel is subtracted from 255, so the green (10, 200, 30) is expected as (245,
            // 55, 225).
            const QColor expected =
                invert ? QColor(255 - c.colour.red(), 255 - c.colour.green(), 255 - c.colour.blue())
                       : c.colour;
            EXPECT_TRUE(Near(Shown(c.colouredAt), expected, 16))
                << Shown(c.colouredAt).name().toStdString();
            // A default point is (0, 0) and counts as null, which marks the opaque kinds. For this
            // reason (0, 0) itself cannot serve as a transparent test point.
            if (!c.clearAt.isNull()) {
                // The comparison is exact because the window itself shows here. If the clear area
                // were inverted along with the rest, it would no longer match.
                EXPECT_EQ(Shown(c.clearAt), window) << "transparent parts stay transparent";
            }
        }
    }
}

// Fitting: a big picture shrinks, keeping its proportions, to the room from its place to the
// window's right edge and the strip; a small one keeps its size; a JPEG decodes smaller.
TEST_F(OpenPictureTest, FittingShrinksBigPicturesToTheRoomTheyHave) {
    look.fitToWindow = true;
    const QString big = Write("big.bmp", Encoded({1000, 500}, "BMP", Qt::red));
    const int stripTop = form->Panel1->y();
    Open(big);
    // The room ends at x = 24 + 673 = 697. A width of 673 for a picture twice as wide as high
    // gives a height of 336.5, expected here as 336.
    EXPECT_EQ(form->Image1->geometry(), QRect(24, 24, 673, 336)) << "as wide as the room";
    form->ScrollBar3->SetPosition(200);
    form->ScrollBar4->SetPosition(300);
    Open(big);
    // Starting at y = 300, the height up to the strip is now the tighter limit, so the width
    // follows from it as twice the height.
    const int roomHeight = stripTop - 300;
    EXPECT_EQ(form->Image1->geometry(), QRect(200, 300, roomHeight * 2, roomHeight))
        << "as high as the room";
    EXPECT_TRUE(Near(Shown({10, 10}), Qt::red));

    Open(Write("small.bmp", Encoded({40, 30}, "BMP")));
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));

    // Moving the left edge to 25 leaves 697 - 25 = 672 of width, which halves evenly to 336.
    form->ScrollBar3->SetPosition(25);
    form->ScrollBar4->SetPosition(25);
    Open(Write("big.jpg", Encoded({2000, 1000}, "JPG")));
    EXPECT_EQ(form->Image1->size(), QSize(672, 336));
    auto* jpeg = dynamic_cast<const JpegPicture*>(form->Image1->CurrentPicture());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return jpeg->Decoded(); }, 5000));
    // The decoder reduces in eighths: two eighths of 2000 are 500, less than the 672 needed, while
    // three eighths give 750 by 375. The result is then scaled down to the exact size checked
    // next.
    EXPECT_EQ(jpeg->DecodedSize(), QSize(750, 375)) << "three eighths: the least that covers it";
    EXPECT_EQ(jpeg->Image().size(), QSize(672, 336));
}

// A dropped file opens as if chosen in the dialog: same rules and messages, the look last chosen
// there, the element's place and the focus kept; it becomes the name the dialog offers next.
TEST_F(OpenPictureTest, ADroppedFileOpensAsIfChosenInTheDialog) {
    look.invert = true;
    answer.reset();
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);  // chosen in the dialog, then cancelled
    // The position and the focus are set to something other than the defaults, so the checks below
    // can tell that the drop left both alone.
    form->ScrollBar3->SetPosition(100);
    form->ScrollBar1->setFocus();
    const QString red = Write("red.bmp", Encoded({40, 30}, "BMP", Qt::red));
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(red)}));
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("|").toStdString();
    EXPECT_EQ(form->Image1->geometry(), QRect(100, 24, 40, 30));
    EXPECT_TRUE(Near(Shown({20, 15}), Qt::cyan)) << "the look last chosen";
    EXPECT_EQ(form->Choice().file, red);
    EXPECT_EQ(Focused(), form->ScrollBar1);

    const QString green = Write("green.bmp", Encoded({20, 10}, "BMP"));
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(green), QUrl::fromLocalFile(red)}));
    EXPECT_EQ(form->Image1->size(), QSize(20, 10)) << "of several files, the first";
    EXPECT_EQ(form->Choice().file, green);

    // From here on nothing may replace this picture: neither the file with the unknown extension
    // nor the refused drags.
    const Picture* kept = form->Image1->CurrentPicture();
    const QString png = Write("picture.PNG", Encoded({8, 8}, "PNG"));
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(png)}));
    EXPECT_EQ(errors.Messages(), QStringList{"Unknown picture file extension (.PNG)"});
    EXPECT_EQ(form->Image1->CurrentPicture(), kept);
    EXPECT_EQ(form->Image1->size(), QSize(20, 10));
    EXPECT_EQ(Focused(), form->ScrollBar1);
    errors.Clear();

    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.com/photo.jpg"))}));
    // A local file further down the list does not rescue a drag that starts with a web address.
    // Such drags are refused at the enter event and leave no message.
    EXPECT_FALSE(
        Drop({QUrl(QStringLiteral("https://example.com/photo.jpg")), QUrl::fromLocalFile(red)}));
    EXPECT_FALSE(Drop({}));
    EXPECT_EQ(form->Image1->CurrentPicture(), kept);
    EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_F(OpenPictureTest, NoDropWhileTheInstructionWindowIsOpen) {
    TForm2 instructions;
    // The form is given the local window, so the test can see when it opens and close it.
    form->SetInstructionWindowMaker([&]() -> TForm2& { return instructions; });
    const Picture* kept = form->Image1->CurrentPicture();
    const QString red = Write("red.bmp", Encoded({40, 30}, "BMP", Qt::red));
    bool refused = false;
    // The click further down does not return until the instruction window is closed, so the drop
    // is queued first and runs while that window is open. Rejecting the window is what lets the
    // click return.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return instructions.isVisible(); }, 5000));
        refused = !Drop({QUrl::fromLocalFile(red)});
        instructions.reject();
    });
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    // The maker refers to a local of this test, and the form outlives it, so the reference is
    // removed before the test ends.
    form->SetInstructionWindowMaker(nullptr);
    EXPECT_TRUE(refused);
    EXPECT_EQ(form->Image1->CurrentPicture(), kept);
    // The same drop now succeeds, which shows that the earlier refusal was due to the open window
    // and not to the file.
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(red)})) << "once it is closed, drops are taken again";
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
}

}  // namespace
}  // namespace kestrovan
