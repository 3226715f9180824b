#include "ui/picture/DialogFit.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>

#include <algorithm>

namespace kestrovan {
namespace {

enum Column { kName = 0, kSize = 1, kType = 2, kDate = 3 };

// The sidebar never takes more than this share of the dialog: a long folder name is elided
// rather than squeeze the file list.
constexpr int kSidebarMostPercent = 30;

void FitSidebar(QFileDialog& dialog) {
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (sidebar == nullptr) {
        return;
    }
    const QAbstractItemView& view = *sidebar;
    const QMargins margins = sidebar->contentsMargins();
    const int wanted = view.sizeHintForColumn(0) + 2 * sidebar->spacing() + margins.left() +
                       margins.right() + sidebar->frameWidth();
    // The splitter keeps the sidebar at least this wide, whatever width it had last time.
    sidebar->setMinimumWidth(std::min(wanted, dialog.width() * kSidebarMostPercent / 100));
}

void FitColumns(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) {
        return;
    }
    QHeaderView* header = list->header();
    if (header->count() <= kDate) {
        return;
    }
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (const int column : {kSize, kType, kDate}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace

void FitDialogTexts(QFileDialog& dialog) {
    FitSidebar(dialog);
    FitColumns(dialog);
}

}  // namespace kestrovan
