#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrovan {

// What the command line `kestrovan [options] [FILE]` asks for.
struct CommandLine {
    // Set when the command line has been answered on the terminal (--help, --version, a
    // mistake): the program ends with this code. --help-all ends the program itself, with 0, as
    // Qt's parser does.
    std::optional<int> exitCode;
    // The picture to open at start, as an absolute path; empty when none is named.
    QString file;
};

// Before the window system is opened: --help, --version and a mistake in the command line are
// answered on the terminal in the user's language, with no display needed, and the exit code is
// returned. Nothing when the program is to start, or when an argument may be one of Qt's own
// options (-platform, -style...), which only the real application reads.
std::optional<int> AnswerWithoutWindowSystem(int argc, char** argv);

// Once the application has taken out Qt's own options and the language is set: the file to
// open, or the answer. No arguments at all ask for nothing.
CommandLine ReadCommandLine(const QStringList& arguments);

}  // namespace kestrovan
