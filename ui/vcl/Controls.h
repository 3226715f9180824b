#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/Colors.h"
#include "ui/common/Picture.h"
#include "ui/vcl/PictureRender.h"

namespace kestrovan {

QColor ToQColor(TColor color);

// A key-down handler receives the virtual-key code; it never marks the key as handled, so the
// control's own handling of the key follows it.
using KeyDownHandler = std::function<void(std::uint16_t key)>;

// A push button: Space clicks once per press, on release; Enter (without Shift, Ctrl or Alt)
// clicks at once on key-down and again on every repeat; the arrow keys move the focus among the
// button's siblings.
class TBitBtn : public QPushButton {
    Q_OBJECT
  public:
    TBitBtn(const QString& caption, QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A check box without a caption of its own (its label is a separate TLabel). The whole
// rectangle of the control is the box: a click anywhere in it toggles it.
class TCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit TCheckBox(QWidget* parent);
    KeyDownHandler OnKeyDown;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The application's style with a radio button's caption closer to its circle.
class RadioButtonStyle : public QProxyStyle {
    Q_OBJECT
  public:
    static RadioButtonStyle& Instance();
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;

  private:
    RadioButtonStyle();
};

// A radio button that is selected by a click anywhere in its rectangle.
class TRadioButton : public QRadioButton {
    Q_OBJECT
  public:
    TRadioButton(const QString& caption, QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A scroll bar with the Windows rules: arrows step SmallChange (Left and Up decrease), Page Up
// and Page Down and a click in the track step LargeChange, Home and End jump to the ends.
// Setting the position clamps it, and the change handler runs at once, before the setter returns,
// only when the stored position really changes.
class TScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    TScrollBar(Qt::Orientation orientation, QWidget* parent);

    void SetRange(int min, int max);
    void SetSteps(int smallChange, int largeChange);
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }

    KeyDownHandler OnKeyDown;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The Menu key is a key like any other here; only a right click opens the bar's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    int smallChange_ = 1;
    int largeChange_ = 1;
};

// A label that draws its text on whatever lies beneath it; with auto size it takes the width of
// its text, keeping its left and top. It is drawn on its parent's surface, beneath every control,
// and a click on it does nothing.
class TLabel : public QLabel {
    Q_OBJECT
  public:
    TLabel(const QString& caption, QWidget* parent, bool autoSize);
    void SetCaption(const QString& caption);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void KeepLettersInside();
    bool autoSize_;
};

// The control strip: black with a raised one-pixel bevel. It can hold the focus (the arrow keys
// can walk onto it) but is never a tab stop; Space and Enter do nothing there.
class TPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The picture element: draws its picture 1:1 from its top-left corner and takes the picture's
// natural size whenever the picture changes (a picture with an empty side leaves the size).
class TImage : public QWidget {
    Q_OBJECT
  public:
    explicit TImage(QWidget* parent);
    ~TImage() override;

    // `report`: what its first paint says, once, for a picture decoded before it was drawn.
    void SetPicture(std::shared_ptr<Picture> picture, std::optional<QString> report = {});
    const Picture* CurrentPicture() const { return picture_.get(); }
    // Shows the picture scaled to `size` until the next picture comes: a picture being fitted
    // again to a new room, meanwhile.
    void ShowScaled(QSize size);
    // True while the picture at its present size is being drawn on a worker, before it shows.
    bool AwaitsRender() const;
    // The colour the parent paints beneath the box, which the picture is drawn over; transparent
    // while not known.
    void SetBackdrop(QColor backdrop);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Paints the picture's finished render, or the last one stretched while it is drawn; false
    // when the picture is painted straight instead.
    bool PaintRendered(QPainter& painter);
    void Report(std::optional<QString> failure);

    std::shared_ptr<Picture> picture_;
    std::optional<QString> report_;
    QColor backdrop_ = Qt::transparent;
    PictureRender render_;
};

}  // namespace kestrovan
