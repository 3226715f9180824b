#pragma once

#include <QObject>
#include <QStringList>

class QFileDialog;
class QFileSystemModel;

namespace kestrovan {

// Makes the file dialog list the files of the chosen file type.
//
// Qt's file dialog takes each type's patterns from its label, split at blanks, but the labels of
// this program join them with ";" ("All (*.jpg;*.jpeg;...)"), which Qt reads as one pattern
// that matches no file. So the patterns of the chosen type are set on the dialog's own file
// model here. That model is private to the dialog: it is reached through the proxy model the
// dialog is given, and this must run after the dialog's own handler, which sets Qt's reading of
// the label. Qt handles the type box's `activated` itself and emits `filterSelected` from the
// later `textActivated`, which is what this listens to. The window tests choose a type through
// the real type box and check the model's patterns, so a Qt update that changes this order or
// the model's place fails there.
class FileTypeFilter : public QObject {
  public:
    // `filters` are the type labels, in the order PicturePatternsOfFilter numbers them.
    FileTypeFilter(QFileDialog& dialog, QStringList filters);

    // Sets the patterns of the type labelled `filter` on the dialog's file model.
    void Apply(const QString& filter);

  private:
    QFileSystemModel* Model() const;

    QFileDialog& dialog_;
    QStringList filters_;
};

}  // namespace kestrovan
