#pragma once

#include <QString>

#include <memory>

namespace kestrovan {

class TForm1;
class TForm2;

// The program's two windows, created in order at start-up and released at exit. Creating the
// main window opens the sound; a failure there propagates, and the instruction window is then
// never created.
class Application {
  public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void Show();
    // A picture file named on the command line, before Show(). One that cannot be opened leaves
    // the picture as it was, and the error box says why once the window is up.
    void OpenFromCommandLine(const QString& path);
    TForm1& MainWindow() { return *Form1; }

  private:
    // The instruction window takes a while to lay out its text, and nobody can ask for it
    // before the main window shows: it is created here, once, right after the main window's
    // first paint, and handed to the instruction button.
    void CreateInstructionWindow();

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
};

}  // namespace kestrovan
