#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/ExerciseCore.h"
#include "core/ExerciseWindow.h"
#include "core/SoundLoop.h"
#include "ui/library/PictureChoice.h"
#include "ui/sound/MediaPlayer.h"
#include "ui/vcl/Controls.h"
#include "ui/vcl/Timer.h"

namespace kestrovan {

class PictureDialog;
class PictureLibrary;
class PictureRoom;

// The main window: the picture area with the picture element, the two position bars and the
// instruction button, and the control strip at the bottom. Its handlers are thin: they call the
// exercise rules, which reach the controls back through ExerciseWindow.
class TForm2;

class TForm1 : public QWidget, private ExerciseWindow, private SoundWindow {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 697;
    static constexpr int kClientHeight = 469;
    static constexpr int kStripHeight = 85;
    // The picture's position bars reach this far at the design size.
    static constexpr int kLeftBarMax = 520;
    static constexpr int kTopBarMax = 320;

    // Shows the pictures `pictures` hands it, and asks it for every picture the user opens.
    explicit TForm1(PictureLibrary& pictures, QWidget* parent = nullptr);
    ~TForm1() override;

    // The file dialog of the open-photo button; tests put one here that answers at once.
    void SetPictureDialog(std::unique_ptr<PictureDialog> dialog);
    // Where the instruction button gets the instruction window, which is made after this one.
    void SetInstructionWindowMaker(std::function<TForm2&()> maker) {
        instructionWindow_ = std::move(maker);
    }
    // Runs `action` from the event loop once the window has been painted for the first time (at
    // once if it has been), so that what it shows comes up over the window rather than before it.
    void AfterFirstPaint(std::function<void()> action);

    // The picture of the start: `namedFile`, a file named on the command line, else the photo
    // remembered for the start. A file that cannot be opened leaves the picture as it is, and
    // the error box says why once the window is up. Called once, before the window shows.
    void OpenStartPicture(const QString& namedFile);
    // The picture dialog's choices, shown when it opens and read by a dropped file.
    const PictureChoice& Choice() const;

    TColor Color() const { return color_; }
    const ExerciseCore& Core() const { return core_; }

    // Members in the order the window declares them.
    TImage* Image1;
    TTimer* Timer1;
    TTimer* Timer2;
    TPanel* Panel1;
    TScrollBar* ScrollBar1;
    TScrollBar* ScrollBar2;
    TBitBtn* Button1;
    TBitBtn* Button2;
    TRadioButton* RadioButton1;
    TRadioButton* RadioButton2;
    TRadioButton* RadioButton3;
    TRadioButton* RadioButton4;
    TLabel* Label1;
    TLabel* Label2;
    TCheckBox* CheckBox1;
    TRadioButton* RadioButton5;
    TRadioButton* RadioButton6;
    TRadioButton* RadioButton7;
    TRadioButton* RadioButton8;
    TScrollBar* ScrollBar4;
    TScrollBar* ScrollBar3;
    TCheckBox* CheckBox2;
    TTimer* Timer3;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    TBitBtn* BitBtn3;
    TBitBtn* BitBtn4;
    TBitBtn* BitBtn5;
    TBitBtn* BitBtn6;
    TLabel* Label3;
    TLabel* Label4;
    TMediaPlayer MP1;

    // Handlers.
    void Button1Click() { core_.ShowPicture(); }
    void Button2Click() { core_.HidePicture(); }
    void BitBtn5Click() { core_.ManualToggle(); }
    void CheckBox1Click() { core_.ApplyBackgroundChoice(); }
    void CheckBox2Click() { core_.BlinkChanged(); }
    void ScrollBar1KeyDown(std::uint16_t key) { core_.BarKeyDown(key); }
    void ScrollBareyDown(std::uint16_t key) { core_.BarKeyDown(key); }
    void ScrollBar3KeyDown(std::uint16_t key) { core_.BarKeyDown(key); }
    void ScrollBar4KeyDown(std::uint16_t key) { core_.BarKeyDown(key); }
    void CheckBox1KeyDown(std::uint16_t key) { core_.WhiteOptionKeyDown(key); }
    void ScrollBar1Change() { core_.ScrollBar1Change(); }
    void ScrollBar2Change() { core_.ScrollBar2Change(); }
    void ScrollBar3Change() { Image1->move(ScrollBar3->Position(), Image1->y()); }
    void ScrollBar4Change() { Image1->move(Image1->x(), ScrollBar4->Position()); }
    void BitBtn3Click() { core_.StartCycle(); }
    void BitBtn4Click() { core_.StopCycle(); }
    void Timer1Timer() { core_.OnShowTimer(); }
    void Timer2Timer() { core_.OnHideTimer(); }
    void BitBtn2Click();
    void BitBtn6Click() { sound_.ToggleSound(); }
    void Timer3Timer() { sound_.RetriggerSound(); }
    void BitBtn1Click();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // ExerciseWindow
    void SetPictureVisible(bool visible) override;
    void SetBackground(TColor color) override;
    bool WhiteOptionChecked() const override;
    bool BlinkOptionChecked() const override;
    void FocusManualButton() override;
    void ClickShowButton() override;
    void ClickHideButton() override;
    void SetTimerEnabled(CycleTimer timer, bool enabled) override;
    void SetTimerInterval(CycleTimer timer, std::uint32_t milliseconds) override;
    std::int32_t BarPosition(DurationBar bar) const override;
    void SetBarPosition(DurationBar bar, std::int32_t position) override;
    void SetDurationCaption(DurationBar bar, std::int32_t milliseconds) override;
    // SoundWindow
    bool SoundTimerEnabled() const override;
    void SetSoundTimerEnabled(bool enabled) override;
    void PlaySound() override;
    void StopSound() override;
    void RewindSound() override;
    void SetSoundCaption(SoundAction next) override;

    void CreateControls();
    void CreateStripControls();
    void CreatePresetButtons();
    void SetFonts();
    void ConnectHandlers();
    void LoadBuiltInPicture();
    void ShowPictures();
    TTimer& CycleTimerOf(CycleTimer timer) const;
    TScrollBar& BarOf(DurationBar bar) const;

    ExerciseCore core_;
    SoundLoop sound_;
    std::function<TForm2&()> instructionWindow_;
    bool painted_ = false;
    TColor color_ = clBlack;
    bool firstShow_ = true;
    std::vector<std::function<void()>> afterFirstPaint_;
    std::unique_ptr<PictureDialog> pictureDialog_;
    PictureLibrary& pictures_;
    PictureRoom* room_ = nullptr;  // owned as a child
};

}  // namespace kestrovan
