#include "ui/picture/OpenPicture.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>

#include "ui/common/Errors.h"
#include "ui/picture/PictureLoader.h"
#include "ui/vcl/Controls.h"
#include "ui/vcl/DialogEnd.h"

namespace kestrovan {
namespace {

constexpr int kPreviewSide = 160;

// Shows the selected file as the program would, scaled down to fit the preview box.
class PicturePreview : public QLabel {
  public:
    explicit PicturePreview(QWidget* parent) : QLabel(parent) {
        setFixedSize(kPreviewSide, kPreviewSide);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }

    void ShowFile(const QString& path) {
        PictureResult result = LoadPictureFile(path);
        if (!result.ok() || result.picture->Size().isEmpty()) {
            setPixmap(QPixmap());
            setText(QString());
            return;
        }
        setPixmap(Render(*result.picture));
    }

  private:
    QPixmap Render(Picture& picture) const {
        const QSize natural = picture.Size();
        const QSize fitted = natural.scaled(kPreviewSide - 4, kPreviewSide - 4, Qt::KeepAspectRatio)
                                 .boundedTo(natural);
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap(fitted * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(qreal(fitted.width()) / natural.width(),
                      qreal(fitted.height()) / natural.height());
        (void)picture.Draw(painter, QPoint(0, 0));  // damage shows when the picture is opened
        return pixmap;
    }
};

// Qt's filter syntax separates patterns with blanks while the list shows them joined by ";", so
// the dialog's own filtering is replaced by ours on its file model.
class FilePictureDialog final : public PictureDialog {
  public:
    explicit FilePictureDialog(QWidget* owner) : dialog_(owner) {
        dialog_.setOption(QFileDialog::DontUseNativeDialog);
        dialog_.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
        dialog_.setAcceptMode(QFileDialog::AcceptOpen);
        dialog_.setSizeGripEnabled(true);
        dialog_.resize(860, 500);  // room for the file list's columns beside the preview
        dialog_.setProxyModel(new QSortFilterProxyModel(&dialog_));
        dialog_.setNameFilters(PictureNameFilters());
        AddPreview();
        QObject::connect(&dialog_, &QFileDialog::filterSelected, &dialog_,
                         [this](const QString& filter) { ApplyFilter(filter); });
        ApplyFilter(PictureNameFilters().first());
    }

    std::optional<QString> Execute() override {
        const DialogInputEnd endInput(dialog_);
        if (!lastFile_.isEmpty()) {
            dialog_.selectFile(lastFile_);
        }
        if (dialog_.exec() != QDialog::Accepted || dialog_.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        lastFile_ = dialog_.selectedFiles().first();
        return lastFile_;
    }

  private:
    void AddPreview() {
        auto* grid = qobject_cast<QGridLayout*>(dialog_.layout());
        preview_ = new PicturePreview(&dialog_);
        if (grid != nullptr) {
            grid->addWidget(preview_, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
        }
        QObject::connect(&dialog_, &QFileDialog::currentChanged, preview_,
                         [this](const QString& path) { preview_->ShowFile(path); });
    }

    void ApplyFilter(const QString& filter) {
        const int index = static_cast<int>(PictureNameFilters().indexOf(filter));
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(dialog_.proxyModel());
        auto* model = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        if (model != nullptr && index >= 0) {
            model->setNameFilters(PicturePatternsOfFilter(index));
        }
    }

    QFileDialog dialog_;
    PicturePreview* preview_ = nullptr;
    QString lastFile_;
};

QString Pattern(const PictureFormat& format) {
    return QStringLiteral("*.") + format.extension;
}

}  // namespace

QStringList PictureNameFilters() {
    QStringList all;
    QStringList filters;
    for (const PictureFormat& format : PictureFormats()) {
        all << Pattern(format);
        filters << QStringLiteral("%1 (%2)").arg(format.description, Pattern(format));
    }
    filters.prepend(QStringLiteral("All (%1)").arg(all.join(QLatin1Char(';'))));
    return filters;
}

QStringList PicturePatternsOfFilter(int filterIndex) {
    const auto& formats = PictureFormats();
    QStringList patterns;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (filterIndex == 0 || static_cast<std::size_t>(filterIndex) == i + 1) {
            patterns << Pattern(formats[i]);  // the file model ignores letter case
        }
    }
    return patterns;
}

std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner) {
    return std::make_unique<FilePictureDialog>(owner);
}

void OpenPicture(PictureDialog& dialog, TImage& image) {
    const std::optional<QString> path = dialog.Execute();
    if (!path) {
        return;
    }
    PictureResult result = LoadPictureFile(*path);
    if (!result.ok()) {
        throw EError(result.error);
    }
    image.SetPicture(std::move(result.picture));
}

}  // namespace kestrovan
