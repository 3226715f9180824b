// Test entry for widget tests: one QApplication for the whole program, offscreen by default.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/common/QtSettings.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Settings go to a folder of this run's own: the user's never reach a test, and tests that
    // remember something find it there.
    QTemporaryDir config;
    if (!config.isValid()) {
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // No test plays to the machine's sound unless it says so: no sound server (the socket named
    // cannot exist) and no ALSA device. Tests that play to a server or a device set up their own.
    setenv("PULSE_SERVER", "unix:/nonexistent/kestrovan-tests-play-to-no-server", 0);
    setenv("ALSA_CONFIG_PATH", KESTROVAN_SOURCE_DIR "/tests/sound/fixtures/no-sound-device.conf",
           0);
    // A desktop session always has a runtime folder; without one the sound server's client
    // library would keep its notes in the settings folder, which some tests check stays empty.
    QTemporaryDir runtime;  // made readable by its owner only, as a runtime folder must be
    if (!runtime.isValid()) {
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // As the program does: Qt's own settings (its file dialog's state) in a folder of this run.
    QTemporaryDir qtSettings;
    if (!qtSettings.isValid()) {
        return 1;
    }
    kestrovan::KeepQtSettingsIn(qtSettings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
