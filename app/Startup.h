#pragma once

#include <functional>

namespace kestrovan {

class Application;

// What a caller of RunProgram may watch. The program itself watches nothing; the start-up bench
// prints when each step is done, and reaches the windows before they show.
struct StartupWatch {
    // Called with a short name as each step of the start is done.
    std::function<void(const char* step)> stepDone;
    // Called once the windows are made, before the main window shows.
    std::function<void(Application& program)> beforeShow;
};

// The whole program from the command line to the end of its message loop, the one path every
// start takes: --help and its kind answered without a display, the application object, the
// language, the command line, Qt's settings folder of this run, the style and icon, the windows,
// the picture of the start, the loop. Returns the exit code.
int RunProgram(int argc, char** argv, const StartupWatch& watch = {});

}  // namespace kestrovan
