// A metafile fitted large in the picture box: drawn on a worker at the size it shows at, never
// played on the window's thread, and once finished showing exactly what a direct paint shows,
// again after the box changes size.
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"
#include "ui/common/Picture.h"
#include "ui/vcl/Controls.h"

namespace kestrovan {
namespace {

using test::EmfBuilder;

// The real metafile, noting every thread that plays it; the worker's play waits at a gate that
// the test opens, so that the window can be seen painting while the render is still running.
class WatchedPicture final : public Picture {
  public:
    explicit WatchedPicture(std::shared_ptr<Picture> inner) : inner_(std::move(inner)) {
        gate_ = opener_.get_future().share();
    }
    QSize Size() const override { return inner_->Size(); }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        Note();
        return inner_->Draw(painter, origin);
    }
    bool DrawsAnywhere() const override { return inner_->DrawsAnywhere(); }
    void DrawAnywhere(QPainter& painter, QPoint origin, const DrawStop* stop) const override {
        Note();
        gate_.wait_for(std::chrono::seconds(10));
        inner_->DrawAnywhere(painter, origin, stop);
    }

    void OpenGate() { opener_.set_value(); }
    int Plays() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(players_.size());
    }
    int PlaysOn(std::thread::id thread) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(players_.begin(), players_.end(), thread));
    }

  private:
    void Note() const {
        std::lock_guard lock(mutex_);
        players_.push_back(std::this_thread::get_id());
    }

    std::shared_ptr<Picture> inner_;
    std::promise<void> opener_;
    std::shared_future<void> gate_;
    mutable std::mutex mutex_;
    mutable std::vector<std::thread::id> players_;
};

// A drawing of 4000 x 3000 with soft edges and overlaps everywhere, fitted to a full screen.
std::shared_ptr<Picture> FittedDrawing(bool invert) {
    EmfBuilder builder;
    builder.FrameSize(4000, 3000);
    for (int i = 0; i < 40; ++i) {
        builder.SolidBrush(1, i % 3 == 0 ? test::kRed : (i % 3 == 1 ? test::kGreen : test::kBlue))
            .Select(1)
            .Ellipse(i * 97, i * 61, 1500 + i * 57, 1100 + i * 43)
            .Rectangle(3900 - i * 91, i * 70, 3990 - i * 60, 400 + i * 63);
    }
    PictureResult read = test::Read(builder.Build());
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    PictureOptions options;
    options.room = QSize(1920, 1080);
    options.invert = invert;
    return ApplyOptions(std::move(read.picture), options);
}

QImage Filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QImage OnWhite(QSize size) {
    return Filled(size, Qt::white);
}

// What the box shows over the window's `backdrop`.
QImage Shown(TImage& box, QColor backdrop = Qt::white) {
    QImage image = Filled(box.size(), backdrop);
    box.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// What a paint straight onto the box shows: the picture stretched to the box's size.
QImage Direct(Picture& picture, QSize size, QColor backdrop = Qt::white) {
    QImage image = Filled(size, backdrop);
    QPainter painter(&image);
    painter.scale(qreal(size.width()) / picture.Size().width(),
                  qreal(size.height()) / picture.Size().height());
    picture.Draw(painter, QPoint(0, 0));
    return image;
}

int DifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return a.width() * a.height() + 1;
    }
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return different;
}

// Waits until the box shows `expected`; the count of pixels that still differ.
int WaitToShow(TImage& box, const QImage& expected, QColor backdrop = Qt::white) {
    int different = -1;
    const bool shown = QTest::qWaitFor(
        [&] {
            different = DifferentPixels(Shown(box, backdrop), expected);
            return different == 0;
        },
        10000);
    return shown ? 0 : different;
}

TEST(PictureRender, AFittedMetafileIsDrawnOffTheWindowsThreadAndShowsAsADirectPaint) {
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "as drawn");
        const std::shared_ptr<Picture> drawing = FittedDrawing(invert);
        ASSERT_TRUE(drawing);
        auto watched = std::make_shared<WatchedPicture>(drawing);
        const std::thread::id window = std::this_thread::get_id();

        TImage box(nullptr);
        box.SetPicture(watched);
        ASSERT_EQ(box.size(), QSize(1440, 1080));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        box.repaint();  // the paint returns while the worker's play waits at the gate
        EXPECT_EQ(watched->PlaysOn(window), 0) << "the window's thread played the metafile";
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched->Plays() > 0; }, 10000))
            << "no render started";
        watched->OpenGate();
        EXPECT_EQ(WaitToShow(box, Direct(*drawing, box.size())), 0);

        box.ShowScaled(QSize(960, 720));
        box.repaint();
        EXPECT_EQ(WaitToShow(box, Direct(*drawing, box.size())), 0) << "after the new size";
        EXPECT_EQ(watched->PlaysOn(window), 0) << "the window's thread played the metafile";
    }
}

