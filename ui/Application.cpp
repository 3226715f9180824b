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
    Form1->AfterFirstPaint([this] { CreateInstructionWindow(); });
}

void Application::CreateInstructionWindow() {
    Form2 = std::make_unique<TForm2>();
    Form1->SetInstructionWindow(Form2.get());
}

Application::~Application() {
    Form1->SetInstructionWindow(nullptr);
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
