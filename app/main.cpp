// Kestrovan: start-up, the message loop and the exit code.
#include "app/Startup.h"

int main(int argc, char** argv) {
    return kestrovan::RunProgram(argc, argv);
}
