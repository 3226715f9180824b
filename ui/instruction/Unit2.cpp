#include "ui/instruction/Unit2.h"

#include "ui/instruction/Contacts.h"
#include "ui/language/Language.h"

#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

namespace kestrovan {

namespace {

// "MS Sans Serif" is not found on Linux; Liberation Sans has Cyrillic and close metrics.
constexpr char kFontFamily[] = "Liberation Sans";
constexpr int kSmallPixels = 11;
constexpr int kLinkPixels = 13;

const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kMaroon(0x80, 0x00, 0x00);

QFont WindowFont(int pixelSize, bool bold) {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A palette in which the window, the text box and all text are painted in fixed colours, so the
// desktop's colour scheme cannot change how the guide looks.
void PaintWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    SetUpFrame();
    CreateLabels();
    CreateMemo();
}

void TForm2::SetUpFrame() {
    setWindowTitle(QStringLiteral("instruction"));
    // A fixed size disables the maximize box under most window managers; the hint is still
    // given so the system menu and the minimize box are there.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(512, 339);
    move(192, 114);
    setSizeGripEnabled(false);
    PaintWhite(this);
    setFont(WindowFont(kSmallPixels, false));
}

QLabel* TForm2::CreateLabel(const QRect& place, const QString& text, int pixelSize, bool bold,
                            const QColor& colour) {
    auto* label = new QLabel(text, this);
    label->setFont(WindowFont(pixelSize, bold));
    // Like an auto-sized caption, a label grows to the right when its text is wider than its
    // place, so an address is never cut off.
    const int textWidth = label->fontMetrics().horizontalAdvance(text);
    label->setGeometry(place.x(), place.y(), std::max(place.width(), textWidth), place.height());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    return label;
}

void TForm2::CreateLabels() {
    Label1 = CreateLabel(QRect(16, 10, 52, 13), tr("мой сайт  "), kSmallPixels, false, kBlue);
    Label2 = CreateLabel(QRect(80, 8, 153, 16), QString::fromUtf8(contacts::kSite), kLinkPixels,
                         true, kGreen);
    Label3 = CreateLabel(QRect(288, 10, 28, 13), tr("почта"), kSmallPixels, false, kBlue);
    Label4 = CreateLabel(QRect(336, 8, 139, 16), QString::fromUtf8(contacts::kMail), kLinkPixels,
                         true, kMaroon);
    for (QLabel* link : {Label2, Label4}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    // A screen reader reads each address as labelled by the word before it.
    Label1->setBuddy(Label2);
    Label3->setBuddy(Label4);
}

void TForm2::CreateMemo() {
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(8, 32, 497, 305);
    Memo1->setFont(WindowFont(kSmallPixels, false));
    PaintWhite(Memo1);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setReadOnly(false);
    Memo1->setTabChangesFocus(true);  // it is the only stop, so Tab stays on it
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setAccessibleName(tr("текст инструкции"));
    Memo1->setPlainText(InstructionText());
    Memo1->moveCursor(QTextCursor::Start);
    Memo1->verticalScrollBar()->setValue(0);
    setFocusProxy(Memo1);
}

QString TForm2::InstructionText() {
    QFile file(CurrentUiLanguage() == UiLanguage::English
                   ? QStringLiteral(":/assets/instruction_en.txt")
                   : QStringLiteral(":/assets/instruction.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // The file ends its last line with a break; the text box would show it as an extra line.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

int TForm2::ShowModal() {
    return exec();
}

void TForm2::Label2Click() {
    QDesktopServices::openUrl(
        QUrl(QString::fromUtf8(contacts::kSiteScheme) + QString::fromUtf8(contacts::kSite)));
}

void TForm2::Label4Click() {
    QDesktopServices::openUrl(
        QUrl(QString::fromUtf8(contacts::kMailScheme) + QString::fromUtf8(contacts::kMail)));
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // A dialog closes itself on Escape; this window closes only by its close box or menu.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Memo1->setFocus(Qt::ActiveWindowFocusReason);
}

// A link is clicked when the left button goes down and comes up again over the same label.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    auto* link = qobject_cast<QLabel*>(watched);
    if (link == nullptr || (link != Label2 && link != Label4)) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressedLink_ = link;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return QDialog::eventFilter(watched, event);
        }
        const bool clicked =
            pressedLink_ == link && link->rect().contains(mouse->position().toPoint());
        pressedLink_ = nullptr;
        if (clicked && link == Label2) {
            Label2Click();
        } else if (clicked && link == Label4) {
            Label4Click();
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kestrovan
