#include "ui/picture/OpenPicture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QVBoxLayout>

#include "ui/library/PictureLoader.h"
#include "ui/picture/DialogFit.h"
#include "ui/picture/FileTypeFilter.h"
#include "ui/picture/PicturePreview.h"
#include "ui/vcl/DialogEnd.h"

namespace kestrovan {
namespace {

class FilePictureDialog final : public PictureDialog {
  public:
    FilePictureDialog(QWidget* owner, PictureLibrary& pictures)
        : dialog_(owner), pictures_(pictures) {
        dialog_.setOption(QFileDialog::DontUseNativeDialog);
        dialog_.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
        dialog_.setAcceptMode(QFileDialog::AcceptOpen);
        dialog_.setSizeGripEnabled(true);
        dialog_.resize(860, 500);  // room for the file list's columns beside the preview
        new FileTypeFilter(dialog_, PictureNameFilters());
        AddPreview();
        FitDialogTexts(dialog_);
    }

    std::optional<QString> Execute(PictureChoice& choice) override {
        const DialogInputEnd endInput(dialog_);
        invert_->setChecked(choice.look.invert);
        fit_->setChecked(choice.look.fitToWindow);
        startup_->setChecked(choice.openAtStartup);
        if (!choice.file.isEmpty()) {
            dialog_.selectFile(choice.file);
            preview_->ShowFile(choice.file);
        }
        const bool accepted =
            dialog_.exec() == QDialog::Accepted && !dialog_.selectedFiles().isEmpty();
        choice.look = {invert_->isChecked(), fit_->isChecked()};
        choice.openAtStartup = startup_->isChecked();
        if (!accepted) {
            return std::nullopt;
        }
        choice.file = dialog_.selectedFiles().first();
        return choice.file;
    }

  private:
    // The preview with the look's two boxes and the start-up box under it, in a column beside
    // the file list.
    void AddPreview() {
        auto* side = new QWidget(&dialog_);
        auto* column = new QVBoxLayout(side);
        column->setContentsMargins(0, 0, 0, 0);
        preview_ = new PicturePreview(side, pictures_);
        invert_ = new QCheckBox(
            QCoreApplication::translate("kestrovan::PictureDialog", "инвертировать цвета"), side);
        invert_->setObjectName(QStringLiteral("invertBox"));
        fit_ = new QCheckBox(
            QCoreApplication::translate("kestrovan::PictureDialog", "уменьшить до окна"), side);
        fit_->setObjectName(QStringLiteral("fitBox"));
        startup_ = new QCheckBox(
            QCoreApplication::translate("kestrovan::PictureDialog", "открывать при запуске"), side);
        startup_->setObjectName(QStringLiteral("startupBox"));
        column->addWidget(preview_);
        column->addWidget(invert_);
        column->addWidget(fit_);
        column->addWidget(startup_);
        column->addStretch();
        if (auto* grid = qobject_cast<QGridLayout*>(dialog_.layout())) {
            grid->addWidget(side, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
        }
        QObject::connect(&dialog_, &QFileDialog::currentChanged, preview_,
                         [this](const QString& path) { preview_->ShowFile(path); });
        QObject::connect(invert_, &QCheckBox::toggled, preview_,
                         [this](bool checked) { preview_->SetInverted(checked); });
    }

    QFileDialog dialog_;
    PictureLibrary& pictures_;
    PicturePreview* preview_ = nullptr;
    QCheckBox* invert_ = nullptr;
    QCheckBox* fit_ = nullptr;
    QCheckBox* startup_ = nullptr;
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

std::unique_ptr<PictureDialog> CreateFilePictureDialog(QWidget* owner, PictureLibrary& pictures) {
    return std::make_unique<FilePictureDialog>(owner, pictures);
}

}  // namespace kestrovan