// A 4 x 1 picture of red, green, blue and white stretched over (0, 0, 80, 40) of a 96 pixel
// square, ANDed with what lies beneath it (SRCAND): over white it shows its colours, over black
// nothing.
std::shared_ptr<Picture> AndedBitmap() {
    test::Bytes dib;
    dib.U32(40).I32(4).I32(1).U16(1).U16(24).U32(0).U32(12).I32(0).I32(0).U32(0).U32(0);
    dib.U8(0).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0xFF).U8(0).U8(0).U8(0xFF).U8(0xFF).U8(0xFF);
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0F);
    test::Bytes record;
    record.U32(77).U32(static_cast<std::uint32_t>(108 + dib.size()));  // EMR_STRETCHBLT
    record.I32(0).I32(0).I32(79).I32(39).I32(0).I32(0).I32(80).I32(40).U32(0x008800C6);
    record.I32(0).I32(0).U32(one).U32(0).U32(0).U32(one).U32(0).U32(0);
    record.U32(0).U32(0).U32(108).U32(40).U32(148).U32(12).I32(4).I32(1);
    record.Append(dib.data());
    PictureResult read = test::Read(EmfBuilder().Raw(record.data()).Build());
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    return std::move(read.picture);
}

// A record that mixes its image with what lies beneath meets the window's own background in
// the worker's render, as in a direct paint; a background switched shows a render made over
// it, never one made over the other.
TEST(PictureRender, ARasterOperationMeetsTheWindowsBackgroundAsInADirectPaint) {
    const std::shared_ptr<Picture> anded = AndedBitmap();
    ASSERT_TRUE(anded);
    ASSERT_TRUE(anded->DrawsAnywhere());
    TImage box(nullptr);
    box.SetBackdrop(Qt::white);
    box.SetPicture(anded);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    for (const QColor backdrop : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::white)}) {
        SCOPED_TRACE(backdrop.name().toStdString());
        box.SetBackdrop(backdrop);
        box.repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box.AwaitsRender(); }, 10000))
            << "no render came";
        const QImage direct = Direct(*anded, box.size(), backdrop);
        EXPECT_EQ(DifferentPixels(Shown(box, backdrop), direct), 0);
    }
}

// A render that never ends by itself: it waits until the gate opens or it is told to stop, then
// plays the real metafile (which, told to stop, plays nothing more).
class HeldRender final : public Picture {
  public:
    explicit HeldRender(std::shared_ptr<Picture> inner) : inner_(std::move(inner)) {}
    QSize Size() const override { return inner_->Size(); }
    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        return inner_->Draw(painter, origin);
    }
    bool DrawsAnywhere() const override { return true; }
    void DrawAnywhere(QPainter& painter, QPoint origin, const DrawStop* stop) const override {
        begun_.store(true);
        while (!open_.load() && !(stop != nullptr && stop->load())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        inner_->DrawAnywhere(painter, origin, stop);
    }
    bool Begun() const { return begun_.load(); }
    void Open() { open_.store(true); }

  private:
    std::shared_ptr<Picture> inner_;
    mutable std::atomic<bool> begun_{false};
    std::atomic<bool> open_{false};
};

// The program's end waits for the application's workers: a render of the picture box still
// running when the box goes must end without its gate opening, and so it does, stopped. The
// player itself, told to stop, plays no record more.
TEST(PictureRender, ARenderStillRunningWhenTheBoxGoesHoldsUpNothing) {
    const std::shared_ptr<Picture> drawing = FittedDrawing(false);
    ASSERT_TRUE(drawing);
    auto held = std::make_shared<HeldRender>(drawing);
    {
        TImage box(nullptr);
        box.SetPicture(held);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        box.repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held->Begun(); }, 10000)) << "no render started";
    }
    const bool ended = QThreadPool::globalInstance()->waitForDone(10000);
    held->Open();  // so that a failure here does not hold up the tests' own end
    EXPECT_TRUE(ended) << "the render went on after the box had gone";

    const QSize size(400, 300);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "told to stop" : "played whole");
        QImage image = OnWhite(size);
        {
            QPainter painter(&image);
            const DrawStop stop(stopped);
            painter.scale(qreal(size.width()) / drawing->Size().width(),
                          qreal(size.height()) / drawing->Size().height());
            drawing->DrawAnywhere(painter, QPoint(0, 0), &stop);
        }
        const int drawn = DifferentPixels(image, OnWhite(size));
        if (stopped) {
            EXPECT_EQ(drawn, 0) << "the player went on after it was told to stop";
        } else {
            EXPECT_GT(drawn, 0) << "the drawing drew nothing";
        }
    }
}

}  // namespace
}  // namespace kestrovan
