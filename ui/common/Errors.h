#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace kestrovan {

// A failure a handler raises for the user to see; the message is UTF-8.
class EError : public std::runtime_error {
  public:
    explicit EError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// Where failures from handlers are shown. By default a modal error box (the message, an error
// icon, OK); tests put a recorder here so nothing blocks.
using ErrorSink = std::function<void(const QString& message)>;
ErrorSink SetErrorSink(ErrorSink sink);  // returns the previous sink
void ShowErrorBox(const QString& message);

// The one place that catches what a handler throws: the message goes to the error box and the
// program carries on in whatever state the handler had reached. Every handler runs through it
// (timer ticks and modal windows run nested event loops, so each handler catches its own).
template <class Handler>
void RunGuarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& failure) {
        ShowErrorBox(QString::fromUtf8(failure.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

}  // namespace kestrovan
