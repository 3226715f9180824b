#include "ui/common/LazyIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace kestrovan {
namespace {

class LazyPngIconEngine : public QIconEngine {
  public:
    explicit LazyPngIconEngine(std::map<int, QString> filesBySize)
        : filesBySize_(std::move(filesBySize)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = Side(size);
        if (side == 0) {
            return {};
        }
        QPixmap drawn = Read(side);
        const int wanted = qMin(size.width(), size.height());
        if (!drawn.isNull() && drawn.width() > wanted) {
            drawn = drawn.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = Side(size);
        const int wanted = qMin(side, qMin(size.width(), size.height()));
        return side == 0 ? QSize() : QSize(wanted, wanted);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const auto& [side, file] : filesBySize_) {
            sizes.append(QSize(side, side));
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new LazyPngIconEngine(filesBySize_); }
    QString key() const override { return QStringLiteral("LazyPngIconEngine"); }
    bool isNull() override { return filesBySize_.empty(); }

  private:
    // The file to draw `size` from: the smallest that is at least as large, else the largest.
    int Side(const QSize& size) const {
        if (filesBySize_.empty() || size.isEmpty()) {
            return 0;
        }
        const auto fitting = filesBySize_.lower_bound(qMin(size.width(), size.height()));
        return fitting != filesBySize_.end() ? fitting->first : filesBySize_.rbegin()->first;
    }

    QPixmap Read(int side) {
        if (const auto kept = read_.find(side); kept != read_.end()) {
            return kept->second;
        }
        // The format is named, so no plugin is asked to guess it.
        QImageReader reader(filesBySize_.at(side), "png");
        reader.setAutoDetectImageFormat(false);
        const QPixmap drawn = QPixmap::fromImage(reader.read());
        read_.emplace(side, drawn);
        return drawn;
    }

    std::map<int, QString> filesBySize_;
    std::map<int, QPixmap> read_;
};

}  // namespace

QIcon LazyPngIcon(std::map<int, QString> filesBySize) {
    return QIcon(new LazyPngIconEngine(std::move(filesBySize)));
}

}  // namespace kestrovan
