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

    // A file named on the command line: opened as a dropped file is, read off the window's
    // thread; it wins over the photo remembered for the start. Called before Show.
    void OpenFromCommandLine(const QString& path);
    void Show();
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
