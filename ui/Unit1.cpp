#include "ui/Unit1.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <array>

#include "ui/Accessibility.h"
#include "ui/FullScreen.h"
#include "ui/PictureRoom.h"
#include "ui/SoundFile.h"
#include "ui/common/Errors.h"
#include "ui/instruction/Unit2.h"
#include "ui/language/CoreTexts.h"
#include "ui/library/PictureLibrary.h"
#include "ui/picture/OpenPicture.h"
#include "ui/vcl/FocusNavigation.h"

namespace kestrovan {
namespace {

// The local file a drag carries, the first of several; empty for anything else, and while a
// modal window (the instruction window, an error box) holds the program.
QString DroppedPictureFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty() ||
        QApplication::activeModalWidget() != nullptr) {
        return {};
    }
    const QUrl first = data->urls().first();
    return first.isLocalFile() ? first.toLocalFile() : QString();
}

const QString kFontFamily = QStringLiteral("Liberation Sans");
constexpr int kFontPixels = 11;  // the design's 8-point "MS Sans Serif" at 96 pixels per inch

QFont WindowFont() {
    QFont font(kFontFamily);
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

struct PresetButton {
    TRadioButton* TForm1::*member;
    const char* caption;
    int left;
    int width;
    int tabOrder;
    std::int32_t milliseconds;
};

constexpr std::array<PresetButton, 8> kPresets{{
    {&TForm1::RadioButton1, "1", 200, 33, 4, 50},
    {&TForm1::RadioButton2, "2", 240, 33, 5, 200},
    {&TForm1::RadioButton3, "3", 280, 33, 6, 3000},
    {&TForm1::RadioButton4, "4", 320, 33, 7, 7000},
    {&TForm1::RadioButton5, "5", 360, 33, 9, 15000},
    {&TForm1::RadioButton6, "6", 400, 33, 10, 22000},
    {&TForm1::RadioButton7, "7", 440, 25, 11, 30000},
    {&TForm1::RadioButton8, "8", 480, 33, 12, 45000},
}};

// Connects a signal to a handler that runs through the one place that shows failures.
template <class Sender, class Signal, class Handler>
void Bind(Sender* sender, Signal signal, QObject* context, Handler handler) {
    QObject::connect(sender, signal, context, [handler](auto&&...) { RunGuarded(handler); });
}

}  // namespace

