// The program's icon: each size is drawn from its own file, read only when that size is asked
// for, and a file that cannot be read gives nothing rather than a crash.
#include "ui/common/LazyIcon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace kestrovan {
namespace {

// A square PNG of one colour.
QString WriteSquare(const QTemporaryDir& folder, int side, QColor colour) {
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(colour);
    const QString path = folder.filePath(QStringLiteral("%1.png").arg(side));
    EXPECT_TRUE(square.save(path, "PNG"));
    return path;
}

QColor CentreOf(const QPixmap& drawn) {
    return drawn.toImage().pixelColor(drawn.width() / 2, drawn.height() / 2);
}

TEST(LazyIconTest, EachSizeIsDrawnFromTheNearestFileNotSmallerThanIt) {
    QTemporaryDir folder;
    const QIcon icon = LazyPngIcon({{16, WriteSquare(folder, 16, Qt::red)},
                                    {32, WriteSquare(folder, 32, Qt::green)},
                                    {64, WriteSquare(folder, 64, Qt::blue)}});
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
    struct Row {
        int asked;
        int side;  // of what is drawn
        QColor colour;
    };
    const Row rows[] = {
        {16, 16, Qt::red},   {8, 8, Qt::red},    {17, 17, Qt::green},
        {32, 32, Qt::green}, {48, 48, Qt::blue}, {128, 64, Qt::blue},  // never blown up
    };
    for (const Row& row : rows) {
        const QPixmap drawn = icon.pixmap(QSize(row.asked, row.asked));
        EXPECT_EQ(drawn.size(), QSize(row.side, row.side)) << "asked " << row.asked;
        EXPECT_EQ(CentreOf(drawn), row.colour) << "asked " << row.asked;
    }
}

TEST(LazyIconTest, AFileIsReadWhenItsSizeIsFirstAskedForAndABrokenOneGivesNothing) {
    QTemporaryDir folder;
    const QString small = WriteSquare(folder, 16, Qt::red);
    const QString large = WriteSquare(folder, 32, Qt::red);
    const QIcon icon = LazyPngIcon({{16, small}, {32, large}});
    // Changed after the icon was made: what shows is what the files hold when asked.
    WriteSquare(folder, 16, Qt::yellow);
    QFile broken(large);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("\x89PNG\r\n\x1a\n not a picture");
    broken.close();
    EXPECT_EQ(CentreOf(icon.pixmap(QSize(16, 16))), QColor(Qt::yellow));
    EXPECT_TRUE(icon.pixmap(QSize(32, 32)).isNull());
    EXPECT_TRUE(LazyPngIcon({}).isNull());
}

}  // namespace
}  // namespace kestrovan
