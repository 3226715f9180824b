/*
 * Builds the picture library and the main window, and puts off the instruction window until the
 * first paint is done and the library has settled. A request from the main window creates it
 * sooner. Both paths go through one function that creates the window once and then returns the
 * same one.
 */
#include "ui/Application.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/Unit1.h"
#include "ui/instruction/Unit2.h"
#include "ui/library/PictureLibrary.h"

namespace kestrovan {

Application::Application() {
    // Pictures decode to a 236-colour palette on screens of 8 bits or fewer; chosen once.
    const QScreen* screen = QGuiApplication::primaryScreen();
    pictures_ = std::make_unique<PictureLibrary>();
    pictures_->SetPaletteScreen(screen != nullptr && screen->depth() <= 8);
    Form1 = std::make_unique<TForm1>(*pictures_);
    Form1->SetInstructionWindowMaker([this]() -> TForm2& { return InstructionWindow(); });
    Form1->AfterFirstPaint([this] { CreateInstructionWindowWhenStarted(); });
}

void Application::CreateInstructionWindowWhenStarted() {
    if (Form2) {
        return;
    }
    if (pictures_->Settled()) {
        InstructionWindow();
        return;
    }
    // Asked again after each answer, from the event loop: the picture that answer brought is
    // painted first.
    auto* waiting = new QObject(Form1.get());
    // The waiting object is the context of the connections and queued calls, so deleting it ends
    // them all. A call already queued before that merely finds the existing window.
    const auto askAgain = [this, waiting] {
        QMetaObject::invokeMethod(
            waiting,
            [this, waiting] {
                if (Form2 || pictures_->Settled()) {
                    waiting->deleteLater();
                    InstructionWindow();
                }
            },
            Qt::QueuedConnection);
    };
    QObject::connect(pictures_.get(), &PictureLibrary::PictureReady, waiting, askAgain);
    QObject::connect(pictures_.get(), &PictureLibrary::PictureFailed, waiting, askAgain);
    QObject::connect(pictures_.get(), &PictureLibrary::PictureDropped, waiting, askAgain);
}

TForm2& Application::InstructionWindow() {
    if (!Form2) {
        Form2 = std::make_unique<TForm2>();
    }
    return *Form2;
}

Application::~Application() {
    // The maker captures this object, so it is cleared before the windows go; the library goes
    // last because the main window was built on a reference to it.
    Form1->SetInstructionWindowMaker(nullptr);
    Form2.reset();
    Form1.reset();
    pictures_.reset();
}

void Application::Show(const QString& commandLineFile) {
    Form1->OpenStartPicture(commandLineFile);
    Form1->show();
    Form1->activateWindow();
}

}  // namespace kestrovan
