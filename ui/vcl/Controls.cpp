#include "ui/vcl/Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <utility>

#include "ui/common/Errors.h"
#include "ui/vcl/FocusNavigation.h"
#include "ui/vcl/Keys.h"

namespace kestrovan {
namespace {

// Arrow keys on buttons, check boxes and radio buttons only move the focus; with Alt they do
// nothing at all (Qt's buttons would otherwise move the focus their own way).
bool HandleArrowFocusMove(QWidget* control, QKeyEvent* event) {
    if (!IsArrowKey(event->key())) {
        return false;
    }
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return true;
    }
    MoveFocusToSibling(control, IsForwardArrow(event->key()));
    event->accept();
    return true;
}

bool IsPlainEnter(const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return enter && modifiers == Qt::NoModifier;
}

}  // namespace

QColor ToQColor(TColor color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TBitBtn::keyPressEvent(QKeyEvent* event) {
    if (IsPlainEnter(event)) {
        click();
        event->accept();
        return;
    }
    if (HandleArrowFocusMove(this, event)) {
        return;
    }
    QPushButton::keyPressEvent(event);
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void TCheckBox::keyPressEvent(QKeyEvent* event) {
    if (HandleArrowFocusMove(this, event)) {
        return;
    }
    if (OnKeyDown) {
        RunGuarded([&] { OnKeyDown(VirtualKeyCode(*event)); });
    }
    QCheckBox::keyPressEvent(event);
    // When the handler has sent the focus away, the release of this key goes elsewhere: the box
    // must not stay pressed waiting for it.
    if (!hasFocus() && isDown()) {
        setDown(false);
    }
}

TRadioButton::TRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setStyle(&RadioButtonStyle::Instance());
}

// The style's radio buttons with the caption as close to the circle as a Windows radio button
// has it, so that a narrow preset button still shows its whole digit.
RadioButtonStyle& RadioButtonStyle::Instance() {
    static RadioButtonStyle* style = [] {
        auto* created = new RadioButtonStyle();
        created->setParent(QCoreApplication::instance());  // released with the application
        return created;
    }();
    return *style;
}

RadioButtonStyle::RadioButtonStyle() : QProxyStyle(QApplication::style()->name()) {}

int RadioButtonStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (metric == PM_RadioButtonLabelSpacing) {
        return 4;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void TRadioButton::keyPressEvent(QKeyEvent* event) {
    if (HandleArrowFocusMove(this, event)) {
        return;
    }
    QRadioButton::keyPressEvent(event);
}

TScrollBar::TScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void TScrollBar::SetRange(int min, int max) {
    setRange(min, max);
}

void TScrollBar::SetSteps(int smallChange, int largeChange) {
    smallChange_ = smallChange;
    largeChange_ = largeChange;
    setSingleStep(smallChange);
    setPageStep(largeChange);  // a click in the track steps by this
}

void TScrollBar::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) {
        RunGuarded([&] { OnKeyDown(VirtualKeyCode(*event)); });
    }
    // The bar's own handling of the same key follows, even though the focus may have moved.
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            SetPosition(Position() - smallChange_);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            SetPosition(Position() + smallChange_);
            break;
        case Qt::Key_PageUp:
            SetPosition(Position() - largeChange_);
            break;
        case Qt::Key_PageDown:
            SetPosition(Position() + largeChange_);
            break;
        case Qt::Key_Home:
            SetPosition(minimum());
            break;
        case Qt::Key_End:
            SetPosition(maximum());
            break;
        default:
            event->ignore();
            return;
    }
    event->accept();
}

void TScrollBar::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->accept();  // the key itself follows as a key-down
        return;
    }
    QScrollBar::contextMenuEvent(event);
}

TLabel::TLabel(const QString& caption, QWidget* parent, bool autoSize)
    : QLabel(caption, parent), autoSize_(autoSize) {
    lower();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    if (autoSize_) {
        resize(fontMetrics().horizontalAdvance(caption), height());
    }
    KeepLettersInside();
}