TForm1::TForm1(PictureLibrary& pictures, QWidget* parent)
    : QWidget(parent), core_(*this), sound_(*this), pictures_(pictures) {
    // The sound's own thread opens the file while the window makes itself: see the end.
    // It settles (reads the file through for its length, meets the sound server) only once the
    // window has painted, so that the first paint has both cores.
    MP1.BeginOpen(FindSoundFile(QStringLiteral("sound.mp3"), ProgramDataFolder()),
                  SoundOutput::Settling::WhenAsked);
    AfterFirstPaint([this] { MP1.Settle(); });
    setWindowTitle(QStringLiteral("Kestrovan 1.23   ( Brightfold )"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // X11 cannot offer maximize on a window of fixed size: the design size is the smallest.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    move(192, 114);
    setAutoFillBackground(false);
    // Its paint fills it whole in the background colour: the toolkit's own fill beneath would be
    // painted over at once.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // The window's font before its controls: each is made and measured once, in that font, and
    // the toolkit's default face is never loaded for them.
    SetFonts();
    CreateControls();
    ConnectHandlers();
    new FullScreenSwitch(*this, *Panel1);  // owned by the window
    room_ =
        new PictureRoom(*this, QSize(kClientWidth, kClientHeight), QSize(kLeftBarMax, kTopBarMax),
                        *Panel1, *Image1, *ScrollBar3, *ScrollBar4, pictures_);
    ShowPictures();
    LoadBuiltInPicture();
    DescribeForScreenReaders(*this);
    // The window has loaded: the player's sound must be open now, and a failure ends the
    // start-up here, before any window is shown. The open was begun first thing, so that its
    // thread, which has to be scheduled before it can open the file, did that while the controls
    // were made: the verdict is ready by now, and the window's thread does not wait for it.
    MP1.FinishOpen();
}

// What the picture library makes shows here; what it cannot open, the error box says, once the
// window is up.
void TForm1::ShowPictures() {
    connect(&pictures_, &PictureLibrary::PictureReady, this,
            [this](const OpenedPicture& opened) { room_->Show(opened); });
    connect(&pictures_, &PictureLibrary::PictureFailed, this,
            [this](quint64, PictureSource, const QString& message) {
                AfterFirstPaint([message] { ShowErrorBox(message); });
            });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    // The picture element is painted on the window itself: created first, it stays beneath
    // every other control.
    Image1 = new TImage(this);
    Image1->setGeometry(24, 24, 276, 226);
    Image1->SetBackdrop(ToQColor(color_));
    Image1->setToolTip(tr("можно открыть другую картинку."));

    Timer1 = new TTimer(this);
    Timer2 = new TTimer(this, 3000);
    Timer3 = new TTimer(this, 12000);

    Panel1 = new TPanel(this);
    SetTabOrder(Panel1, 0, false);
    Panel1->setGeometry(0, kClientHeight - kStripHeight, kClientWidth, kStripHeight);

    ScrollBar4 = new TScrollBar(Qt::Vertical, this);
    ScrollBar4->setGeometry(0, 24, 17, 233);
    ScrollBar4->SetRange(25, kTopBarMax);
    ScrollBar4->SetSteps(10, 1);
    ScrollBar4->setToolTip(tr("перемещение картинки по вертикали"));
    SetTabOrder(ScrollBar4, 1);

    ScrollBar3 = new TScrollBar(Qt::Horizontal, this);
    ScrollBar3->setGeometry(0, 0, 313, 17);
    ScrollBar3->SetRange(25, kLeftBarMax);
    ScrollBar3->SetSteps(10, 1);
    ScrollBar3->setToolTip(tr("перемещение картинки - горизонтально"));
    SetTabOrder(ScrollBar3, 2);

    BitBtn1 = new TBitBtn(tr("инструкция"), this);
    BitBtn1->setGeometry(328, 0, 89, 25);
    SetTabOrder(BitBtn1, 4);

    CreateStripControls();
}

void TForm1::CreateStripControls() {
    ScrollBar1 = new TScrollBar(Qt::Horizontal, Panel1);
    ScrollBar1->setGeometry(0, 64, 281, 17);
    ScrollBar1->SetRange(50, 60000);
    ScrollBar1->SetSteps(100, 1);
    ScrollBar1->setToolTip(tr("длительность показа картинки"));
    SetTabOrder(ScrollBar1, 0);

    ScrollBar2 = new TScrollBar(Qt::Horizontal, Panel1);
    ScrollBar2->setGeometry(424, 64, 273, 17);
    ScrollBar2->SetRange(50, 60000);
    ScrollBar2->SetSteps(100, 1);
    ScrollBar2->setToolTip(tr("длительность скрытия картинки"));
    SetTabOrder(ScrollBar2, 1);

    Button1 = new TBitBtn(tr("видеть"), Panel1);
    Button1->setGeometry(304, 16, 41, 25);
    Button1->setVisible(false);
    SetTabOrder(Button1, 2);

    Button2 = new TBitBtn(tr("не видеть"), Panel1);
    Button2->setGeometry(344, 16, 57, 25);
    Button2->setVisible(false);
    SetTabOrder(Button2, 3);

    CreatePresetButtons();

    CheckBox1 = new TCheckBox(Panel1);
    CheckBox1->setGeometry(104, 2, 25, 17);
    CheckBox1->setToolTip(tr("белый или чёрный фон (белый иногда лучше)"));
    SetTabOrder(CheckBox1, 8);

    Label4 = new TLabel(tr(" белый "), Panel1, false);
    Label4->setGeometry(128, 3, 38, 13);

    CheckBox2 = new TCheckBox(Panel1);
    CheckBox2->setGeometry(104, 32, 25, 17);
    CheckBox2->setChecked(true);
    CheckBox2->setToolTip(tr("мигание фона (белый, черный)"));
    SetTabOrder(CheckBox2, 13);

    Label3 = new TLabel(tr(" фон менять"), Panel1, false);
    Label3->setGeometry(128, 32, 63, 13);

    Label1 = new TLabel(tr("показать"), Panel1, true);
    Label1->setGeometry(216, 48, 47, 13);
    Label2 = new TLabel(tr("скрыть"), Panel1, true);
    Label2->setGeometry(440, 48, 37, 13);

    BitBtn2 = new TBitBtn(tr("открыть фото"), Panel1);
    BitBtn2->setGeometry(0, 0, 89, 25);
    SetTabOrder(BitBtn2, 14);
    BitBtn3 = new TBitBtn(tr("цикл вкл"), Panel1);
    BitBtn3->setGeometry(544, 0, 75, 25);
    SetTabOrder(BitBtn3, 15);
    BitBtn4 = new TBitBtn(tr("стоп цикл"), Panel1);
    BitBtn4->setGeometry(624, 0, 75, 25);
    SetTabOrder(BitBtn4, 16);
    BitBtn5 = new TBitBtn(tr("пробелом ручное"), Panel1);
    BitBtn5->setGeometry(288, 56, 130, 25);
    SetTabOrder(BitBtn5, 17);
    BitBtn6 = new TBitBtn(SoundButtonCaption(SoundAction::Play), Panel1);
    BitBtn6->setGeometry(0, 30, 89, 25);
    SetTabOrder(BitBtn6, 18);
}

void TForm1::CreatePresetButtons() {
    for (const PresetButton& preset : kPresets) {
        auto* button = new TRadioButton(QString::fromLatin1(preset.caption), Panel1);
        button->setGeometry(preset.left, 2, preset.width, 17);
        button->setToolTip(tr("режим показа"));
        SetTabOrder(button, preset.tabOrder);
        this->*preset.member = button;
    }
    RadioButton1->setChecked(true);  // set before any handler is attached
}

void TForm1::SetFonts() {
    // The window's font and its lime colour reach every control that sets none of its own; the
    // push buttons write black on their usual face.
    setFont(WindowFont());
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::WindowText, ToQColor(clLime));
    windowPalette.setColor(QPalette::Window, Qt::black);
    windowPalette.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    windowPalette.setColor(QPalette::ButtonText, Qt::black);
    windowPalette.setColor(QPalette::Base, Qt::white);
    windowPalette.setColor(QPalette::Text, Qt::black);
    setPalette(windowPalette);
}

void TForm1::ConnectHandlers() {
    // Handlers are attached after the initial states are set, so none ran at start-up.
    Bind(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Bind(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    Bind(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    Bind(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    Bind(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    Bind(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    Bind(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    Bind(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    Bind(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    Bind(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
    Bind(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    Bind(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });
    Bind(ScrollBar3, &QScrollBar::valueChanged, this, [this] { ScrollBar3Change(); });
    Bind(ScrollBar4, &QScrollBar::valueChanged, this, [this] { ScrollBar4Change(); });
    for (const PresetButton& preset : kPresets) {
        TRadioButton* button = this->*preset.member;
        const std::int32_t value = preset.milliseconds;
        // A preset applies only when its button becomes selected.
        QObject::connect(button, &QRadioButton::toggled, this, [this, value](bool checked) {
            if (checked) {
                RunGuarded([&] { core_.ApplyPreset(value); });
            }
        });
    }
    ScrollBar1->OnKeyDown = [this](std::uint16_t key) { ScrollBar1KeyDown(key); };
    ScrollBar2->OnKeyDown = [this](std::uint16_t key) { ScrollBareyDown(key); };
    ScrollBar3->OnKeyDown = [this](std::uint16_t key) { ScrollBar3KeyDown(key); };
    ScrollBar4->OnKeyDown = [this](std::uint16_t key) { ScrollBar4KeyDown(key); };
    CheckBox1->OnKeyDown = [this](std::uint16_t key) { CheckBox1KeyDown(key); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2->OnTimer = [this] { Timer2Timer(); };
    Timer3->OnTimer = [this] { Timer3Timer(); };
}

// The built-in picture comes from the library, as every picture does: decoded off the window's
// thread, and not at all when the picture of the start takes its place.
void TForm1::LoadBuiltInPicture() {
    QFile resource(QStringLiteral(":/assets/builtin.jpg"));
    if (!resource.open(QIODevice::ReadOnly)) {
        throw EError(QStringLiteral("The built-in picture is missing"));
    }
    const QByteArray bytes = resource.readAll();
    pictures_.OpenBuiltIn(std::make_shared<const std::vector<std::uint8_t>>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()));
}

void TForm1::SetPictureDialog(std::unique_ptr<PictureDialog> dialog) {
    pictureDialog_ = std::move(dialog);
}

void TForm1::BitBtn2Click() {
    if (!pictureDialog_) {
        pictureDialog_ = CreateFilePictureDialog(this, pictures_);  // made when first needed
    }
    PictureChoice choice = pictures_.Choice();
    const std::optional<QString> path = pictureDialog_->Execute(choice);
    pictures_.SetChoice(choice);
    if (path) {
        pictures_.Open(PictureSource::Dialog, *path, room_->Fit());
    }
}

void TForm1::OpenStartPicture(const QString& namedFile) {
    pictures_.OpenAtStart(namedFile, room_->Fit());
}

const PictureChoice& TForm1::Choice() const {
    return pictures_.Choice();
}

void TForm1::AfterFirstPaint(std::function<void()> action) {
    if (painted_) {
        QTimer::singleShot(0, this, [action = std::move(action)] { RunGuarded(action); });
    } else {
        afterFirstPaint_.push_back(std::move(action));
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPictureFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPictureFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// A dropped file opens as if chosen in the picture dialog, with the choices made there last.
void TForm1::dropEvent(QDropEvent* event) {
    const QString path = DroppedPictureFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over, in the room the picture has then.
    QTimer::singleShot(0, this,
                       [this, path] { pictures_.Open(PictureSource::Drop, path, room_->Fit()); });
}

void TForm1::BitBtn1Click() {
    if (!instructionWindow_) {
        return;
    }
    instructionWindow_().ShowModal();
    // No window manager hands the activation back by itself after a modal window.
    activateWindow();
}

bool TForm1::SoundTimerEnabled() const {
    return Timer3->Enabled();
}

void TForm1::SetSoundTimerEnabled(bool enabled) {
    Timer3->SetEnabled(enabled);
}

void TForm1::PlaySound() {
    MP1.Play();
}

void TForm1::StopSound() {
    MP1.Stop();
}

void TForm1::RewindSound() {
    MP1.Previous();
}

void TForm1::SetSoundCaption(SoundAction next) {
    BitBtn6->setText(SoundButtonCaption(next));
}

void TForm1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(color_));
    if (!painted_) {
        painted_ = true;
        for (std::function<void()>& action : afterFirstPaint_) {
            AfterFirstPaint(std::move(action));
        }
        afterFirstPaint_.clear();
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // The strip stays at the bottom, full width; everything else keeps its place.
    Panel1->setGeometry(0, event->size().height() - kStripHeight, event->size().width(),
                        kStripHeight);
    QWidget::resizeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShow_) {
        firstShow_ = false;
        if (QWidget* first = FirstTabStop(this)) {
            first->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
}

bool TForm1::focusNextPrevChild(bool next) {
    QWidget* current = focusWidget();
    if (QWidget* target = NextTabStop(this, current, next)) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
}

void TForm1::SetPictureVisible(bool visible) {
    Image1->setVisible(visible);
}

void TForm1::SetBackground(TColor color) {
    if (color != color_) {
        color_ = color;
        Image1->SetBackdrop(ToQColor(color));
        update();
    }
}

bool TForm1::WhiteOptionChecked() const {
    return CheckBox1->isChecked();
}

bool TForm1::BlinkOptionChecked() const {
    return CheckBox2->isChecked();
}

void TForm1::FocusManualButton() {
    BitBtn5->setFocus(Qt::OtherFocusReason);
}

void TForm1::ClickShowButton() {
    Button1->click();  // a click from code runs the handler although the button is never shown
}

void TForm1::ClickHideButton() {
    Button2->click();
}

TTimer& TForm1::CycleTimerOf(CycleTimer timer) const {
    return timer == CycleTimer::Timer1 ? *Timer1 : *Timer2;
}

TScrollBar& TForm1::BarOf(DurationBar bar) const {
    return bar == DurationBar::ScrollBar1 ? *ScrollBar1 : *ScrollBar2;
}

void TForm1::SetTimerEnabled(CycleTimer timer, bool enabled) {
    CycleTimerOf(timer).SetEnabled(enabled);
}

void TForm1::SetTimerInterval(CycleTimer timer, std::uint32_t milliseconds) {
    CycleTimerOf(timer).SetInterval(milliseconds);
}

std::int32_t TForm1::BarPosition(DurationBar bar) const {
    return BarOf(bar).Position();
}

void TForm1::SetBarPosition(DurationBar bar, std::int32_t position) {
    BarOf(bar).SetPosition(position);
}

void TForm1::SetDurationCaption(DurationBar bar, std::int32_t milliseconds) {
    TLabel* label = bar == DurationBar::ScrollBar1 ? Label1 : Label2;
    label->SetCaption(DurationCaption(bar, milliseconds));
}

}  // namespace kestrovan
