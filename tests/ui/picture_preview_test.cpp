// The file dialog's preview on its own: what it shows of a picture larger than its box, and that
// a file read on the worker never shows once another has been selected. Files whose reading the
// test holds back are named pipes: the reader waits in them until the test writes the bytes.
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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

// A picture file whose reader waits, once it has opened it, until the test hands it the bytes.
class HeldBackFile {
  public:
    HeldBackFile(const QTemporaryDir& folder, const QString& name) : path_(folder.filePath(name)) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0) << errno;
    }
    ~HeldBackFile() {
        // A reader still waiting gets an empty file rather than waiting for ever.
        if (ReaderWaiting()) {
            ::close(writer_);
        }
    }
    HeldBackFile(const HeldBackFile&) = delete;
    HeldBackFile& operator=(const HeldBackFile&) = delete;

    const QString& Path() const { return path_; }

    // True once a reader has opened the file: it waits for the bytes from then on.
    bool ReaderWaiting() {
        if (writer_ < 0) {
            // Without a reader the pipe cannot be opened for writing without waiting.
            writer_ =
                ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        return writer_ >= 0;
    }

    // Waits for the reader, then hands it `bytes` and the end of the file.
    void Release(const QByteArray& bytes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ReaderWaiting(); }, kPatienceMs));
        ::fcntl(writer_, F_SETFL, 0);  // the reader takes the bytes as they come
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::write(writer_, bytes.constData() + written,
                                          static_cast<std::size_t>(bytes.size() - written));
            ASSERT_GT(count, 0) << errno;
            written += count;
        }
        ::close(writer_);
        writer_ = -1;
    }

  private:
    QString path_;
    int writer_ = -1;
};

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
        PictureLibrary pictures;
        PicturePreview preview(nullptr, pictures);
        preview.ShowFile(green);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
        ASSERT_TRUE(Near(Shown(preview), Qt::green, 24));

        HeldBackFile older(folder, QStringLiteral("older%1.bmp").arg(round));
        preview.ShowFile(older.Path());
        EXPECT_FALSE(Shown(preview).isValid()) << "the file selected before still shows";
        ASSERT_TRUE(QTest::qWaitFor([&] { return older.ReaderWaiting(); }, kPatienceMs));

        HeldBackFile newer(folder, QStringLiteral("newer%1.bmp").arg(round));
        preview.ShowFile(c.bytes.isNull() ? QString() : newer.Path());
        older.Release(Filled(Qt::blue));
        if (!c.bytes.isNull()) {
            // The newer file is read beside the older one, which no longer matters.
            ASSERT_TRUE(QTest::qWaitFor([&] { return newer.ReaderWaiting(); }, kPatienceMs));
            EXPECT_FALSE(Shown(preview).isValid())
                << "the older file shows: " << Shown(preview).name().toStdString();
            newer.Release(c.bytes);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.Busy(); }, kPatienceMs));
        if (c.shown.isValid()) {
            EXPECT_TRUE(Near(Shown(preview), c.shown, 24)) << Shown(preview).name().toStdString();
        } else {
            EXPECT_FALSE(Shown(preview).isValid()) << Shown(preview).name().toStdString();
        }
    }
}

}  // namespace
}  // namespace kestrovan
