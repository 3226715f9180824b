#include "ui/common/Errors.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrovan {
namespace {

void ShowModalErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kestrovan"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

ErrorSink& CurrentSink() {
    static ErrorSink sink = ShowModalErrorBox;
    return sink;
}

}  // namespace

ErrorSink SetErrorSink(ErrorSink sink) {
    ErrorSink previous = std::move(CurrentSink());
    CurrentSink() = sink ? std::move(sink) : ErrorSink(ShowModalErrorBox);
    return previous;
}

void ShowErrorBox(const QString& message) {
    CurrentSink()(message);
}

}  // namespace kestrovan
