#pragma once

#include "tests/support/TestSupport.h"

#include <QString>
#include <QThread>

#include <functional>

namespace kestrovan::test {

// Asks `condition` every `pollMs` until it holds or `patienceMs` has passed; its last answer
// counts. The sound plays on threads of its own, so the tests wait for what it has done.
inline bool PollUntil(const std::function<bool()>& condition, int patienceMs, int pollMs) {
    for (int waited = 0; waited < patienceMs; waited += pollMs) {
        if (condition()) {
            return true;
        }
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return condition();
}

// How long the sound output's tests wait for what its thread does: long enough for a loaded
// machine, and looked at every few milliseconds.
constexpr int kOutputPatienceMs = 30000;

// Waits, at most kOutputPatienceMs, until `condition` holds; whether it does.
inline bool WaitForOutput(const std::function<bool()>& condition) {
    return PollUntil(condition, kOutputPatienceMs, 5);
}

// The program's own surf, as the source tree has it.
inline QString SurfSound() {
    return QString::fromStdString((SourceDir() / "assets" / "sound.mp3").string());
}

}  // namespace kestrovan::test
