#pragma once

#include <QString>

#include <memory>

namespace kestrovan {

class PictureLibrary;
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

    // Opens the picture of the start and shows the main window. `commandLineFile`, a file named
    // on the command line, opens as a dropped file does, and then the photo remembered for the
    // start is not read at all; with no file named, the remembered photo opens.
    void Show(const QString& commandLineFile = {});
    TForm1& MainWindow() { return *Form1; }
    PictureLibrary& Pictures() { return *pictures_; }

  private:
    // The instruction window takes a while to lay out its text, and nobody can ask for it
    // before the main window shows: it is created once the main window has been painted and
    // the picture of the start shows (or could not be opened), so that it holds up neither;
    // a click on the instruction button before then creates it at once.
    void CreateInstructionWindowWhenStarted();
    TForm2& InstructionWindow();

    std::unique_ptr<PictureLibrary> pictures_;  // outlives the windows that show its pictures
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm2> Form2;
};

}  // namespace kestrovan
