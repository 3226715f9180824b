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

// The program's own surf, as the source tree has it.
inline QString SurfSound() {
    return QString::fromStdString((SourceDir() / "assets" / "sound.mp3").string());
}

}  // namespace kestrovan::test
