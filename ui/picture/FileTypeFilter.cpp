#include "ui/picture/FileTypeFilter.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include "ui/picture/OpenPicture.h"

namespace kestrovan {

FileTypeFilter::FileTypeFilter(QFileDialog& dialog, QStringList filters)
    : QObject(&dialog), dialog_(dialog), filters_(std::move(filters)) {
    dialog_.setProxyModel(new QSortFilterProxyModel(&dialog_));
    dialog_.setNameFilters(filters_);
    QObject::connect(&dialog_, &QFileDialog::filterSelected, this,
                     [this](const QString& filter) { Apply(filter); });
    Apply(filters_.first());
}

QFileSystemModel* FileTypeFilter::Model() const {
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(dialog_.proxyModel());
    return proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
}

void FileTypeFilter::Apply(const QString& filter) {
    const int index = static_cast<int>(filters_.indexOf(filter));
    if (QFileSystemModel* model = Model(); model != nullptr && index >= 0) {
        model->setNameFilters(PicturePatternsOfFilter(index));
    }
}

}  // namespace kestrovan
