// Opening a picture from the main window: the extension rules, every message, the old picture
// kept on failure, the focus left on the open button, and the dialog's file-type list.
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/MainWindowFixture.h"
#include "ui/picture/OpenPicture.h"
#include "ui/picture/PictureLoader.h"

namespace kestrovan {
namespace {

// Answers the open-photo button with a path chosen by the test.
class AnsweringDialog : public PictureDialog {
  public:
    AnsweringDialog(std::optional<QString>* answer, PictureLook* look, QString* remembered)
        : answer_(answer), look_(look), remembered_(remembered) {}
    std::optional<QString> Execute() override { return *answer_; }
    PictureLook Look() const override { return *look_; }
    void Remember(const QString& path) override { *remembered_ = path; }

  private:
    std::optional<QString>* answer_;
    PictureLook* look_;
    QString* remembered_;
};

class OpenPictureTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        form->SetPictureDialog(std::make_unique<AnsweringDialog>(&answer, &look, &remembered));
    }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray Encoded(const QSize& size, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    static QByteArray BuiltInJpeg() {
        QFile file(QString::fromStdString((test::SourceDir() / "assets/builtin.jpg").string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Clicks the open-photo button with `path` as the dialog's answer.
    void Open(const QString& path) {
        answer = path;
        form->BitBtn2->setFocus();
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    }

    QTemporaryDir folder;
    std::optional<QString> answer;
    PictureLook look;
    QString remembered;
};

TEST_F(OpenPictureTest, EachKindReplacesThePictureAtItsNaturalSize) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    const std::vector<Case> cases{
        {"photo.JPG", Encoded({64, 48}, "JPG"), {64, 48}},
        {"photo.jpeg", BuiltInJpeg(), {276, 226}},
        {"drawing.bmp", Encoded({40, 30}, "BMP"), {40, 30}},
        {"dir.with.dots/icon.Ico", Encoded({32, 32}, "ICO"), {32, 32}},
    };
    for (const Case& c : cases) {
        Open(Write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_TRUE(errors.Messages().isEmpty())
            << c.name << ": " << errors.Messages().join("|").toStdString();
        EXPECT_EQ(form->Image1->size(), c.size) << c.name;
        EXPECT_EQ(form->Image1->pos(), QPoint(24, 24));
        EXPECT_EQ(Focused(), form->BitBtn2);
        errors.Clear();
    }
}

TEST_F(OpenPictureTest, FailuresShowTheMessageAndKeepTheOldPicture) {
    QByteArray truncatedBmp = Encoded({40, 30}, "BMP");
    truncatedBmp.truncate(truncatedBmp.size() / 2);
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
    const std::vector<Case> cases{
        {Write("picture.PNG", Encoded({8, 8}, "PNG")),
         QStringLiteral("Unknown picture file extension (.PNG)")},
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
    const Picture* original = form->Image1->CurrentPicture();
    for (const Case& c : cases) {
        Open(c.path);
        EXPECT_EQ(errors.Messages(), QStringList{c.message}) << c.path.toStdString();
        EXPECT_EQ(form->Image1->CurrentPicture(), original);
        EXPECT_EQ(form->Image1->size(), QSize(276, 226));
        EXPECT_EQ(Focused(), form->BitBtn2);
        errors.Clear();
    }
}

TEST_F(OpenPictureTest, CancelChangesNothing) {
    const Picture* original = form->Image1->CurrentPicture();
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
    EXPECT_EQ(form->Image1->geometry(), QRect(100, 24, 40, 30));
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
    for (const char* name : {"a.jpg", "b.JPEG", "c.bmp", "d.ico", "e.emf", "f.WMF", "g.png"}) {
        Write(QString::fromLatin1(name), "x");
    }
    auto dialog = CreateFilePictureDialog(form.get());
    auto* fileDialog = form->findChild<QFileDialog*>();
    ASSERT_NE(fileDialog, nullptr);
    fileDialog->setDirectory(folder.path());
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(fileDialog->proxyModel());
    auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    auto* types = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 7);
    const auto listed = [&] {
        const QModelIndex root = model->index(folder.path());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->canFetchMore(root); }, 5000));
        QTest::qWait(200);  // the file model gathers entries in the background
        QStringList names;
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (proxy->mapFromSource(index).isValid() &&
                (model->flags(index) & Qt::ItemIsEnabled)) {
                names << model->fileName(index);
            }
        }
        names.sort();
        return names;
    };
    // As a user picks an entry: the combo box reports the choice with its activation signals.
    const auto choose = [&](int index) {
        types->setCurrentIndex(index);
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    };
    EXPECT_EQ(listed(), (QStringList{"a.jpg", "b.JPEG", "c.bmp", "d.ico", "e.emf", "f.WMF"}));
    choose(3);
    EXPECT_EQ(listed(), (QStringList{"c.bmp"}));
    choose(6);
    EXPECT_EQ(listed(), (QStringList{"f.WMF"}));
    choose(0);
    EXPECT_EQ(listed(), (QStringList{"a.jpg", "b.JPEG", "c.bmp", "d.ico", "e.emf", "f.WMF"}));
}

}  // namespace
}  // namespace kestrovan
