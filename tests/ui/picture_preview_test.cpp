// The file dialog's preview on its own: what it shows of a picture larger than its box, and that
// a file read on the worker never shows once another has been selected. Files whose reading the
// test holds back wait, as on a slow share, until the test writes them and lets the read go on.
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "tests/ui/HeldReads.h"
#include "ui/library/PictureLibrary.h"
#include "ui/picture/PicturePreview.h"

namespace kestrovan {
namespace {

constexpr int kPatienceMs = 10000;

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray Filled(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return Encoded(image, "BMP");
}

QString Write(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

bool Near(QColor actual, QColor expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// What the preview shows at its centre, or an invalid colour when it shows nothing.
QColor Shown(const PicturePreview& preview) {
    if (preview.pixmap().isNull()) {
        return {};
    }
    const QImage image = preview.pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A picture far larger than the box is shown whole, shrunk into it: its black frame on all four
// sides and its four coloured quarters, each where it belongs, with the box's own background
// above and below. A full-size cut-out of the middle would show the quarters without the frame.
TEST(PicturePreview, ShowsTheWholePictureShrunkIntoTheBox) {
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        const int frame = 40;
        const int halfWidth = picture.width() / 2 - frame;
        const int halfHeight = picture.height() / 2 - frame;
        painter.fillRect(frame, frame, halfWidth, halfHeight, Qt::red);
        painter.fillRect(picture.width() / 2, frame, halfWidth, halfHeight, Qt::green);
        painter.fillRect(frame, picture.height() / 2, halfWidth, halfHeight, Qt::blue);
        painter.fillRect(picture.width() / 2, picture.height() / 2, halfWidth, halfHeight,
                         Qt::yellow);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int side = PicturePreview::kSide;
    // The box's frame takes two pixels a side; the picture keeps its proportions, centred.
    const QSize shown = picture.size().scaled(side - 4, side - 4, Qt::KeepAspectRatio);
    const QRect place(QPoint((side - shown.width()) / 2, (side - shown.height()) / 2), shown);
    for (const char* name : {"photo.jpg", "drawing.bmp"}) {
        SCOPED_TRACE(name);
        const QString format = QString::fromLatin1(name).section(QLatin1Char('.'), -1);
        const QString path = Write(folder, QString::fromLatin1(name),
                                   Encoded(picture, format.toUpper().toLatin1().constData()));
        PictureLibrary pictures;
        PicturePreview preview(nullptr, pictures);
        preview.resize(side, side);
        preview.ShowFile(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
        const QImage box = preview.grab().toImage();
        ASSERT_EQ(box.size(), QSize(side, side));
        for (const double across : {0.03, 0.25, 0.75, 0.97}) {
            for (const double down : {0.03, 0.25, 0.75, 0.97}) {
                const QPoint inBox(place.left() + static_cast<int>(across * place.width()),
                                   place.top() + static_cast<int>(down * place.height()));
                const QColor expected =
                    picture.pixelColor(static_cast<int>(across * picture.width()),
                                       static_cast<int>(down * picture.height()));
                EXPECT_TRUE(Near(box.pixelColor(inBox), expected, 48))
                    << "at " << inBox.x() << "," << inBox.y() << " shows "
                    << box.pixelColor(inBox).name().toStdString() << " instead of "
                    << expected.name().toStdString();
            }
        }
        const QColor background = preview.palette().color(QPalette::Window);
        for (const QPoint outside :
             {QPoint(side / 2, place.top() / 2), QPoint(side / 2, (place.bottom() + side) / 2)}) {
            EXPECT_TRUE(Near(box.pixelColor(outside), background, 8))
                << "at " << outside.x() << "," << outside.y() << " shows "
                << box.pixelColor(outside).name().toStdString();
        }
    }
}

// An earlier file whose reading finishes after a newer selection never shows, not even for the
// moment before the newer one is read, whether the newer one is a picture, a file that is no
// picture, or no name at all (which reads nothing). Nor does the picture shown before either.
TEST(PicturePreview, OnlyTheNewestSelectionEverShows) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString green = Write(folder, QStringLiteral("green.bmp"), Filled(Qt::green));
    const struct {
        const char* name;
        QByteArray bytes;  // of the newer file; none: the newer selection is no name
        QColor shown;      // at the end: the newer picture, or invalid for nothing
    } cases[] = {
        {"picture", Filled(Qt::red), Qt::red},
        {"no picture", QByteArray(200, 'x'), {}},
        {"no name", {}, {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        HeldReads held;
        PictureLibrary pictures(StartupPicture(), held.Reader());
        PicturePreview preview(nullptr, pictures);
        preview.ShowFile(green);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
        ASSERT_TRUE(Near(Shown(preview), Qt::green, 24));

        const QString older = folder.filePath(QStringLiteral("older%1.bmp").arg(round));
        held.Hold(older);
        preview.ShowFile(older);
        EXPECT_FALSE(Shown(preview).isValid()) << "the file selected before still shows";
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(older); }, kPatienceMs));

        const QString newer = folder.filePath(QStringLiteral("newer%1.bmp").arg(round));
        held.Hold(newer);
        preview.ShowFile(c.bytes.isNull() ? QString() : newer);
        Write(folder, QFileInfo(older).fileName(), Filled(Qt::blue));
        ASSERT_TRUE(held.Release(older));
        if (!c.bytes.isNull()) {
            // The newer file is read once the older one's read has ended, which no longer
            // matters.
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(newer); }, kPatienceMs));
            EXPECT_FALSE(Shown(preview).isValid())
                << "the older file shows: " << Shown(preview).name().toStdString();
            Write(folder, QFileInfo(newer).fileName(), c.bytes);
            ASSERT_TRUE(held.Release(newer));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
        if (c.shown.isValid()) {
            EXPECT_TRUE(Near(Shown(preview), c.shown, 24)) << Shown(preview).name().toStdString();
        } else {
            EXPECT_FALSE(Shown(preview).isValid()) << Shown(preview).name().toStdString();
        }
    }
}

// Arrowing through a folder: while one preview's file is read, the selections made meanwhile
// are not read at all but the latest, which is read once the first read has ended.
TEST(PicturePreview, OneFileIsReadAtATimeAndOnlyTheLatestWaits) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    HeldReads held;
    PictureLibrary pictures(StartupPicture(), held.Reader());
    PicturePreview preview(nullptr, pictures);
    std::vector<QString> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(Write(folder, QStringLiteral("photo%1.bmp").arg(i), Filled(Qt::red)));
        held.Hold(files.back());
    }
    Write(folder, QStringLiteral("photo4.bmp"), Filled(Qt::green));
    for (const QString& file : files) {
        preview.ShowFile(file);
        QTest::qWait(5);
    }
    ASSERT_TRUE(held.Release(files.front()));
    ASSERT_TRUE(held.Release(files.back()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
    EXPECT_TRUE(Near(Shown(preview), Qt::green, 24)) << Shown(preview).name().toStdString();
    EXPECT_EQ(held.Begun(),
              (QFile::encodeName(files.front()) + '\n' + QFile::encodeName(files.back()) + '\n')
                  .toStdString());
}

// A read that never ends (a share that stopped answering) holds back the previews of later
// selections only for a while: the later file is then read on a read of its own and shows, and
// so does the one selected after it, while the first read still waits behind its gate.
TEST(PicturePreview, AReadThatNeverEndsHoldsBackNoLaterSelection) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    HeldReads held;
    PictureLibrary pictures(StartupPicture(), held.Reader());
    PicturePreview preview(nullptr, pictures);
    const QString stuck = Write(folder, QStringLiteral("stuck.bmp"), Filled(Qt::blue));
    held.Hold(stuck);
    preview.ShowFile(stuck);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting(stuck); }, kPatienceMs));

    const struct {
        const char* name;
        QColor colour;
    } later[] = {{"later.bmp", Qt::green}, {"after.bmp", Qt::red}};
    for (const auto& file : later) {
        SCOPED_TRACE(file.name);
        preview.ShowFile(Write(folder, QString::fromLatin1(file.name), Filled(file.colour)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs))
            << "the later selection waits behind the read that never ends";
        EXPECT_TRUE(Near(Shown(preview), file.colour, 24)) << Shown(preview).name().toStdString();
        EXPECT_TRUE(held.Waiting(stuck));
    }
    held.ReleaseAll();
}

}  // namespace
}  // namespace kestrovan
