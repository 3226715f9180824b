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
