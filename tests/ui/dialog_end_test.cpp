// The real picture dialog, driven by typed keys: once it has closed, nothing of it is left over
// the main window (no completion list, no grab, no pressed button), so the next key and click
// reach the window.
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/ui/MainWindowFixture.h"

namespace kestrovan {
namespace {

class DialogEndTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"beach.bmp", "beach2.bmp"}) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(folder.filePath(QString::fromLatin1(name)), "BMP"));
        }
    }

    static QFileDialog* OpenDialog() {
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr && dialog->isVisible();
            },
            5000);
        return dialog;
    }

    // In the folder of `path`, types its file name into the dialog's name box, waits for the
    // completion list and presses Enter where the keyboard then is: on the list.
    static void TypeNameAndEnter(const QString& path) {
        QFileDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        const QFileInfo file(path);
        dialog->setDirectory(file.path());
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->rowCount(model->index(file.path())) == 2; }, 5000));
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameBox, nullptr);
        ASSERT_NE(nameBox->completer(), nullptr);
        QAbstractItemView* list = nameBox->completer()->popup();
        nameBox->setFocus();
        QTest::keyClicks(nameBox, file.fileName());
        const bool listShown = QTest::qWaitFor([&] { return list->isVisible(); }, 5000);
        QTest::keyClick(listShown ? list : static_cast<QWidget*>(nameBox), Qt::Key_Return);
        ASSERT_TRUE(listShown);
    }

    QTemporaryDir folder;
};

TEST_F(DialogEndTest, ATypedNameLeavesNothingBehindAndSpaceOpensTheDialogAgain) {
    form->BitBtn2->setFocus();
    QTimer::singleShot(0, [&] { TypeNameAndEnter(folder.filePath(QStringLiteral("beach.bmp"))); });
    ASSERT_TRUE(Answered([&] { Type(Qt::Key_Space); }));
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('|').toStdString();
    EXPECT_EQ(form->Image1->size(), QSize(40, 30));
    for (const QCompleter* completer : form->findChildren<QCompleter*>()) {
        EXPECT_FALSE(completer->popup()->isVisible());
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_FALSE(form->BitBtn2->isDown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focused() == form->BitBtn2; }, 5000));

    // The very next Space opens the dialog again.
    bool reopened = false;
    QTimer::singleShot(0, [&] {
        if (QFileDialog* dialog = OpenDialog()) {
            reopened = true;
            dialog->reject();
        }
    });
    Type(Qt::Key_Space);
    EXPECT_TRUE(reopened);
}

}  // namespace
}  // namespace kestrovan
