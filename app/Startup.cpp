#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

#include "app/CommandLine.h"
#include "ui/Application.h"
#include "ui/common/LazyIcon.h"
#include "ui/common/QtSettings.h"
#include "ui/language/Language.h"

namespace kestrovan {
namespace {

// The class of a failure as the user is told it ("EError", "EMediaError"...).
QString FailureKind(const std::exception& failure) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 ? demangled.get() : typeid(failure).name());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// A failure while the main window is created ends the program: the fatal box and the same text
// on standard error, then exit code 1. No window has been shown.
int FailStartup(const std::exception& failure) {
    const QString text = QStringLiteral("Exception %1 in module kestrovan.\n%2")
                             .arg(FailureKind(failure), QString::fromUtf8(failure.what()));
    std::fprintf(stderr, "Application Error: %s\n", text.toUtf8().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                    QMessageBox::Ok);
    if (qEnvironmentVariableIsEmpty("KESTROVAN_NO_FATAL_BOX")) {
        box.exec();
    }
    return 1;
}

// The program's icon for its windows and the taskbar, in the sizes the desktop picks from; each
// is read when the desktop first asks for it.
QIcon ApplicationIcon() {
    std::map<int, QString> files;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        files.emplace(
            size,
            QStringLiteral(":/icons/hicolor/%1x%1/apps/example.kestrovan.Kestrovan.png").arg(size));
    }
    return LazyPngIcon(std::move(files));
}

void StepDone(const StartupWatch& watch, const char* step) {
    if (watch.stepDone) {
        watch.stepDone(step);
    }
}

}  // namespace

int RunProgram(int argc, char** argv, const StartupWatch& watch) {
    if (const std::optional<int> answered = AnswerWithoutWindowSystem(argc, argv)) {
        return *answered;
    }
    QApplication application(argc, argv);
    StepDone(watch, "application object");
    // Before any window is made: each text is read once, when its control is created.
    SetUpLanguage();
    StepDone(watch, "language");
    // Before this run makes anything to clean up: --help-all leaves through Qt's parser.
    const CommandLine commandLine = ReadCommandLine(QCoreApplication::arguments());
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    StepDone(watch, "command line");
    // Qt's own settings (its file dialog's state) stay in a folder of this run: the program
    // writes no file the user did not ask for, nor the one every Qt program shares.
    const QTemporaryDir qtSettings;
    if (qtSettings.isValid()) {
        KeepQtSettingsIn(qtSettings.path());
    }
    StepDone(watch, "Qt settings folder");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    StepDone(watch, "style");
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kestrovan.Kestrovan"));
    StepDone(watch, "icon");
    std::unique_ptr<Application> program;
    try {
        program = std::make_unique<Application>();
    } catch (const std::exception& failure) {
        return FailStartup(failure);
    }
    StepDone(watch, "windows made");
    if (watch.beforeShow) {
        watch.beforeShow(*program);
    }
    program->Show(commandLine.file);
    StepDone(watch, "shown");
    return QApplication::exec();
}

}  // namespace kestrovan