// The font that stands in for the design's draws some captions a fraction of a pixel wider
// than their fixed place. Such a caption gives up part of its leading blank instead of the end
// of its last letter.
void TLabel::KeepLettersInside() {
    const QString caption = text();
    const QFontMetricsF metrics(font());
    const qreal overflow = metrics.horizontalAdvance(caption) - contentsRect().width();
    qsizetype blanks = 0;
    while (blanks < caption.size() && caption[blanks] == QLatin1Char(' ')) {
        ++blanks;
    }
    const bool shift =
        !autoSize_ && overflow > 0 && overflow <= metrics.horizontalAdvance(caption.left(blanks));
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    setAlignment((shift ? Qt::AlignRight : Qt::AlignLeft) | vertical);
}

void TLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    KeepLettersInside();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        KeepLettersInside();
    }
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Qt::black);
    // Raised outer bevel, one pixel: light on the top and left, shadow on the bottom and right.
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
}

void TPanel::keyPressEvent(QKeyEvent* event) {
    if (IsArrowKey(event->key()) && !(event->modifiers() & Qt::AltModifier)) {
        MoveFocusToSibling(this, IsForwardArrow(event->key()));
        return;
    }
    event->accept();  // Space, Enter and the rest do nothing here
}

TImage::TImage(QWidget* parent) : QWidget(parent), render_([this] { update(); }) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

TImage::~TImage() = default;

void TImage::SetPicture(std::shared_ptr<Picture> picture, std::optional<QString> report) {
    picture_ = std::move(picture);
    report_ = std::move(report);
    render_.SetPicture(picture_);
    const QSize natural = picture_ ? picture_->Size() : QSize();
    if (natural.width() > 0 && natural.height() > 0) {
        resize(natural);
    }
    if (picture_ && PictureRender::Takes(*picture_, size(), devicePixelRatioF())) {
        // started before the first paint asks
        render_.Finished(size(), devicePixelRatioF(), backdrop_);
    }
    update();
}

bool TImage::AwaitsRender() const {
    const qreal ratio = devicePixelRatioF();
    return picture_ && PictureRender::Takes(*picture_, size(), ratio) &&
           !render_.Has(size(), ratio, backdrop_);
}

void TImage::SetBackdrop(QColor backdrop) {
    if (backdrop != backdrop_) {
        backdrop_ = backdrop;
        update();
    }
}

void TImage::ShowScaled(QSize size) {
    if (picture_ && !size.isEmpty() && size != this->size()) {
        resize(size);
        update();
    }
}

void TImage::paintEvent(QPaintEvent*) {
    if (!picture_) {
        return;
    }
    QPainter painter(this);
    if (PaintRendered(painter)) {
        Report(std::nullopt);
        return;
    }
    const QSize natural = picture_->Size();
    if (!natural.isEmpty() && natural != size()) {
        // Only until the picture made for this size comes: quick rather than smooth.
        painter.scale(qreal(width()) / natural.width(), qreal(height()) / natural.height());
    }
    Report(picture_->Draw(painter, QPoint(0, 0)));
}

bool TImage::PaintRendered(QPainter& painter) {
    const qreal ratio = devicePixelRatioF();
    if (!PictureRender::Takes(*picture_, size(), ratio)) {
        return false;
    }
    if (const QImage* image = render_.Finished(size(), ratio, backdrop_)) {
        painter.drawImage(QPoint(0, 0), *image);
        return true;
    }
    const QImage latest = render_.Latest(backdrop_);
    if (!latest.isNull()) {
        painter.drawImage(rect(), latest);
        return true;
    }
    // Nothing drawn over this backdrop yet: a picture already shown over another one is painted
    // straight until its render comes rather than vanish; a new picture waits for its render.
    return !render_.HasAny();
}

void TImage::Report(std::optional<QString> failure) {
    if (report_) {
        failure = std::exchange(report_, std::nullopt);
    }
    if (failure) {
        // The error box is modal: show it once painting is over, not from inside the paint.
        QTimer::singleShot(0, this, [message = *failure] { ShowErrorBox(message); });
    }
}

}  // namespace kestrovan
