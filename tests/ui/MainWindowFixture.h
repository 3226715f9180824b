#pragma once

// A shown, active main window, and keys typed at whatever has the focus, as a real keyboard's are.
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/TestSupport.h"
#include "ui/Unit1.h"
#include "ui/library/PictureLibrary.h"

namespace kestrovan {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pictures = std::make_unique<PictureLibrary>();
        form = std::make_unique<TForm1>(*pictures);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // The built-in picture is decoded off the window's thread: it shows once this is true.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pictures->Settled(); }, 10000));
        QCoreApplication::processEvents();
    }

    // Keys go to whatever has the focus, as a real keyboard's do.
    static QWidget* Focused() { return QApplication::focusWidget(); }
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, KeyText(key), autoRepeat);
        QApplication::sendEvent(Focused(), &event);
    }
    static void Release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers, KeyText(key));
        QApplication::sendEvent(Focused(), &event);
    }
    static void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Press(key, modifiers);
        Release(key, modifiers);
    }
    static QString KeyText(int key) {
        if (key == Qt::Key_Space) {
            return QStringLiteral(" ");
        }
        return key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    }

    // A click at a point of the window goes to whatever control lies there, as a real one does.
    void ClickWindowAt(QPoint point) const {
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, point);
    }

    bool PictureShown() const { return form->Image1->isVisible(); }

    // Runs `action`, which opens a picture, and waits until the picture library has answered:
    // the picture shows, or the error box has said why. False when no answer came, or a failure
    // came without its box.
    template <class Action>
    bool Answered(Action&& action) {
        QSignalSpy ready(pictures.get(), &PictureLibrary::PictureReady);
        QSignalSpy failed(pictures.get(), &PictureLibrary::PictureFailed);
        const qsizetype boxesBefore = errors.Messages().size();
        action();
        const bool answered =
            QTest::qWaitFor([&] { return ready.count() + failed.count() > 0; }, 10000);
        // A failure's error box comes from the event loop, once the window has been painted.
        const bool boxShown =
            failed.count() == 0 ||
            QTest::qWaitFor([&] { return errors.Messages().size() > boxesBefore; }, 10000);
        return answered && boxShown;
    }

    test::ErrorRecorder errors;
    std::unique_ptr<PictureLibrary> pictures;  // outlives the window
    std::unique_ptr<TForm1> form;
};

}  // namespace kestrovan
