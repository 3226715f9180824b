#include "app/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/language/Language.h"

namespace kestrovan {
namespace {

// The options QApplication takes out of the arguments itself on this system (X11, Qt 6), by
// name. While one may be among the arguments, only the application can say what is left.
const QStringList kQtOptions = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("reverse"),
    QStringLiteral("session"),
    QStringLiteral("display"),
    QStringLiteral("geometry"),
    QStringLiteral("title"),
    QStringLiteral("icon"),
    QStringLiteral("name"),
    QStringLiteral("nograb"),
    QStringLiteral("dograb"),
    QStringLiteral("visual"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("widgetcount"),
    QStringLiteral("testability"),
    QStringLiteral("qmljsdebugger"),
};

// The program's options, with their texts in the language installed when it is made. Qt's own
// options are single-dash words, so ours are read the same way: "-platform" is one name, not
// seven letters.
class Options {
  public:
    Options() {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QCoreApplication::translate(
            "kestrovan::CommandLine",
            "Тренировка зрительного воображения с помощью послеобразов."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(
            QCoreApplication::translate("kestrovan::CommandLine", "файл"),
            QCoreApplication::translate(
                "kestrovan::CommandLine",
                "Картинка, которую открыть вместо встроенной: JPEG, BMP, ICO, EMF или WMF."),
            QCoreApplication::translate("kestrovan::CommandLine", "[файл]"));
    }

    // Whether the arguments ask only for something the terminal shows.
    bool AnswerOnly(const QStringList& arguments) {
        if (!parser.parse(arguments)) {
            for (const QString& name : parser.unknownOptionNames()) {
                if (kQtOptions.contains(name)) {
                    return false;
                }
            }
            return true;
        }
        return AsksForText() || parser.positionalArguments().size() > 1;
    }

    bool AsksForText() const {
        return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
               parser.isSet(QStringLiteral("version"));
    }

    // What was asked for, on standard output, and the exit code.
    static int Print(const QString& text) {
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return EXIT_SUCCESS;
    }

    // A mistake: what is wrong and the usage, on standard error, and the exit code.
    int Mistake(const QString& message) const {
        const QString text =
            QStringLiteral("%1: %2\n\n%3")
                .arg(QCoreApplication::applicationName(), message, parser.helpText());
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return EXIT_FAILURE;
    }

    QCommandLineParser parser;
};

QStringList LocalArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// A file named relative to the working directory, or as a local file:// URL, which some file
// managers pass even for a plain file name.
QString AbsolutePath(const QString& argument) {
    if (argument.startsWith(QLatin1String("file://"))) {
        const QUrl url(argument);
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return argument.isEmpty() ? QString() : QFileInfo(argument).absoluteFilePath();
}

}  // namespace

std::optional<int> AnswerWithoutWindowSystem(int argc, char** argv) {
    if (argc <= 1 || !Options().AnswerOnly(LocalArguments(argc, argv))) {
        return std::nullopt;
    }
    // Qt's parser writes --help-all with the options of the application it runs in: a real
    // QApplication, on the platform that needs no display.
    char platformOption[] = "-platform";
    char platform[] = "minimal";
    std::vector<char*> arguments{argv[0], platformOption, platform};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    int count = static_cast<int>(arguments.size()) - 1;
    const QApplication application(count, arguments.data());
    SetUpLanguage();
    return ReadCommandLine(QCoreApplication::arguments()).exitCode.value_or(EXIT_SUCCESS);
}

CommandLine ReadCommandLine(const QStringList& arguments) {
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTROVAN_VERSION));
    Options options;
    QCommandLineParser& parser = options.parser;
    if (!parser.parse(arguments)) {
        return {options.Mistake(parser.errorText()), {}};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return {options.Print(QStringLiteral("%1 %2\n").arg(
                    QCoreApplication::applicationName(), QCoreApplication::applicationVersion())),
                {}};
    }
    if (parser.isSet(QStringLiteral("help"))) {
        return {options.Print(parser.helpText()), {}};
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Only Qt lists its own options: it prints and ends the program through exit(), so this
        // is asked before the run makes anything (its temporary folder) that would be left.
        parser.process(arguments);
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return {options.Mistake(QCoreApplication::translate(
                                    "kestrovan::CommandLine",
                                    "Лишний аргумент «%1»: можно назвать только один файл.")
                                    .arg(files.at(1))),
                {}};
    }
    return {std::nullopt, files.isEmpty() ? QString() : AbsolutePath(files.first())};
}

}  // namespace kestrovan
